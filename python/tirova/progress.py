"""Progress bars for long work, in a terminal and in a notebook.

Long calculations in the package take ``progress=`` and report through
:func:`track` or :func:`bar`, which draw with tqdm (``tqdm.auto``: a widget in
a notebook that has ipywidgets, text otherwise). tqdm is an optional
dependency (``pip install 'tirova[progress]'``); without it the work runs
silently. Whether a bar is drawn:

* ``progress=False``: never; ``progress=True``: always (ImportError without tqdm);
* ``progress=None`` (the default): when the environment variable
  ``TIROVA_PROGRESS`` is ``0`` (or ``false``/``no``/``off``) never, when it is
  ``1`` always, otherwise only when standard error is a terminal or the code
  runs in a Jupyter kernel. Output piped to a file or a CI log stays clean.

A bar appears only once the work has run for ``delay`` seconds (1 by default),
so quick calls print nothing even when progress is on.

    >>> from tirova.progress import track
    >>> total = sum(x for x in track(range(1000), desc="Escenarios", progress=False))
"""

from __future__ import annotations

import os
import sys
import threading
import warnings
from collections.abc import Callable, Iterable, Iterator
from typing import Any

__all__ = ["enabled", "track", "bar", "waiting", "ENV_VAR", "INSTALL_HINT"]

ENV_VAR = "TIROVA_PROGRESS"
INSTALL_HINT = "pip install 'tirova[progress]'"
DEFAULT_DELAY_S = 1.0
_OFF = ("0", "false", "no", "off")
_ON = ("1", "true", "yes", "on")
_LOCK = threading.Lock()


def _in_kernel() -> bool:
    shell = sys.modules.get("IPython")
    get = getattr(shell, "get_ipython", None)
    try:
        ip = get() if get is not None else None
    except Exception:  # noqa: BLE001 - any failure means: not in a kernel
        return False
    return ip is not None and "IPKernelApp" in getattr(ip, "config", {})


def _tty() -> bool:
    stream = sys.stderr
    try:
        return stream is not None and stream.isatty()
    except (AttributeError, ValueError):  # replaced or closed stream
        return False


def enabled(progress: bool | None = None) -> bool:
    """Whether a call given ``progress=`` draws a bar (tqdm installed or not)."""
    if progress is not None:
        return bool(progress)
    env = os.environ.get(ENV_VAR, "").strip().lower()
    if env in _OFF:
        return False
    if env in _ON:
        return True
    return _tty() or _in_kernel()


def _tqdm(progress: bool | None):
    """The tqdm class to draw with, or None when nothing is drawn."""
    if not enabled(progress):
        return None
    try:
        from tqdm import TqdmWarning
        with warnings.catch_warnings():
            # In a kernel without ipywidgets tqdm.auto falls back to text bars, with a warning.
            warnings.simplefilter("ignore", TqdmWarning)
            from tqdm.auto import tqdm
    except ImportError as exc:
        if progress:
            raise ImportError(f"progress bars need tqdm, which is not installed: {INSTALL_HINT}") \
                from exc
        return None
    return _without_monitor(tqdm)


_BARS: dict[type, type] = {}


def _without_monitor(tqdm: type) -> type:
    """``tqdm`` without its monitor thread. tqdm starts a daemon thread with the first
    bar and keeps it to the end of the process, where it may still be waking up as the
    interpreter shuts down (sanitizer leak checks at exit trip over such a thread). The
    monitor only forces a redraw of a bar whose updates stalled; ours are updated by
    the work itself. A subclass, so that the caller's own tqdm bars keep theirs."""
    with _LOCK:
        if tqdm not in _BARS:
            _BARS[tqdm] = type(tqdm.__name__, (tqdm,), {"monitor_interval": 0})
        return _BARS[tqdm]


class _Silent:
    """The bar of work that reports nothing."""

    def update(self, n: float = 1) -> None:
        pass

    def set_postfix_str(self, text: str) -> None:
        pass

    def close(self) -> None:
        pass

    def __enter__(self) -> _Silent:
        return self

    def __exit__(self, *exc: Any) -> None:
        pass


def bar(total: float | None, desc: str, progress: bool | None = None, unit: str = "it",
        delay: float = DEFAULT_DELAY_S) -> Any:
    """A bar to ``update(n)`` by hand (use as a context manager); silent when off."""
    tqdm = _tqdm(progress)
    if tqdm is None:
        return _Silent()
    return tqdm(total=total, desc=desc, unit=unit, delay=delay, leave=False, dynamic_ncols=True)


def track[T](iterable: Iterable[T], desc: str = "", total: float | None = None,
             progress: bool | None = None, unit: str = "it",
             delay: float = DEFAULT_DELAY_S) -> Iterator[T]:
    """Iterate ``iterable``, showing progress when on (see the module doc)."""
    tqdm = _tqdm(progress)
    if tqdm is None:
        yield from iterable
        return
    if total is None and hasattr(iterable, "__len__"):
        total = len(iterable)  # type: ignore[arg-type]
    with tqdm(iterable, desc=desc, total=total, unit=unit, delay=delay, leave=False,
              dynamic_ncols=True) as bar_:
        yield from bar_


def waiting[T](work: Callable[[], T], desc: str, progress: bool | None = None,
               delay: float = DEFAULT_DELAY_S, tick_s: float = 0.2) -> T:
    """``work()`` (one long engine call that releases the interpreter lock), with a
    bar of the time it has run while it runs; its result, or its exception."""
    tqdm = _tqdm(progress)
    if tqdm is None:
        return work()
    out: dict[str, Any] = {}

    def run() -> None:
        try:
            out["value"] = work()
        except BaseException as exc:  # noqa: BLE001 - handed to the caller below
            out["error"] = exc

    worker = threading.Thread(target=run, name="tirova-work", daemon=True)
    worker.start()
    with tqdm(total=None, desc=desc, unit="s", delay=delay, leave=False, dynamic_ncols=True,
              bar_format="{desc}: {elapsed}") as shown:
        while worker.is_alive():
            worker.join(tick_s)
            shown.update(0)
    if "error" in out:
        raise out["error"]
    return out["value"]  # type: ignore[no-any-return]
