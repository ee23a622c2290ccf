"""Property test of the data frame round trip: any drawn mine network, hostile
fields included (NaN, infinities, signed zeros, the extreme doubles, optional
values absent or present), comes back from its frames equal field by field."""
import os

import pytest
from hypothesis import given
from hypothesis import strategies as st

if "ASAN_OPTIONS" in os.environ:
    # pandas loads numpy, under which LeakSanitizer's exit-time tracer crashes now
    # and then (see frontdoor/test_plots.py).
    pytest.skip("pandas loads numpy: not run in the sanitized interpreter", allow_module_level=True)
pytest.importorskip("pandas", reason="pandas is not installed (pip install 'tirova[pandas]')")

import tirova  # noqa: E402
from test_properties_mine_network import build, mines  # noqa: E402


@given(mines(), st.booleans(), st.booleans())
def test_network_frames_round_trip(mine, units, shared_fan_id):
    net, _atm = build(mine)
    if shared_fan_id and len(net.fans) > 1:
        fans = net.fans
        for fan in fans:
            fan.fan_id = "VP"
        net.fans = fans
    before = tirova.to_dict(net)
    frames = tirova.network_frames(net, units=units)
    again = tirova.network_from_frames(**frames)
    assert tirova.records_equal(again, net)
    assert tirova.records_equal(tirova.from_dict(tirova.MineNetwork, before), net)  # left alone
