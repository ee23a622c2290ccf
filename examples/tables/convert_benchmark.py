"""Convert a network of the mine ventilation network benchmark into Tirova's tables.

    python examples/tables/convert_benchmark.py DATA/engineering_networks/A_hongshagang_1 OUT_DIR

Data: changtian0509/mine-ventilation-network-benchmark, CC BY 4.0; original mine data
from the research project of Jinzhang Jia (Liaoning Technical University).

The conversion (see docs/network-tables.md):
- topology.csv: edge_id -> branch_id, from -> from_node, to -> to_node,
  r_N_s2_m8 -> r_manual, adjust_r -> regulator_r_ns2m8.
- A fan edge (is_fan = 1) gets a fan on its branch whose catalogue samples
  h = a0 + a1 q + a2 q^2 (q in m3/s) every 0.01 m3/s while h >= 0, at the density
  of the site (sea level, 20 C), where the reference solvers use the curve as given.
- nodes: the nodes the reference holds at p = 0 are surface nodes; the exhaust nodes
  (those the reference drains) draw the total airflow Q of summary.csv; two exhausts
  at one pressure are joined into the first (network C: 1079 into 293).
"""
from __future__ import annotations

import csv
import sys
from pathlib import Path

import tirova as t

SITE_DENSITY = t.calculate_density_kg_m3(0.0, 20.0)  # the default AtmosphericParams


def _rows(path: Path) -> list[dict[str, str]]:
    with open(path, encoding="utf-8-sig", newline="") as f:
        return list(csv.DictReader(f))


def convert(folder: str | Path, out: str | Path) -> dict[str, Path]:
    folder, out = Path(folder), Path(out)
    out.mkdir(parents=True, exist_ok=True)
    topology = _rows(folder / "topology.csv")
    q_ref = {r["edge_id"]: float(r["q_m3_s"]) for r in _rows(folder / "solutions.csv")
             if r["method"] == "node"}
    p_ref = {r["node_id"]: float(r["p_Pa"]) for r in _rows(folder / "pressures.csv")
             if r["method"] == "node"}
    summary = _rows(folder.parent / "summary.csv")
    total_q = float(next(r for r in summary if folder.name.endswith(r["network"]))["Q_m3_s"])

    exchange: dict[str, float] = {}
    for e in topology:
        q = q_ref[e["edge_id"]]
        exchange[e["from"]] = exchange.get(e["from"], 0.0) - q
        exchange[e["to"]] = exchange.get(e["to"], 0.0) + q
    exhausts = [n for n, x in exchange.items() if p_ref[n] != 0.0 and x > 1e-3]
    joined = {n: exhausts[0] for n in exhausts[1:]}

    files = {"branches": out / "branches.csv", "nodes": out / "nodes.csv", "fans": out / "fans.csv"}
    with open(files["branches"], "w", encoding="utf-8", newline="") as f:
        w = csv.writer(f)
        w.writerow(["branch_id", "from_node", "to_node", "r_manual", "regulator_r_ns2m8"])
        for e in topology:
            w.writerow([e["edge_id"], joined.get(e["from"], e["from"]), joined.get(e["to"], e["to"]),
                        e["r_N_s2_m8"], e["adjust_r"]])
    with open(files["nodes"], "w", encoding="utf-8", newline="") as f:
        w = csv.writer(f)
        w.writerow(["node_id", "surface", "inflow_m3min"])
        for n in exchange:
            if p_ref[n] == 0.0:
                w.writerow([n, "true", ""])
        w.writerow([exhausts[0], "false", repr(-total_q * 60.0)])
    with open(files["fans"], "w", encoding="utf-8", newline="") as f:
        w = csv.writer(f)
        w.writerow(["fan_id", "branch_id", "curve.rated_density_kg_m3", "q_m3min", "pressure_pa"])
        for e in topology:
            if e["is_fan"] == "0":
                continue
            a0, a1, a2 = float(e["a0_Pa"]), float(e["a1_Pa_s_m3"]), float(e["a2_Pa_s2_m6"])
            k = 1
            while (h := a0 + a1 * (q := k * 0.01) + a2 * q * q) >= 0.0:
                w.writerow(["F" + e["edge_id"], e["edge_id"], repr(SITE_DENSITY), repr(q * 60.0),
                            repr(h)])
                k += 1
    return files


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__.splitlines()[2].strip())
    for path in convert(sys.argv[1], sys.argv[2]).values():
        print(path)
