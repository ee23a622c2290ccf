"""Contingency analysis and Monte Carlo sensitivity over a mine network: analytic
cases, reproducibility whatever the parallelism, and the same work on a Dask cluster."""
import math
import os
import statistics

import pytest

if "ASAN_OPTIONS" in os.environ:
    # The sampling draws with numpy, and Dask's workers load it: not in the sanitized
    # interpreter, whose leak tracer numpy crashes now and then (the batch engine's own
    # tests, test_scenarios.py, run there).
    pytest.skip("numpy: not run in the sanitized interpreter", allow_module_level=True)

import numpy as np  # noqa: E402

from tirova import scenarios as sc  # noqa: E402
from tirova.plan import check_plan  # noqa: E402
from test_mine_network_prepared import ATM  # noqa: E402
from test_scenarios import manual, network, node, two_levels  # noqa: E402

P_FAN = 1200.0


def single_path():
    """S -> A -> E, one airway and a fixed-pressure fan: Q = sqrt(P / (R1 + R2))."""
    return network([manual("galeria", "S", "A", 0.4),
                    manual("ventilador", "A", "E", 0.1, fan_pressure_pa=P_FAN)],
                   [node("S", True), node("E", True)])


def test_monte_carlo_meets_the_lognormal_law_of_a_single_path():
    # A shared lognormal factor f on the whole path: Q = Q0 / sqrt(f), so
    # P(Q >= q) = P(ln f <= 2 ln(Q0 / q)) = Phi(2 ln(Q0 / q) / sigma).
    sigma, required = 0.3, 2800.0
    q0 = math.sqrt(P_FAN / 0.5) * 60.0
    u = [sc.Uncertainty("lognormal", sigma=sigma, shared=True)]
    r = sc.monte_carlo(single_path(), ATM, [sc.Zone("frente", ["galeria"], required)], u,
                       samples=2000, seed=42, threads=2)
    z = r.zones[0]
    exact = statistics.NormalDist().cdf(2.0 * math.log(q0 / required) / sigma)
    assert r.converged_samples == 2000 and not r.warnings
    assert abs(z.probability_meeting - exact) < 4.0 * z.probability_std_error
    assert z.percentiles_m3min[50.0] == pytest.approx(q0, rel=0.03)
    assert r.base_zone_flows_m3min == {"frente": pytest.approx(q0, rel=1e-9)}
    # Percentiles of Q follow those of f: Q_5 = Q0 exp(-1.645 sigma / 2).
    assert z.percentiles_m3min[5.0] == pytest.approx(q0 * math.exp(-1.6449 * sigma / 2), rel=0.03)


def test_samples_depend_on_the_seed_alone():
    net = two_levels()
    zones = [sc.Zone("norte", ["norte"], 1500.0), sc.Zone("frente", ["frente"], 10.0)]
    u = [sc.Uncertainty("normal", sigma=0.1), sc.Uncertainty("uniform", ["pique"], low=0.8,
                                                              high=1.5, shared=True)]
    runs = [sc.monte_carlo(net, ATM, zones, u, samples=150, seed=9, threads=n) for n in (1, 2, 4)]
    for other in runs[1:]:
        assert np.array_equal(other.flows_m3min, runs[0].flows_m3min, equal_nan=True)
    again = sc.monte_carlo(net, ATM, zones, u, samples=150, seed=10)
    assert not np.array_equal(again.flows_m3min, runs[0].flows_m3min)
    # The blind heading carries no air whatever the resistances.
    frente = runs[0].zones[1]
    assert (frente.max_m3min, frente.probability_meeting) == (0.0, 0.0)
    factors = sc.draw_multipliers(net, u, 150, 9)
    assert factors.shape == (150, 6) and np.all(factors > 0)
    assert len(set(factors[:, 1])) == 150
    shared = sc.draw_multipliers(net, [sc.Uncertainty("lognormal", shared=True)], 50, 1)
    assert np.all(shared == shared[:, :1]) and len(set(shared[:, 0])) == 50


@pytest.mark.parametrize("unc, samples, seed, path", [
    (sc.Uncertainty("gamma"), 10, 0, "uncertainties[0].distribution"),
    (sc.Uncertainty("normal", sigma=0.8), 200, 0, "uncertainties[0].sigma"),
    (sc.Uncertainty("normal", sigma=math.nan), 10, 0, "uncertainties[0].sigma"),
    (sc.Uncertainty("uniform", low=0.0), 10, 0, "uncertainties[0].low"),
    (sc.Uncertainty("uniform", low=2.0, high=1.0), 10, 0, "uncertainties[0].low"),
    (sc.Uncertainty("lognormal", branches=["nada"]), 10, 0, "uncertainties[0].branches[0]"),
    (sc.Uncertainty("lognormal", branches="pique"), 10, 0, "uncertainties[0].branches"),
    (sc.Uncertainty("lognormal"), 0, 0, "samples"),
    (sc.Uncertainty("lognormal"), 10, -1, "seed"),
    (sc.Uncertainty("lognormal"), True, 0, "samples"),
])
def test_monte_carlo_inputs_out_of_domain(unc, samples, seed, path):
    with pytest.raises(ValueError) as exc:
        sc.monte_carlo(two_levels(), ATM, [sc.Zone("n", ["norte"], 1.0)], [unc],
                       samples=samples, seed=seed)
    assert exc.value.path == path and str(exc.value).startswith("Error de dominio [Tirova]: ")


@pytest.mark.parametrize("zone, path", [
    (sc.Zone("n", ["nada"], 1.0), "zones[0].branches[0]"),
    (sc.Zone("n", [], 1.0), "zones[0].branches"),
    (sc.Zone("n", ["norte"], -1.0), "zones[0].required_m3min"),
    (sc.Zone("n", ["norte"], math.inf), "zones[0].required_m3min"),
    ("norte", "zones[0]"),
])
def test_zones_out_of_domain(zone, path):
    with pytest.raises(ValueError) as exc:
        sc.contingency(two_levels(), ATM, [zone])
    assert exc.value.path == path


def test_contingency_ranks_cases_by_the_worst_shortfall():
    net = two_levels()
    q_sur_alone = math.sqrt(P_FAN / 0.54) * 60.0
    zones = [sc.Zone("norte", ["norte"], 1500.0), sc.Zone("sur", ["sur"], 1500.0)]
    r = sc.contingency(net, ATM, zones, doors=["sur"])
    assert [c.kind for c in r.cases].count("ramal bloqueado") == 6
    assert r.base_shortfalls == []
    by_name = {c.name: c for c in r.cases}
    # The shaft and the return carry everything: blocked, both levels lose all their air.
    for name in ("bloqueo pique", "bloqueo retorno"):
        c = by_name[name]
        assert c.solved and [s.deficit_fraction for s in c.shortfalls] == [1.0, 1.0]
    norte = by_name["bloqueo norte"]
    assert [s.zone for s in norte.shortfalls] == ["norte"]
    assert norte.zone_flows_m3min["sur"] == pytest.approx(q_sur_alone, rel=1e-9)
    assert r.cases[0].name in ("bloqueo pique", "bloqueo retorno")
    worst = [c.worst_deficit_fraction for c in r.cases]
    assert worst == sorted(worst, reverse=True)
    assert by_name["bloqueo acceso"].removed_branches == ["acceso", "frente"]


def test_contingency_lists_cases_without_solution_first():
    net = two_levels()
    nodes = net.nodes
    nodes.append(node("G", inflow=-20.0))
    net.nodes = nodes
    r = sc.contingency(net, ATM, [sc.Zone("norte", ["norte"], 100.0)], fans=None)
    assert [c.name for c in r.cases[:2]] == ["bloqueo acceso", "bloqueo frente"]
    assert not r.cases[0].solved and "sin comunicacion" in r.cases[0].error
    with pytest.raises(ValueError) as exc:
        sc.contingency(net, ATM, [], fans=["VP"])
    assert exc.value.path == "fans[0]"


def test_cases_that_do_not_converge_come_before_the_judged_ones():
    # Three Newton iterations: the blocks of the levels, the shaft and the return
    # balance, the other cases are stopped short (with flows, but not figures to rank).
    params = sc.core.MineNetworkSolverParams()
    params.max_iterations = 3
    zones = [sc.Zone("norte", ["norte"], 1500.0), sc.Zone("sur", ["sur"], 1500.0)]
    r = sc.contingency(two_levels(), ATM, zones, doors=["sur"], params=params)
    converged = [c.converged for c in r.cases]
    assert converged == sorted(converged) and 0 < converged.count(False) < len(converged)
    judged = [c.worst_deficit_fraction for c in r.cases if c.converged]
    assert judged == sorted(judged, reverse=True) and judged[0] == 1.0


def test_the_same_work_on_a_local_dask_cluster():
    distributed = pytest.importorskip("distributed")
    net = two_levels()
    zones = [sc.Zone("norte", ["norte"], 1500.0), sc.Zone("sur", ["sur"], 1500.0)]
    u = [sc.Uncertainty("lognormal", sigma=0.2)]
    local = sc.monte_carlo(net, ATM, zones, u, samples=60, seed=3)
    cont = sc.contingency(net, ATM, zones)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        far = sc.monte_carlo(net, ATM, zones, u, samples=60, seed=3, client=client,
                             chunk_size=7)
        assert np.array_equal(far.flows_m3min, local.flows_m3min)
        assert sc.contingency(net, ATM, zones, client=client) == cont
        bad = sc.core.MineScenario()
        bad.blocked_branches = ["nada"]
        with pytest.raises(ValueError) as exc:
            sc.solve_scenarios(net, ATM, [sc.core.MineScenario()] * 5 + [bad], client=client,
                               chunk_size=2)
        assert exc.value.path == "scenarios[5].blocked_branches[0]"


def test_zones_come_from_a_ventilation_plan():
    from test_plan import plan

    p = plan()
    zones = sc.zones_from_plan(p)
    check = check_plan(p)
    assert [(z.name, z.branches, z.required_m3min) for z in zones] == [
        (c.name, c.branches, c.q_required_m3min) for c in check.zones]
    r = sc.contingency(p.network, p.atmospheric or ATM, zones, blocked=None, fans="all")
    assert {c.kind for c in r.cases} == {"ventilador detenido"}


def test_a_progress_bar_cuts_the_batch_without_changing_a_figure():
    net = two_levels()
    zones = [sc.Zone("norte", ["norte"], 1500.0)]
    u = [sc.Uncertainty("lognormal", sigma=0.2)]
    plain = sc.monte_carlo(net, ATM, zones, u, samples=90, seed=5, progress=False)
    shown = sc.monte_carlo(net, ATM, zones, u, samples=90, seed=5, progress=True)
    assert np.array_equal(plain.flows_m3min, shown.flows_m3min)


def test_blocks_of_samples_change_no_figure(monkeypatch):
    net = two_levels()
    zones = [sc.Zone("sur", ["sur"], 2400.0)]
    u = [sc.Uncertainty("uniform", low=0.7, high=1.4)]
    whole = sc.monte_carlo(net, ATM, zones, u, samples=50, seed=8)
    monkeypatch.setattr(sc, "BLOCK_VALUES", 6 * 7)  # blocks of 7 samples
    cut = sc.monte_carlo(net, ATM, zones, u, samples=50, seed=8)
    assert np.array_equal(whole.flows_m3min, cut.flows_m3min)
    assert 0.0 < cut.zones[0].probability_meeting < 1.0


def test_a_bad_scenario_is_located_in_the_whole_list_behind_a_bar():
    ok = sc.core.MineScenario()
    bad = sc.core.MineScenario()
    bad.fans_off = ["nada"]
    with pytest.raises(ValueError) as exc:
        sc.solve_scenarios(two_levels(), ATM, [ok] * 45 + [bad], progress=True)
    assert exc.value.path == "scenarios[45].fans_off[0]"
