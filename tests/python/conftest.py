import enum
import gc
import math
import os
import struct
import sys
import threading

import pytest
from hypothesis import HealthCheck, settings
from hypothesis import strategies as st

import _tirova_core

# Hypothesis profiles of the property suite. The sanitized run (make pytest-asan)
# selects the smaller one through TIROVA_HYPOTHESIS_PROFILE. No example database:
# runs leave no files behind and every run draws fresh examples.
_COMMON = dict(database=None, deadline=None, print_blob=True,
               suppress_health_check=[HealthCheck.too_slow])
settings.register_profile("tirova", max_examples=150, **_COMMON)
settings.register_profile("tirova-asan", max_examples=40, **_COMMON)
settings.load_profile(os.environ.get("TIROVA_HYPOTHESIS_PROFILE", "tirova"))

# nanobind checks for leaked instances after the interpreter has torn everything
# down. Hypothesis measures garbage collection time through a callback that it
# appends to gc.callbacks the first time a test runs, and never removes; the
# callback's globals (its module's dict) therefore outlive the teardown of
# modules. pytest rewrites the asserts of Hypothesis's modules (Hypothesis is a
# pytest plugin), so that dict's __loader__ is pytest's assertion rewriting hook,
# which refers to the config, the session and every collected test with its
# parameters, strategies and module globals: every extension object reachable
# from there was still alive at the check and reported as leaked. The callback
# is taken out when pytest ends (pytest_unconfigure below).
_HYPOTHESIS_GC_MODULE = "hypothesis.internal.conjecture.junkdrawer"


def pytest_unconfigure(config):
    gc.callbacks[:] = [cb for cb in gc.callbacks
                       if getattr(cb, "__module__", None) != _HYPOTHESIS_GC_MODULE]
    junkdrawer = sys.modules.get(_HYPOTHESIS_GC_MODULE)
    if junkdrawer is not None and hasattr(junkdrawer, "_gc_initialized"):
        junkdrawer._gc_initialized = False  # a later run installs it again


# The sanitized run checks for leaks after the interpreter has exited. A thread the
# tests left behind may still be waking up and exiting then, and the leak checker,
# which stops every thread to scan its stack, crashes on it now and then (a fatal
# error of the checker, not a leak). So that run ends with the main thread alone.
def pytest_sessionfinish(session, exitstatus):
    if "ASAN_OPTIONS" not in os.environ:
        return
    left = [t.name for t in threading.enumerate() if t is not threading.main_thread()]
    if left:
        sys.stderr.write(f"\nthreads still running at the end of the sanitized run: {left}\n")
        session.exitstatus = pytest.ExitCode.TESTS_FAILED


# Strategies hand the tests plain Python values (floats, ints, strings,
# enumeration members) and the tests build the extension's records themselves,
# so that a failing example prints as values that can be pasted back.

DOMAIN_PREFIX = "Error de dominio [Tirova]: "
INTERNAL_PREFIX = "[Tirova] "


@pytest.fixture(scope="session")
def tc():
    return _tirova_core


# ---------------------------------------------------------------------------
# Shared strategies and checks of the property tests
# ---------------------------------------------------------------------------

EXTREME_FLOATS = [0.0, -0.0, 1.0, -1.0, 0.5, 1e-300, -1e-300, 5e-324, -5e-324,
                  2.2250738585072014e-308, 1.7976931348623157e308, -1.7976931348623157e308,
                  1e308, 1e15, 1e-9, math.inf, -math.inf, math.nan]


def mostly(usual, rare, one_in=5):
    """`usual`, and `rare` about once in `one_in` draws (shrinks towards `usual`)."""
    return st.sampled_from(range(one_in)).flatmap(lambda k: rare if k == one_in - 1 else usual)


def hostile_floats(lo=None, hi=None):
    """Floats that mix ordinary values of a field's range (about four draws in
    five, so that records with many fields still pass their checks often) with
    boundaries and hostile values: NaN, both infinities, both zeros, the extreme
    doubles. Without a range, only the hostile part."""
    hostile = st.one_of(st.sampled_from(EXTREME_FLOATS),
                        st.floats(allow_nan=True, allow_infinity=True))
    if lo is None or hi is None:
        return hostile
    ordinary = st.one_of(st.floats(min_value=lo, max_value=hi, allow_nan=False),
                         st.sampled_from([lo, hi]))
    return mostly(ordinary, hostile)


def one_hostile(fields, one_in=5):
    """Tuples of valid values, one per field, in which about one draw in `one_in`
    gives one field, chosen at random, a hostile value instead: most examples
    reach a result, and a failing one names the field that failed. `fields` is a
    list of (valid, hostile) strategies; a hostile of None keeps the field valid."""
    valid = st.tuples(*[v for v, _ in fields])
    spoilable = [i for i, (_, bad) in enumerate(fields) if bad is not None]

    @st.composite
    def spoiled(draw):
        values = list(draw(valid))
        i = draw(st.sampled_from(spoilable))
        values[i] = draw(fields[i][1])
        return tuple(values)

    return mostly(valid, spoiled(), one_in)


def site_density(altitude_masl, barometric_pressure_kpa, dry_bulb_temp_c):
    """Density of a site's air [kg/m3], computed here: the measured pressure when
    positive, else the standard atmosphere's at the altitude; ideal dry air."""
    p_kpa = barometric_pressure_kpa
    if not p_kpa > 0.0:
        p_kpa = _tirova_core.calculate_pressure_kpa(altitude_masl)
    return p_kpa * 1000.0 / ((dry_bulb_temp_c + 273.15) * 287.05)


def catalogue_pressure(points, q):
    """Straight-line reading of a catalogue [(q, p), ...] at a flow q inside it."""
    for (q0, p0), (q1, p1) in zip(points, points[1:]):
        if q <= q1:
            return p0 + (q - q0) / (q1 - q0) * (p1 - p0)
    raise AssertionError("outside the catalogue")


def hostile_ints(lo=-5, hi=50):
    return st.one_of(st.integers(lo, hi),
                     st.sampled_from([0, -1, 2**31 - 1, -2**31]))


# Names: ASCII, non-ASCII (accents, CJK, emoji, control characters), empty.
names = st.one_of(st.sampled_from(["", "A", "a", "Nv. 4200", "galería ñ", "坑道", "💨",
                                   "x\x00y", "\u200b", "A" * 300]),
                  st.text(max_size=12))


def float_bits(x):
    return struct.pack("<d", x)


def snapshot(obj, depth=0):
    """A plain, comparable copy of a record (every property, recursively).
    Floats compare by their bits, so NaN equals NaN and -0.0 differs from 0.0."""
    if depth > 8:
        raise AssertionError("record nesting too deep")
    if obj is None or isinstance(obj, (bool, int, str)):
        return obj
    if isinstance(obj, float):
        return ("f", float_bits(obj))
    if isinstance(obj, (list, tuple)):
        return [snapshot(o, depth + 1) for o in obj]
    if isinstance(obj, enum.Enum):
        return ("enum", type(obj).__name__, obj.name)
    cls = type(obj)
    if isinstance(obj, _tirova_core.DieselFleet):
        return ("fleet", obj.size())
    props = [n for n in dir(cls) if not n.startswith("_") and isinstance(getattr(cls, n), property)]
    return (cls.__name__, {n: snapshot(getattr(obj, n), depth + 1) for n in props})


def outcome(fn, *args, **kwargs):
    """Calls fn; returns ("ok", result) or ("error", message). Only ValueError with
    one of the system's prefixes is an accepted failure."""
    try:
        return "ok", fn(*args, **kwargs)
    except ValueError as exc:
        msg = str(exc)
        assert msg.startswith(DOMAIN_PREFIX) or msg.startswith(INTERNAL_PREFIX), msg
        return "error", msg


def check_call(fn, *args, inputs=(), **kwargs):
    """The contract of every calculator under any input of the right types: a
    result or a ValueError with the system's prefix, the same outcome twice, and
    the caller's records unchanged. Returns the first result (None on error)."""
    before = [snapshot(r) for r in inputs]
    kind1, value1 = outcome(fn, *args, **kwargs)
    kind2, value2 = outcome(fn, *args, **kwargs)
    assert kind1 == kind2
    if kind1 == "ok":
        assert snapshot(value1) == snapshot(value2)
    else:
        assert value1 == value2
    assert [snapshot(r) for r in inputs] == before
    return value1 if kind1 == "ok" else None


def is_whole(x):
    return math.isfinite(x) and x == math.floor(x)


