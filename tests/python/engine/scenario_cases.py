"""Samples of the scenario records, on the mine of the pickling tests."""
import tirova


def scenario_samples(atm):
    from test_pickle import MINE_NETWORK

    net = tirova.from_dict(tirova.MineNetwork, MINE_NETWORK)
    s = tirova.MineScenario()
    s.name = "rampa cerrada"
    s.r_multipliers = [1.1, 0.9, 1.2, 1.0, 0.8, 1.3]
    s.blocked_branches = ["rampa"]
    s.opened_branches = ["nivel-b"]
    s.fan_speed_ids, s.fan_speed_ratios = ["VP-1"], [0.9]
    s.fixed_q_branches, s.fixed_q_m3min = ["nivel-a"], [700.0]
    s.inflow_nodes, s.inflow_m3min = ["J3"], [-50.0]
    batch = tirova.MineBatchParams()
    batch.threads = 2
    off = tirova.MineScenario()
    off.name, off.fans_off, off.blocked_branches = "sin ventilador", ["VP-1"], ["rampa"]
    [result, _] = tirova.MineScenarioSolver.solve_batch(net, atm, [s, off], batch=batch)
    assert result.solved and result.removed_branches == ["rampa"]
    result.warnings  # noqa: B018 - read once: a list of copies
    return {"MineScenario": s, "MineBatchParams": batch, "MineScenarioResult": result}
