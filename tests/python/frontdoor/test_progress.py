"""Progress bars: on in a terminal or a notebook kernel, off when piped or asked."""

import sys
import threading

import pytest

from tirova import progress


class _Stream:
    def __init__(self, tty):
        self.tty, self.parts = tty, []

    def isatty(self):
        return self.tty

    def write(self, text):
        self.parts.append(text)

    def flush(self):
        pass


@pytest.mark.parametrize("arg, env, tty, kernel, expected", [
    (None, None, False, False, False),     # piped output, CI logs
    (None, None, True, False, True),       # a terminal
    (None, None, False, True, True),       # a Jupyter kernel
    (None, "0", True, True, False),        # switched off by the environment
    (None, "off", True, False, False),
    (None, "1", False, False, True),       # forced on by the environment
    (False, "1", True, True, False),       # the argument wins
    (True, "0", False, False, True),
])
def test_when_bars_are_drawn(monkeypatch, arg, env, tty, kernel, expected):
    if env is None:
        monkeypatch.delenv(progress.ENV_VAR, raising=False)
    else:
        monkeypatch.setenv(progress.ENV_VAR, env)
    monkeypatch.setattr(sys, "stderr", _Stream(tty))
    monkeypatch.setattr(progress, "_in_kernel", lambda: kernel)
    assert progress.enabled(arg) is expected


def test_track_yields_everything_and_draws_only_when_on(monkeypatch):
    pytest.importorskip("tqdm", reason="tqdm is not installed (pip install 'tirova[progress]')")
    stream = _Stream(True)
    monkeypatch.setattr(sys, "stderr", stream)
    monkeypatch.setattr(progress, "_in_kernel", lambda: False)
    monkeypatch.delenv(progress.ENV_VAR, raising=False)
    assert list(progress.track(range(50), desc="Escenarios", delay=0.0)) == list(range(50))
    drawn = "".join(stream.parts)
    assert "Escenarios" in drawn and "/50" in drawn
    # No thread of tqdm's outlives the bar (one left running trips exit-time leak checks).
    assert [t for t in threading.enumerate() if t.name == "tqdm_monitor"] == []
    stream.parts.clear()
    assert list(progress.track(iter(range(5)), progress=False)) == list(range(5))
    with progress.bar(3, "Etapas", progress=False) as stages:
        stages.update()
    monkeypatch.setenv(progress.ENV_VAR, "0")
    assert sum(progress.track(range(5), delay=0.0)) == 10
    assert stream.parts == []


def test_without_tqdm_work_runs_silently_unless_bars_are_demanded(monkeypatch):
    monkeypatch.setitem(sys.modules, "tqdm", None)
    monkeypatch.setitem(sys.modules, "tqdm.auto", None)
    monkeypatch.setattr(progress, "_in_kernel", lambda: True)
    monkeypatch.delenv(progress.ENV_VAR, raising=False)
    assert list(progress.track(range(3))) == [0, 1, 2]
    with pytest.raises(ImportError, match=r"pip install 'tirova\[progress\]'"):
        list(progress.track(range(3), progress=True))


def test_waiting_shows_the_time_of_one_long_call_and_hands_back_its_outcome(monkeypatch):
    pytest.importorskip("tqdm", reason="tqdm is not installed (pip install 'tirova[progress]')")
    import time
    stream = _Stream(True)
    monkeypatch.setattr(sys, "stderr", stream)
    monkeypatch.setattr(progress, "_in_kernel", lambda: False)
    monkeypatch.delenv(progress.ENV_VAR, raising=False)

    def work():
        time.sleep(0.5)
        return 42

    assert progress.waiting(work, "Transitorio", delay=0.0, tick_s=0.05) == 42
    assert "Transitorio" in "".join(stream.parts)

    def failing():
        raise ValueError("Error de dominio [Tirova]: x")

    with pytest.raises(ValueError, match="Error de dominio"):
        progress.waiting(failing, "Transitorio", delay=0.0)
    stream.parts.clear()
    assert progress.waiting(lambda: 7, "Transitorio", progress=False) == 7
    assert stream.parts == []
