"""Contaminant transport on balances from the Newton solver: the analytic cases,
conservation of the gas, and hostile input."""
import copy
import math

import pytest
import tirova

ATM = tirova.AtmosphericParams()


def solve(data):
    net = tirova.from_dict(tirova.MineNetwork, data)
    balance = tirova.MineNetworkSolver.solve(net, ATM)
    assert balance.converged
    return net, balance


def q_of(balance, branch_id):
    return next(abs(b.q_m3s) for b in balance.branches if b.branch_id == branch_id)


def node(result, node_id):
    return next(n for n in result.nodes if n.node_id == node_id)


# A dead-end heading ventilated through a duct: 8 m3/s (2 x 1 Ns2/m8 at 128 Pa).
HEADING = {
    "branches": [
        {"branch_id": "ducto", "from_node": "S", "to_node": "F", "r_manual": 1.0,
         "fan_pressure_pa": 128.0},
        {"branch_id": "retorno", "from_node": "F", "to_node": "S", "r_manual": 1.0},
    ],
    "nodes": [{"node_id": "S", "surface": True}],
}


@pytest.mark.parametrize("output_step_s", [1.0, 10.0, 97.0])
def test_blast_in_well_mixed_heading_clears_in_v_over_q_ln(output_step_s):
    net, balance = solve(HEADING)
    q = q_of(balance, "ducto")
    assert q == pytest.approx(8.0, rel=1e-9)
    blasting = tirova.BlastingParams()
    blasting.explosive_kg, blasting.dilution_time_min = 125.0, 30.0  # ANFO: 5 m3 of CO
    blasting.face_area_m2, blasting.face_length_m = 20.0, 125.0      # 2500 m3
    model = tirova.TransportModel()
    blast = tirova.BlastRelease()
    blast.blast_id, blast.node_id, blast.blasting_params = "v1", "F", blasting
    model.blasts = [blast]
    params = tirova.TransportParams()
    params.duration_s, params.output_step_s = 2400.0, output_step_s
    r = tirova.TransportSolver.transient(net, balance, model, ATM, params)
    face = node(r, "F")
    assert face.peak_ppm == pytest.approx(2000.0, rel=1e-12)
    assert face.reentry_s == pytest.approx(2500.0 / q * math.log(2000.0 / 25.0), rel=1e-10)
    assert face.reentry_s == pytest.approx(1369.4, abs=0.05)
    assert r.limit_ppm == 25.0 and "Anexo 15" in r.limit_ref
    assert r.mass_balance_closed and r.released_m3 == pytest.approx(5.0)
    assert r.series[0].node_id == "F"
    assert len(r.times_s) == len(r.series[0].concentration_ppm)


def series_path():
    airways = [("s-a", "S", "A", 12.0, 40.0), ("a-b", "A", "B", 10.5, 313.0),
               ("b-c", "B", "C", 8.25, 171.0), ("c-s", "C", "S", 14.0, 95.0)]
    branches = [{"branch_id": b, "from_node": f, "to_node": t,
                 "airway": {"airway_id": b, "length_m": length, "perimeter_m": 14.0, "area_m2": area,
                            "lining": "Shotcrete"}}
                for b, f, t, area, length in airways]
    branches[0]["fan_pressure_pa"] = 300.0
    return solve({"branches": branches, "nodes": [{"node_id": "S", "surface": True}]}), airways


def test_series_path_arrival_is_sum_of_area_length_over_q():
    (net, balance), airways = series_path()
    q = q_of(balance, "s-a")
    model = tirova.from_dict(tirova.TransportModel, {
        "sources": [{"source_id": "lhd", "node_id": "A", "gas_m3s": 0.001, "start_s": 20.0}]})
    params = tirova.TransportParams()
    params.duration_s, params.output_step_s = 900.0, 7.0
    r = tirova.TransportSolver.transient(net, balance, model, ATM, params)
    expected = 20.0
    for _branch, _from, to, area, length in airways[1:]:
        expected += area * length / q
        assert node(r, to).first_arrival_s == pytest.approx(expected, rel=1e-12), to
    steady = tirova.TransportSolver.steady(net, balance, model, ATM, params)
    age = sum(area * length for *_ids, area, length in airways[:3]) / q
    assert node(steady, "C").air_age_s == pytest.approx(age, rel=1e-12)
    assert node(steady, "S").concentration_ppm == pytest.approx(1000.0 / q, rel=1e-12)
    assert node(r, "S").peak_ppm == pytest.approx(1000.0 / q, rel=1e-9)


def booster_loop(booster_pa):
    """Fresh air S -> A -> B -> S; a booster in A -> B sends part of it back
    through the cross-cut B -> A."""
    return solve({
        "branches": [
            {"branch_id": "toma", "from_node": "S", "to_node": "A", "r_manual": 0.05,
             "fan_pressure_pa": 400.0},
            {"branch_id": "lazo", "from_node": "A", "to_node": "B", "r_manual": 0.02,
             "fan_pressure_pa": booster_pa},
            {"branch_id": "recirc", "from_node": "B", "to_node": "A", "r_manual": 0.03},
            {"branch_id": "retorno", "from_node": "B", "to_node": "S", "r_manual": 0.05},
        ],
        "nodes": [{"node_id": "S", "surface": True}],
    })


@pytest.mark.parametrize("booster_pa", [150.0, 400.0, 1200.0])
def test_booster_loop_source_gives_g_over_fresh_flow(booster_pa):
    net, balance = booster_loop(booster_pa)
    fresh = q_of(balance, "toma")
    assert next(b.q_m3s for b in balance.branches if b.branch_id == "recirc") > 0.0
    model = tirova.from_dict(tirova.TransportModel, {
        "sources": [{"source_id": "g", "node_id": "B", "gas_m3s": 0.004}],
        "volumes": [{"branch_id": b, "volume_m3": v}
                    for b, v in [("toma", 900.0), ("lazo", 2000.0), ("recirc", 1500.0),
                                 ("retorno", 700.0)]]})
    steady = tirova.TransportSolver.steady(net, balance, model)
    # The air leaving B (back into the loop and out) and the exhaust: G / Q_f.
    for n in ("B", "S"):
        assert node(steady, n).concentration_ppm == pytest.approx(4000.0 / fresh, rel=1e-9), n
    for b in steady.branches[2:]:
        assert b.concentration_ppm == pytest.approx(4000.0 / fresh, rel=1e-9), b.branch_id
    assert steady.mass_balance_closed and steady.share_residual < 1e-12
    params = tirova.TransportParams()
    params.duration_s, params.output_step_s = 40000.0, 60.0
    transient = tirova.TransportSolver.transient(net, balance, model, ATM, params)
    assert transient.mass_balance_closed, transient.mass_balance_residual_m3
    assert node(transient, "S").peak_ppm == pytest.approx(4000.0 / fresh, rel=1e-6)


def test_records_of_the_caller_are_not_modified():
    net, balance = booster_loop(400.0)
    model = tirova.from_dict(tirova.TransportModel, {
        "sources": [{"source_id": "g", "branch_id": "lazo", "gas_m3s": 0.004}],
        "volumes": [{"branch_id": "recirc", "volume_m3": 1500.0}]})
    before = [copy.deepcopy(x) for x in (net, balance, model)]
    tirova.TransportSolver.steady(net, balance, model)
    tirova.TransportSolver.transient(net, balance, model)
    for old, new in zip(before, (net, balance, model)):
        assert tirova.records_equal(old, new)


def _source(**fields):
    return lambda m: setattr(m, "sources", [tirova.from_dict(tirova.ContaminantSource, fields)])


HOSTILE = [
    ("negative rate", _source(source_id="g", node_id="A", gas_m3s=-1.0), {},
     "model.sources[0].gas_m3s", "no puede ser negativo"),
    ("NaN rate", _source(source_id="g", node_id="A", gas_m3s=math.nan), {},
     "model.sources[0].gas_m3s", ""),
    ("infinite mass rate", _source(source_id="g", node_id="A", mass_kg_s=math.inf,
                                   gas_density_kg_m3=1.0), {},
     "model.sources[0].mass_kg_s", ""),
    ("mass without density", _source(source_id="g", node_id="A", mass_kg_s=1.0), {},
     "model.sources[0].gas_density_kg_m3", ""),
    ("unknown node", _source(source_id="g", node_id="X", gas_m3s=1.0), {},
     "model.sources[0].node_id", "'X' no existe"),
    ("surface node", _source(source_id="g", node_id="S", gas_m3s=1.0), {},
     "model.sources[0].node_id", "superficie"),
    ("node and branch", _source(source_id="g", node_id="A", branch_id="lazo", gas_m3s=1.0), {},
     "model.sources[0].node_id", "exactamente uno"),
    ("zero-flow branch", _source(source_id="g", branch_id="muerto", gas_m3s=1.0), {},
     "model.sources[0].branch_id", "no lleva caudal"),
    ("stagnant node", _source(source_id="g", node_id="D", gas_m3s=1.0), {},
     "model.sources[0].node_id", "no tiene caudal"),
    ("negative volume", lambda m: setattr(m, "volumes", [
        tirova.from_dict(tirova.BranchVolume, {"branch_id": "lazo", "volume_m3": -1.0})]), {},
     "model.volumes[0].volume_m3", ""),
    ("duplicate volume", lambda m: setattr(m, "volumes", [
        tirova.from_dict(tirova.BranchVolume, {"branch_id": "lazo", "volume_m3": 1.0})] * 2), {},
     "model.volumes[1].branch_id", "dos veces"),
    ("blast without charge", lambda m: setattr(m, "blasts", [tirova.from_dict(
        tirova.BlastRelease, {"blast_id": "v", "node_id": "A", "blasting_params": {
            "explosive_kg": 0.0, "dilution_time_min": 30.0, "face_area_m2": 9.0,
            "face_length_m": 40.0}})]), {},
     "model.blasts[0].blasting_params.explosive_kg", ""),
    ("unknown monitor", lambda m: setattr(m, "monitor_nodes", ["A", "Z"]), {},
     "model.monitor_nodes[1]", "'Z' no existe"),
    ("oxygen", lambda m: setattr(m, "gas", tirova.GasType.O2), {}, "model.gas", "oxigeno"),
    ("time step 0", lambda m: None, {"output_step_s": 0.0}, "params.output_step_s", ""),
    ("NaN duration", lambda m: None, {"duration_s": math.nan}, "params.duration_s", ""),
    ("huge run", lambda m: None, {"duration_s": 1e12}, "params.output_step_s", "demasiado"),
    ("thirty years", lambda m: None, {"duration_s": 1e9}, "params.output_step_s", "demasiado"),
]


@pytest.mark.parametrize("label, change, params_change, path, fragment", HOSTILE,
                         ids=[h[0] for h in HOSTILE])
def test_hostile_input_is_a_domain_error(label, change, params_change, path, fragment):
    net = tirova.from_dict(tirova.MineNetwork, {
        "branches": [
            {"branch_id": "toma", "from_node": "S", "to_node": "A", "r_manual": 0.05,
             "fan_pressure_pa": 500.0},
            {"branch_id": "lazo", "from_node": "A", "to_node": "B", "r_manual": 0.02},
            {"branch_id": "retorno", "from_node": "B", "to_node": "S", "r_manual": 0.05},
            {"branch_id": "muerto", "from_node": "B", "to_node": "D", "r_manual": 0.05},
        ],
        "nodes": [{"node_id": "S", "surface": True}]})
    balance = tirova.MineNetworkSolver.solve(net, ATM)
    assert balance.converged
    model = tirova.TransportModel()
    change(model)
    params = tirova.TransportParams()
    for key, value in params_change.items():
        setattr(params, key, value)
    with pytest.raises(ValueError) as exc:
        tirova.TransportSolver.transient(net, balance, model, ATM, params)
    assert str(exc.value).startswith("Error de dominio [Tirova]: ")
    assert fragment in str(exc.value)
    assert exc.value.path == path


@pytest.mark.parametrize("q_m3min, volume_m3", [(6e-7, 1e5), (6.0, 1e19)])
def test_nearly_still_or_immense_branch_holds_its_air(q_m3min, volume_m3):
    # A step passes Q dt = 1e-7 m3 through 1e5 m3 of airway (or 1 m3 through 1e19):
    # far below the round-off of the branch's own volume. The gas that enters it stays
    # there for the whole run, and the balance of the gas still closes.
    data = copy.deepcopy(HEADING)
    data["branches"].append({"branch_id": "lento", "from_node": "F", "to_node": "S",
                             "r_manual": 1.0, "fixed_q_m3min": q_m3min})
    net, balance = solve(data)
    model = tirova.TransportModel()
    volume = tirova.BranchVolume()
    volume.branch_id, volume.volume_m3 = "lento", volume_m3
    source = tirova.ContaminantSource()
    source.source_id, source.node_id, source.gas_m3s = "gas", "F", 0.01
    model.volumes, model.sources = [volume], [source]
    params = tirova.TransportParams()
    params.duration_s, params.output_step_s = 3600.0, 10.0
    r = tirova.TransportSolver.transient(net, balance, model, ATM, params)
    assert r.mass_balance_closed


def test_unconverged_balance_is_refused():
    # A single heading balances in one iteration; the booster loop does not.
    net, _ = booster_loop(150.0)
    params = tirova.MineNetworkSolverParams()
    params.max_iterations = 1
    balance = tirova.MineNetworkSolver.solve(net, ATM, params)
    assert not balance.converged
    for calc in (tirova.TransportSolver.steady, tirova.TransportSolver.transient):
        with pytest.raises(ValueError, match="no convergio") as exc:
            calc(net, balance, tirova.TransportModel())
        assert exc.value.path == "balance.converged"


def test_balance_of_another_network_is_refused():
    net, balance = solve(HEADING)
    other, _ = booster_loop(150.0)
    with pytest.raises(ValueError, match="no corresponde a la red"):
        tirova.TransportSolver.steady(other, balance, tirova.TransportModel())


def test_recirculation_loop_without_volume_is_refused_in_transient_only():
    net, balance = booster_loop(400.0)
    model = tirova.from_dict(tirova.TransportModel, {
        "sources": [{"source_id": "g", "node_id": "B", "gas_m3s": 0.004}]})
    assert tirova.TransportSolver.steady(net, balance, model).mass_balance_closed
    with pytest.raises(ValueError, match="recirculacion y no tiene volumen") as exc:
        tirova.TransportSolver.transient(net, balance, model)
    assert exc.value.path == "model.volumes"


def test_blast_gas_follows_the_blasting_yields():
    blasting = tirova.BlastingParams()
    blasting.explosive_kg, blasting.dilution_time_min = 200.0, 30.0
    blasting.face_area_m2, blasting.face_length_m = 16.0, 50.0
    blasting.explosive_type = tirova.ExplosiveType.Emulsion
    assert tirova.TransportSolver.blast_gas_m3(blasting, tirova.GasType.CO) == pytest.approx(
        200.0 * tirova.constants.EMULSION_CO_L_PER_KG / 1000.0)
    assert tirova.TransportSolver.blast_gas_m3(blasting, tirova.GasType.NO2) == pytest.approx(
        200.0 * tirova.constants.EMULSION_NOX_L_PER_KG / 1000.0)
    with pytest.raises(ValueError, match="solo libera CO y NOx"):
        tirova.TransportSolver.blast_gas_m3(blasting, tirova.GasType.CH4)


def test_diesel_source_is_the_fleet_emission_at_site_density():
    atm = tirova.AtmosphericParams()
    atm.altitude_masl, atm.dry_bulb_temp_c = 4200.0, 12.0
    machine = tirova.DieselEquipment()
    machine.name, machine.horsepower, machine.utilization = "LHD", 250.0, 0.75
    fleet = tirova.DieselFleet()
    fleet.add_equipment(machine)
    inp = tirova.VentilationInput()
    inp.atmospheric, inp.diesel_fleet, inp.simultaneity_factor = atm, fleet, 0.9
    demand = tirova.VentilationGovernor(tirova.RegulatoryConfig.peru()).calculate_total_demand(inp)
    source = tirova.TransportSolver.diesel_source(fleet, "A", tirova.GasType.CO, atm, 0.9)
    assert source.node_id == "A"
    assert source.mass_kg_s == pytest.approx(demand.diesel.co_emission_total_g_min / 60000.0)
    # Ideal gas at the site: p M / (R T).
    rho = tirova.calculate_pressure_kpa(4200.0) * 1000.0 * 0.02801 / (8.314462618 * 285.15)
    assert source.gas_density_kg_m3 == pytest.approx(rho, rel=1e-12)
    with pytest.raises(ValueError, match="solo como CO o NOx"):
        tirova.TransportSolver.diesel_source(fleet, "A", tirova.GasType.SO2, atm)
    # As a source: its volume rate over the node's flow.
    net, balance = solve(HEADING)
    source.node_id = "F"
    model = tirova.TransportModel()
    model.sources = [source]
    steady = tirova.TransportSolver.steady(net, balance, model, atm)
    q = q_of(balance, "ducto")
    assert node(steady, "F").concentration_ppm == pytest.approx(
        source.mass_kg_s / rho / q * 1e6, rel=1e-9)


def test_transient_settles_on_the_steady_state_of_a_recirculating_grid():
    """Two independent methods: the Lagrangian run, long enough, reaches the sparse
    solve at every node of a 4 x 4 grid whose booster recirculates air."""
    branches = [{"branch_id": "in", "from_node": "S", "to_node": "n0_0", "r_manual": 0.01,
                 "fan_pressure_pa": 800.0},
                {"branch_id": "out", "from_node": "n3_3", "to_node": "S", "r_manual": 0.01}]
    for i in range(4):
        for j in range(4):
            for di, dj, tag in ((0, 1, "h"), (1, 0, "v")):
                if i + di < 4 and j + dj < 4:
                    branches.append({"branch_id": f"{tag}{i}{j}", "from_node": f"n{i}_{j}",
                                     "to_node": f"n{i + di}_{j + dj}",
                                     "r_manual": 0.02 + 0.01 * ((3 * i + 5 * j) % 4)})
    branches[5]["fan_pressure_pa"] = 900.0  # a booster inside the grid
    net, balance = solve({"branches": branches, "nodes": [{"node_id": "S", "surface": True}]})
    model = tirova.from_dict(tirova.TransportModel, {
        "sources": [{"source_id": "a", "node_id": "n1_2", "gas_m3s": 0.003},
                    {"source_id": "b", "branch_id": "v21", "gas_m3s": 0.002}],
        "volumes": [{"branch_id": b["branch_id"], "volume_m3": 600.0 + 37.0 * k}
                    for k, b in enumerate(branches)],
        "monitor_nodes": [n.node_id for n in balance.nodes]})
    steady = tirova.TransportSolver.steady(net, balance, model)
    assert any(b.q_m3s < 0 for b in balance.branches)  # air runs against some branches
    params = tirova.TransportParams()
    params.duration_s, params.output_step_s = 6 * 3600.0, 20.0
    run = tirova.TransportSolver.transient(net, balance, model, ATM, params)
    assert run.mass_balance_closed
    final = {s.node_id: s.concentration_ppm[-1] for s in run.series}
    for n in steady.nodes:
        assert final[n.node_id] == pytest.approx(n.concentration_ppm, rel=1e-9, abs=1e-9), n.node_id
