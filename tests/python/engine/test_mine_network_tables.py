"""Mine networks as CSV tables: lossless round trips, one-line errors with file,
row and column, the real mines of the benchmark data, and both front doors
(a document naming its tables, and ``tirova network branches.csv --nodes ...``)."""

import importlib.util
import json
import math
import pickle
from pathlib import Path

import pytest

import tirova
from tirova.cli import main
from tirova.documents import InputError
from tirova.tables import columns, read_tables, write_tables

from rich_records import record_diff, rich
from test_mine_network_benchmark import ATM, DATA, METHODS, NETWORKS, engineering_network
from test_pickle import MINE_NETWORK

ROOT = Path(__file__).resolve().parents[3]
EXAMPLES = ROOT / "examples"


def _converter():
    found = importlib.util.spec_from_file_location(
        "convert_benchmark", EXAMPLES / "tables" / "convert_benchmark.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def round_trip(network, tmp_path):
    files = write_tables(network, tmp_path)
    return read_tables(files["branches"], files.get("nodes"), files.get("fans")).network


def space_network():
    net = tirova.from_dict(tirova.MineNetwork, MINE_NETWORK)
    nodes = net.nodes
    nodes[0].x_m, nodes[0].y_m, nodes[0].z_m, nodes[0].air_temp_c = 0.1, -0.0, 4321.5, math.nan
    nodes[1].z_m = 1e300
    net.nodes = nodes
    branches = net.branches
    branches[0].air_temp_c = 1 / 3
    airway = branches[0].airway
    s = tirova.AirwaySingularity()
    s.type, s.shock_factor_x, s.description = tirova.SingularityType.Bend90, 0.35, 'codo "norte", 90°'
    airway.singularities = [s, s]
    branches[0].airway = airway
    branches[1].branch_id = "rampa, tramo 2"  # quoting inside a cell
    net.branches = branches
    return net


def rich_network():
    """A rich MineNetwork; its fans get distinct ids, which tables need."""
    net = rich(tirova.MineNetwork)
    fans = net.fans
    for k, fan in enumerate(fans):
        fan.fan_id += f"-{k}"
    net.fans = fans
    return net


def valid_space_network():
    net = tirova.from_dict(tirova.MineNetwork, MINE_NETWORK)
    nodes = net.nodes
    for k, n in enumerate(nodes):
        n.x_m, n.y_m, n.z_m, n.air_temp_c = 10.0 * k, 0.5 * k, 3000.0 - 40.0 * k, 5.0 + k
    net.nodes = nodes
    return net


@pytest.mark.parametrize("make", [rich_network, space_network],
                         ids=["rich", "space"])
def test_round_trip_is_lossless_bit_for_bit(make, tmp_path):
    network = make()
    again = round_trip(network, tmp_path)
    assert record_diff(again, network) is None
    # Written again, the tables are the same bytes.
    second = tmp_path / "again"
    write_tables(again, second)
    for name in ("branches.csv", "nodes.csv", "fans.csv"):
        assert (second / name).read_bytes() == (tmp_path / name).read_bytes()


def test_written_tables_hold_only_the_columns_in_use(tmp_path):
    net = tirova.from_dict(tirova.MineNetwork, {
        "branches": [{"branch_id": "a", "from_node": "s", "to_node": "x", "r_manual": 0.5}],
        "nodes": [{"node_id": "s", "surface": True}]})
    write_tables(net, tmp_path)
    assert (tmp_path / "branches.csv").read_text() == "branch_id,from_node,to_node,r_manual\na,s,x,0.5\n"
    assert (tmp_path / "nodes.csv").read_text() == "node_id,surface\ns,true\n"
    assert not (tmp_path / "fans.csv").exists()
    # Every field of the records is a column that can be given.
    assert {c.name for c in columns("nodes")} >= {"node_id", "surface", "x_m", "y_m", "z_m",
                                                   "air_temp_c", "inflow_m3min", "pressure_pa"}
    assert "airway.length_m" in {c.name for c in columns("branches")}


@pytest.mark.parametrize("name, joined, nodes, branches, fans", NETWORKS)
def test_real_mines_load_through_the_tables_and_solve_to_their_references(
        name, joined, nodes, branches, fans, tmp_path):
    files = _converter().convert(DATA / "engineering_networks" / name, tmp_path)
    tables = read_tables(files["branches"], files["nodes"], files["fans"])
    direct, q_ref, p_ref = engineering_network(name, joined)
    result = tirova.MineNetworkSolver.solve(tables.network, ATM)
    assert result.converged and result.node_count == nodes and result.branch_count == branches
    assert len(tables.network.fans) == fans
    # The same model as the one built by hand from the benchmark: the same result, bit for bit.
    assert pickle.dumps(result) == pickle.dumps(tirova.MineNetworkSolver.solve(direct, ATM))
    for method in METHODS:
        for b in result.branches:
            assert b.q_m3s == pytest.approx(q_ref[method][b.branch_id], abs=1e-3)


def write(path: Path, text: str) -> Path:
    path.write_text(text, encoding="utf-8")
    return path


BRANCHES_OK = "branch_id,from_node,to_node,r_manual\na,s,x,0.5\nb,x,s2,0.25\n"


@pytest.mark.parametrize("table, text, where, problem", [
    ("branches", "branch_id,from_node,to_node,r_manual\na,s,x,0.5\nb,x,s2,abc\n",
     "row 3, column r_manual", "expected a number, got 'abc'"),
    ("branches", "branch_id,from_node,to_node,colour\na,s,x,red\n",
     "row 1, column 4", "unknown column 'colour'"),
    ("branches", "branch_id,to_node\na,x\n", "row 1", "missing column 'from_node'"),
    ("branches", "branch_id,from_node,to_node,r_manual,r_manual\n", "row 1, column 5",
     "column 'r_manual' given twice"),
    ("branches", "branch_id,from_node,to_node\na,s,x,9\n", "row 2", "4 cells for 3 columns"),
    ("branches", "branch_id,from_node,to_node,airway.lining\na,s,x,Granite\n",
     "row 2, column airway.lining", "unknown AirwayLining member 'Granite'"),
    ("branches", "branch_id,from_node,to_node,airway.singularities\na,s,x,[{\"kind\": 1}]\n",
     "row 2, column airway.singularities", "unknown key for AirwaySingularity"),
    ("branches", "branch_id,from_node,to_node\n,s,x\n", "row 2, column branch_id", "empty"),
    ("nodes", "node_id,surface\ns,perhaps\n", "row 2, column surface",
     "expected true or false, got 'perhaps'"),
    ("fans", "fan_id,branch_id,q_m3min,pressure_pa\nF,a,10,5\nF,b,20,4\n",
     "row 3, column branch_id", "fan 'F' already has branch_id = 'a' (row 2)"),
    ("fans", "fan_id,parallel_units,q_m3min,pressure_pa\nF,2.5,10,5\n",
     "row 2, column parallel_units", "expected an integer, got '2.5'"),
])
def test_bad_cells_name_file_row_and_column(table, text, where, problem, tmp_path):
    files = {"branches": write(tmp_path / "b.csv", BRANCHES_OK)}
    files[table] = write(tmp_path / f"{table}.csv", text)
    with pytest.raises(InputError) as exc:
        read_tables(files["branches"], files.get("nodes"), files.get("fans"))
    assert exc.value.source == str(files[table])
    assert exc.value.path == where
    assert problem in exc.value.problem
    assert "\n" not in str(exc.value)


def test_spreadsheet_habits_are_read(tmp_path):
    # A byte-order mark, blank lines, booleans in capitals, numbers with spaces,
    # the fan's own columns on its first row only.
    b = write(tmp_path / "b.csv", "\ufeffbranch_id,from_node,to_node,r_manual,fixed_q_m3min\n"
                                  "a,s,x, 0.5 ,\n\nb,x,s2,0.25,-120\n")
    n = write(tmp_path / "n.csv", "node_id,surface,z_m\ns,TRUE,100\ns2,Yes,\n")
    f = write(tmp_path / "f.csv", "fan_id,branch_id,parallel_units,q_m3min,pressure_pa\n"
                                  "F,a,2,100,300\nF,,,200,250\n")
    net = read_tables(b, n, f).network
    assert [x.r_manual for x in net.branches] == [0.5, 0.25]
    assert net.branches[0].fixed_q_m3min is None and net.branches[1].fixed_q_m3min == -120.0
    assert [x.surface for x in net.nodes] == [True, True]
    assert net.nodes[0].z_m == 100.0 and net.nodes[1].z_m is None
    [fan] = net.fans
    assert fan.branch_id == "a" and fan.parallel_units == 2
    assert [(p.q_m3min, p.pressure_pa) for p in fan.curve.points] == [(100.0, 300.0), (200.0, 250.0)]


def cli(capsys, *args):
    code = main([str(a) for a in args])
    out, err = capsys.readouterr()
    return code, out, err


def test_command_line_reads_tables_and_writes_them_back(capsys, tmp_path):
    net = valid_space_network()
    files = write_tables(net, tmp_path / "in")
    code, out, _err = cli(capsys, "network", files["branches"], "--nodes", files["nodes"],
                          "--fans", files["fans"], "-f", "json", "--write-tables", tmp_path / "out")
    assert code == 0
    expected = tirova.MineNetworkSolver.solve(net, tirova.AtmosphericParams())
    assert json.loads(out) == json.loads(json.dumps(tirova.to_dict(expected)))
    for name in ("branches.csv", "nodes.csv", "fans.csv"):
        assert (tmp_path / "out" / name).read_bytes() == (tmp_path / "in" / name).read_bytes()


def test_document_names_its_tables_relative_to_itself(capsys, tmp_path):
    doc = EXAMPLES / "andean_mine.toml"
    code, out, _err = cli(capsys, "network", doc, "-f", "json")
    assert code == 0
    tables = EXAMPLES / "tables" / "andean"
    network = read_tables(tables / "branches.csv", tables / "nodes.csv", tables / "fans.csv").network
    atm = tirova.AtmosphericParams()
    atm.altitude_masl, atm.dry_bulb_temp_c = 4300.0, -2.0
    expected = tirova.MineNetworkSolver.solve(network, atm)
    assert json.loads(out) == json.loads(json.dumps(tirova.to_dict(expected)))
    assert expected.natural_loops and all(b.length_from_nodes for b in expected.branches)


@pytest.mark.parametrize("tables, where, problem", [
    ({"branches": "branch_id,from_node,to_node,r_manual,regulator_r_ns2m8\na,s,x,0.5,\nb,x,s,0.2,-2\n"},
     "b.csv: row 3, column regulator_r_ns2m8", "Error de dominio [Tirova]: "),
    ({"nodes": "node_id,surface,z_m\ns,true,1\nx,false,nan\n"},
     "n.csv: row 3, column z_m", "Error de dominio [Tirova]: "),
    ({"fans": "fan_id,branch_id,q_m3min,pressure_pa\nF,a,10,5\nF,,-20,4\n"},
     "f.csv: row 3, column q_m3min", "Error de dominio [Tirova]: "),
])
def test_engine_errors_point_at_the_cell(capsys, tmp_path, tables, where, problem):
    texts = {"branches": "branch_id,from_node,to_node,r_manual\na,s,x,0.5\nb,x,s,0.2\n",
             "nodes": "node_id,surface\ns,true\n"} | tables
    paths = {k: write(tmp_path / f"{k[0]}.csv", v) for k, v in texts.items()}
    args = ["network", paths["branches"], "--nodes", paths["nodes"]]
    if "fans" in paths:
        args += ["--fans", paths["fans"]]
    code, _out, err = cli(capsys, *args)
    assert code == 2
    assert err.startswith(f"tirova: error: {tmp_path / where}: {problem}"), err
    assert err.count("\n") == 1


def test_document_table_keys_are_checked(capsys, tmp_path):
    write(tmp_path / "b.csv", BRANCHES_OK)
    for body, path, problem in [
        ('[mine_network_tables]\nnodes = "n.csv"\n', "mine_network_tables", "missing branches"),
        ('[mine_network_tables]\nbranches = "b.csv"\nedges = "e.csv"\n',
         "mine_network_tables.edges", "unknown key"),
        ('[mine_network_tables]\nbranches = "b.csv"\n[mine_network]\n',
         "mine_network_tables", "not both"),
        ('[mine_network_tables]\nbranches = "missing.csv"\n', "", "file not found"),
    ]:
        doc = write(tmp_path / "doc.toml", body)
        code, _out, err = cli(capsys, "network", doc)
        assert code == 2 and problem in err and (path in err), (body, err)


def test_fans_that_tables_cannot_tell_apart_are_refused(tmp_path):
    net = rich(tirova.MineNetwork)  # its two fans share one fan_id
    with pytest.raises(ValueError, match="fan_id"):
        write_tables(net, tmp_path)


NASTY = ["a,b", 'say "hi"', "two\nlines", "cr\r\nlf", "next\x85line", " padded ", "=SUM(A1)",
         "ñandú", "tab\there", "\ufeffbom", "true", "1e3", "nan"]
FLOATS = [0.1, -0.0, 1e-310, 1.7976931348623157e308, math.nan, -math.inf, 2 / 3, -12345.678e-9]


@pytest.mark.parametrize("seed", range(8))
def test_random_networks_with_awkward_text_and_numbers_round_trip(seed, tmp_path):
    import random
    rng = random.Random(seed)
    net = tirova.MineNetwork()
    names = [rng.choice(NASTY) + str(k) for k in range(6)]
    branches = []
    for k in range(rng.randint(1, 8)):
        b = tirova.MineNetworkBranch()
        b.branch_id = rng.choice(NASTY) + f"#{k}"
        b.from_node, b.to_node = rng.choice(names), rng.choice(names)
        b.r_manual, b.nvp_pa = rng.choice(FLOATS), rng.choice(FLOATS)
        if rng.random() < 0.5:
            b.fixed_q_m3min = rng.choice(FLOATS)
        if rng.random() < 0.4:
            airway = tirova.AirwayParams()
            airway.airway_id, airway.length_m = rng.choice(NASTY + [""]), rng.choice(FLOATS)
            airway.lining = rng.choice(list(tirova.AirwayLining))
            b.airway = airway
        branches.append(b)
    nodes = []
    for name in rng.sample(names, rng.randint(0, len(names))):
        n = tirova.MineNetworkNode()
        n.node_id, n.surface = name, rng.random() < 0.5
        n.z_m = rng.choice(FLOATS + [None])
        nodes.append(n)
    fans = []
    for k in range(rng.randint(0, 2)):
        f = tirova.MineNetworkFan()
        f.fan_id, f.branch_id = rng.choice(NASTY) + f"F{k}", rng.choice(names)
        curve = f.curve
        points = []
        for _ in range(rng.randint(0, 3)):
            p = tirova.FanCurvePoint()
            p.q_m3min, p.pressure_pa = rng.choice(FLOATS), rng.choice(FLOATS)
            points.append(p)
        curve.points = points
        f.curve = curve
        fans.append(f)
    net.branches, net.nodes, net.fans = branches, nodes, fans
    assert record_diff(round_trip(net, tmp_path), net) is None
