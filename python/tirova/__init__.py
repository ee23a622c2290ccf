"""Tirova: mine ventilation calculations (DS 024-2016-EM Peru, DS 132 Chile).

The whole extension module ``_tirova_core`` is re-exported here, so that
``import tirova; tirova.RegulatoryConfig.peru()`` works as the docstrings show.
On top of it the package adds ``to_dict`` / ``from_dict`` (records as plain
data, for JSON and TOML files) and the ``tirova`` command line
(``python -m tirova``).
"""

import _tirova_core as _core
from _tirova_core import *  # noqa: F401,F403
from _tirova_core import constants  # noqa: F401

from tirova import display as _display, progress  # noqa: F401
from tirova.frames import (  # noqa: F401
    duct_frame,
    frames,
    from_frame,
    hardy_cross_frame,
    network_frames,
    network_from_frames,
    plan_frames,
    schedule_frames,
    series_frame,
    survey_frames,
    to_frame,
)
from tirova.records import RecordError, from_dict, records_equal, to_dict  # noqa: F401

_display.install()

__doc__ = _core.__doc__
__all__ = [name for name in dir(_core) if not name.startswith("_")] + [
    "RecordError", "from_dict", "records_equal", "to_dict",
] + [
    "duct_frame", "frames", "from_frame", "hardy_cross_frame", "network_frames", "network_from_frames",
    "plan_frames", "series_frame", "survey_frames", "to_frame",
    "schedule_frames",
]
# The one place of the version: the wheel metadata (pyproject.toml) and `tirova --version`
# read it from here.
__version__ = "0.1.0"
