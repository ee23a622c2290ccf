"""--plot of a network with coordinates: plan and section instead of the schematic."""

from test_plots import EXAMPLES, assert_figure, python, tirova


def test_network_with_coordinates_draws_plan_and_section(tmp_path):
    proc = tirova("network", str(EXAMPLES / "andean_mine.toml"), "--plot", str(tmp_path))
    assert sorted(p.name for p in tmp_path.iterdir()) == ["network_plan.png", "network_section.png"]
    for name in ("network_plan.png", "network_section.png"):
        assert_figure(tmp_path / name)
        assert f"figure written: {tmp_path / name}" in proc.stderr


def test_branches_with_an_end_without_coordinates_are_left_out(tmp_path):
    out = python(f"""
        import tirova
        from tirova.plot import plot_mine_plan, plot_mine_section
        from tirova.tables import read_tables
        base = {str(EXAMPLES / "tables" / "andean")!r}
        net = read_tables(base + "/branches.csv", base + "/nodes.csv", base + "/fans.csv").network
        atm = tirova.AtmosphericParams()
        atm.altitude_masl = 4300.0
        result = tirova.MineNetworkSolver.solve(net, atm)
        nodes = net.nodes
        nodes[-1].x_m = None  # Q3: its three branches cannot be drawn in plan
        net.nodes = nodes
        plot_mine_plan(net, result, {str(tmp_path / "plan.png")!r})
        plot_mine_section(net, result, {str(tmp_path / "section.png")!r})
        print("ok")
    """)
    assert out.strip() == "ok"
    assert_figure(tmp_path / "plan.png")
    assert_figure(tmp_path / "section.png")
