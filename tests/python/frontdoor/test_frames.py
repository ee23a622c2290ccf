"""Data frames: every list-shaped result as a frame, networks built from frames.

The columns come from each record type's field table, so the generic checks run
over every record type of the module (a type added later is covered without a
new test). Round trips are compared with records_equal, which reads every
field, so a dropped, defaulted or re-rounded value shows.
"""

import math
import os
import sys
from pathlib import Path

import pytest

if "ASAN_OPTIONS" in os.environ:
    # LeakSanitizer's exit-time tracer crashes now and then in a process that
    # loaded numpy (see test_plots.py); the frames are pure Python over the
    # records, whose bindings the rest of the sanitized suite covers.
    pytest.skip("pandas loads numpy: not run in the sanitized interpreter", allow_module_level=True)
pd = pytest.importorskip("pandas", reason="pandas is not installed (pip install 'tirova[pandas]')")

import tirova  # noqa: E402
from tirova import RecordError, records_equal  # noqa: E402
from tirova.documents import load_document  # noqa: E402
from tirova.records import record_fields, record_types  # noqa: E402
from tirova.runs import DuctRun, HardyCrossRun, MineRun, SurveyRun  # noqa: E402

from rich_records import rich  # noqa: E402

EXAMPLES = Path(__file__).resolve().parents[3] / "examples"
TYPE_NAMES = sorted(cls.__name__ for cls in record_types())


@pytest.fixture(scope="module")
def mine():
    return MineRun.from_document(load_document(EXAMPLES / "mine_network.toml"))


def _distinct_fans(net):
    # rich() names list items alike; fan curve points are matched to fans by id.
    fans = net.fans
    for i, fan in enumerate(fans):
        fan.fan_id = f"VP-{i}"
    net.fans = fans
    return net


def _mixed_network():
    """Branches with and without airway, singularities, fixed and free flows,
    signed zeros, NaNs, and two fans with curves of different lengths."""
    net = _distinct_fans(rich(tirova.MineNetwork))
    branches = net.branches
    branches[0].airway = None
    branches[0].fixed_q_m3min = None
    branches[0].nvp_pa = -0.0
    branches[1].fixed_q_m3min = math.nan  # invalid, and must stay so: never read back as "free"
    branches[1].r_manual = math.nan
    net.branches = branches
    fans = net.fans
    curve = fans[1].curve
    curve.points = curve.points[:1]
    fans[1].curve = curve
    net.fans = fans
    return net


@pytest.mark.parametrize("units", [True, False])
@pytest.mark.parametrize("build", [lambda mine: mine.network, lambda mine: _mixed_network(),
                                   lambda mine: rich(tirova.MineNetwork)],
                         ids=["example", "mixed", "rich-shared-fan-ids"])
def test_network_round_trip_is_bit_for_bit(mine, build, units):
    net = build(mine)
    frames = tirova.network_frames(net, units=units)
    again = tirova.network_from_frames(**frames)
    assert records_equal(again, net)
    branches = frames["branches"]
    # Signed zeros survive (records_equal compares -0.0 == 0.0).
    assert math.copysign(1.0, again.branches[0].nvp_pa) == math.copysign(1.0, net.branches[0].nvp_pa)
    assert branches.index.name == "branch_id"
    assert list(branches.index) == [b.branch_id for b in net.branches]


@pytest.mark.parametrize("name", TYPE_NAMES)
def test_every_record_type_round_trips_through_a_frame(name):
    cls = getattr(tirova, name)
    record = rich(cls)
    if cls is tirova.DieselFleet:
        return  # machines only in its state; DieselEquipment has its own frame
    frame = tirova.to_frame([record, record])
    assert len(frame) == 2
    back = tirova.from_frame(cls, frame)
    assert all(records_equal(b, record) for b in back)
    for field, table in tirova.frames(record).items():
        items = getattr(record, field)
        assert len(table) == len(items)
        assert all(records_equal(a, b) for a, b in zip(tirova.from_frame(type(items[0]), table), items))


def test_columns_carry_units_ids_and_values(mine):
    result = mine.result
    frames = tirova.network_frames(result)
    branches = frames["branches"]
    for column in ("q_m3min [m3/min]", "q_m3s [m3/s]", "r_ns2m8 [Ns2/m8]", "pressure_drop_pa [Pa]",
                   "velocity_mps [m/s]", "required_booster_pa [Pa]"):
        assert column in branches.columns
    for b in result.branches:
        assert branches.loc[b.branch_id, "q_m3min [m3/min]"] == b.q_m3min
        assert branches.loc[b.branch_id, "warnings"] == list(b.warnings)
    assert frames["nodes"].index.name == "node_id"
    assert frames["fans"].loc["VP-1", "air_density_kg_m3 [kg/m3]"] == result.fans[0].air_density_kg_m3
    inputs = tirova.network_frames(mine.network)["branches"]
    # Units from the field docs where the name has no unit suffix; sub-records flattened.
    assert {"r_manual [Ns2/m8]", "airway.length_m [m]", "airway.area_m2 [m2]",
            "airway.atkinson_k [kg/m3]", "fixed_q_m3min [m3/min]"} <= set(inputs.columns)
    assert inputs["fixed_q_m3min [m3/min]"].isna().sum() == sum(
        b.fixed_q_m3min is None for b in mine.network.branches)
    # Kirchhoff's node law from the frame alone: flows into each node minus flows out.
    balance = (branches.groupby("to_node")["q_m3min [m3/min]"].sum()
               .sub(branches.groupby("from_node")["q_m3min [m3/min]"].sum(), fill_value=0.0))
    inflow = frames["nodes"]["inflow_m3min [m3/min]"]
    assert (balance.add(inflow, fill_value=0.0).abs() < 1e-6).all()


def test_network_from_hand_built_frames_solves_like_the_document(mine):
    """An engineer's own tables: bare column names, NaN for a free branch, ints
    where floats are meant, only the columns needed."""
    net = mine.network
    rows = []
    for b in net.branches:
        row = {"branch_id": b.branch_id, "from_node": b.from_node, "to_node": b.to_node,
               "r_manual": b.r_manual, "nvp_pa [Pa]": b.nvp_pa,
               "fixed_q_m3min [m3/min]": math.nan if b.fixed_q_m3min is None else b.fixed_q_m3min}
        if b.airway is not None:
            row.update({"airway.airway_id": b.airway.airway_id, "airway.length_m": b.airway.length_m,
                        "airway.perimeter_m": b.airway.perimeter_m, "airway.area_m2": b.airway.area_m2,
                        "airway.lining": b.airway.lining.name})
        rows.append(row)
    branches = pd.DataFrame(rows).set_index("branch_id")
    nodes = pd.DataFrame([{"node_id": n.node_id, "surface": n.surface, "inflow_m3min": int(n.inflow_m3min)}
                          for n in net.nodes])
    fans = pd.DataFrame([{"fan_id": f.fan_id, "branch_id": f.branch_id, "parallel_units": float(f.parallel_units),
                          "curve.fan_id": f.curve.fan_id} for f in net.fans]).set_index("fan_id")
    points = pd.DataFrame([{"fan_id": f.fan_id, "q_m3min": p.q_m3min, "pressure_pa": p.pressure_pa}
                           for f in net.fans for p in f.curve.points])
    built = tirova.network_from_frames(branches, nodes, fans, points)
    assert records_equal(built, net)
    doc = load_document(EXAMPLES / "mine_network.toml")
    again = tirova.MineNetworkSolver.solve(built, doc.site(), doc.mine_solver_params)
    assert records_equal(again, mine.result)


def _branches(mine):
    return tirova.network_frames(mine.network)["branches"]


@pytest.mark.parametrize("edit, path, problem", [
    (lambda f: f.rename(columns={"fixed_q_m3min [m3/min]": "fixed_q_m3min [m3/s]"}),
     "branches", "fixed_q_m3min is in m3/min, not m3/s"),
    (lambda f: f.assign(caudal=1.0), "branches", "unknown column 'caudal'"),
    (lambda f: f.assign(**{"r_manual [Ns2/m8]": ["x"] * len(f)}), "branches[0].r_manual",
     "expected a number, got string 'x'"),
    (lambda f: f.assign(**{"airway.lining": ["Granito"] * len(f)}), "branches[0].airway.lining",
     "unknown AirwayLining member 'Granito'"),
    (lambda f: f.assign(from_node=[None] * len(f)), "branches[0].from_node", "empty cell"),
    (lambda f: f.assign(**{"nvp_pa [Pa]": [1.5] * len(f), "nvp_pa": [1.5] * len(f)}), "branches",
     "given twice"),
    (lambda f: pd.concat([f, f[["to_node"]]], axis=1), "branches", "column 'to_node' given twice"),
    (lambda f: f.assign(**{"nvp_pa [Pa]": pd.Series([10**400] * len(f), dtype=object, index=f.index)}),
     "branches[0].nvp_pa", "number out of range"),
    (lambda f: f.assign(**{"nvp_pa [Pa]": [math.inf] * len(f)}).rename(columns={"from_node": 7}),
     "branches", "column names must be strings"),
])
def test_bad_frames_name_the_cell(mine, edit, path, problem):
    frame = edit(_branches(mine))
    before = frame.copy(deep=True)
    with pytest.raises(RecordError) as exc:
        tirova.network_from_frames(frame)
    assert exc.value.path == path
    assert problem in exc.value.problem
    pd.testing.assert_frame_equal(frame, before)  # the caller's frame is left alone


def test_fan_points_must_match_the_fans(mine):
    frames = tirova.network_frames(mine.network)
    points = frames["fan_points"]
    stray = pd.concat([points, pd.DataFrame([points.iloc[0].tolist()], columns=points.columns,
                                            index=pd.MultiIndex.from_tuples([("VP-9", 0)],
                                                                            names=["fan_id", "point"]))])
    with pytest.raises(RecordError, match=rf"fan_points\[{len(points)}\]: fan_id 'VP-9' is not in"):
        tirova.network_from_frames(frames["branches"], frames["nodes"], frames["fans"], stray)
    twice = pd.concat([frames["fans"], frames["fans"]])
    with pytest.raises(RecordError, match=r"fan_points: 2 fan\(s\) named 'VP-1' but 1 curve\(s\)"):
        tirova.network_from_frames(frames["branches"], frames["nodes"], twice, frames["fan_points"])
    unnumbered = pd.concat([points, points]).reset_index(level="point", drop=True)
    with pytest.raises(RecordError, match=r"2 fan\(s\) named 'VP-1' but 1 curve\(s\)"):
        tirova.network_from_frames(frames["branches"], frames["nodes"], twice, unnumbered)
    numbered = pd.concat([points, points])
    built = tirova.network_from_frames(frames["branches"], frames["nodes"], twice, numbered)
    assert [len(f.curve.points) for f in built.fans] == [len(points)] * 2
    bad = points.reset_index().assign(point="x")
    with pytest.raises(RecordError, match=r"fan_points\[0\]\.point: expected an integer"):
        tirova.network_from_frames(frames["branches"], frames["nodes"], frames["fans"], bad)
    with pytest.raises(RecordError, match="curve points given without the fans frame"):
        tirova.network_from_frames(frames["branches"], fan_points=frames["fan_points"])


@pytest.mark.parametrize("call, error, text", [
    (lambda r: tirova.to_frame(r), ValueError, "several lists (branches, nodes, fans, natural_loops)"),
    (lambda r: tirova.to_frame(r, "zones"), ValueError, "no list of records named 'zones'"),
    (lambda r: tirova.to_frame([]), TypeError, "empty list"),
    (lambda r: tirova.to_frame([r, r.branches[0]]), TypeError, "different types"),
    (lambda r: tirova.to_frame({"a": 1}), TypeError, "not a Tirova record"),
    (lambda r: tirova.survey_frames(r), TypeError, "expected a MineCoverageResult"),
    (lambda r: tirova.network_frames(r.branches[0]), TypeError, "expected a MineNetwork"),
    (lambda r: tirova.from_frame(tirova.MineNetworkNode, [1, 2]), RecordError, "expected a pandas DataFrame"),
])
def test_misuse_is_a_clear_error(mine, call, error, text):
    with pytest.raises(error, match=None) as exc:
        call(mine.result)
    assert text in str(exc.value)


def test_named_helpers_for_lists(mine):
    survey = SurveyRun.from_document(load_document(EXAMPLES / "survey.toml")).result
    frames = tirova.survey_frames(survey)
    zones, stations = frames["zones"], frames["stations"]
    assert list(zones.index) == [z.zone_name for z in survey.zones]
    assert "stations" not in zones.columns
    assert len(stations) == sum(len(z.stations) for z in survey.zones)
    for z in survey.zones:
        for s in z.stations:
            row = stations.loc[s.station_id]
            assert row["zone_name"] == z.zone_name
            assert row["q_station_m3min [m3/min]"] == s.q_station_m3min
    duct = DuctRun.from_document(load_document(EXAMPLES / "duct.toml")).result
    options = tirova.duct_frame(duct)
    assert list(options["diameter_m [m]"]) == [o.diameter_m for o in duct.options]
    hc = HardyCrossRun.from_document(load_document(EXAMPLES / "network.toml")).result
    table = tirova.hardy_cross_frame(hc)
    assert list(table.index) == [b.branch_id for b in hc.branches]
    assert list(table["q_m3min [m3/min]"]) == [b.q_m3min for b in hc.branches]


def test_units_follow_the_field_names_and_docs():
    from tirova.frames import field_unit
    expected = {"q_m3min": "m3/min", "q_m3s": "m3/s", "pressure_drop_pa": "Pa", "r_ns2m8": "Ns2/m8",
                "velocity_mps": "m/s", "air_density_kg_m3": "kg/m3", "branch_id": None,
                "fixed_quantity": None, "warnings": None}
    for name, unit in expected.items():
        assert field_unit(tirova.MineBranchResult if name != "air_density_kg_m3" else tirova.MineFanResult,
                          name) == unit, name
    # No unit is ever read from a bracket that is not one (a range, a label).
    for cls in record_types():
        for name, _kind, _opt in record_fields(cls):
            unit = field_unit(cls, name)
            assert unit is None or (" " not in unit and not unit.replace(".", "").isdigit()), (cls, name)


def test_without_pandas_the_rest_works_and_frames_say_how_to_install(monkeypatch, mine):
    monkeypatch.setitem(sys.modules, "pandas", None)  # import pandas -> ImportError
    for call in (lambda: tirova.to_frame(mine.result, "branches"), lambda: tirova.frames(mine.result),
                 lambda: tirova.network_frames(mine.network),
                 lambda: tirova.network_from_frames(None)):
        with pytest.raises(ImportError, match=r"pip install 'tirova\[pandas\]'"):
            call()
    doc = load_document(EXAMPLES / "mine_network.toml")
    result = tirova.MineNetworkSolver.solve(mine.network, doc.site(), doc.mine_solver_params)
    assert records_equal(result, mine.result)
    assert "MineNetworkResult" in result._repr_html_()
    assert tirova.from_dict(tirova.MineNetwork, tirova.to_dict(mine.network)) is not None


def test_series_frame_is_time_by_node():
    from tirova.contaminants import ContaminantsRun
    run = ContaminantsRun.from_document(load_document(EXAMPLES / "contaminants.toml"))
    frame = tirova.series_frame(run.transient)
    assert list(frame.index) == list(run.transient.times_s) and frame.index.name == "time [s]"
    for s in run.transient.series:
        assert list(frame[f"{s.node_id} [ppm]"]) == list(s.concentration_ppm)
    with pytest.raises(TypeError, match="TransientTransportResult"):
        tirova.series_frame(run.steady)
