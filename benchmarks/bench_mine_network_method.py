"""Measurement behind the choice of the Newton formulation: node pressures (global
gradient) or mesh flows (loop Newton), on the benchmark networks.

    .venv/bin/pip install scipy
    .venv/bin/python benchmarks/bench_mine_network_method.py

Each Newton iteration solves one sparse symmetric positive definite system:
- node form: A G^-1 A^T, one row per free node (the weighted node Laplacian);
- loop form: C G C^T, one row per mesh, with the meshes of the Hardy Cross topology
  (breadth-first spanning tree from the smallest node name, one mesh per chord).
Both are factorised by the same library (SuperLU, minimum degree on A^T + A, symmetric
pivoting) with the branch slopes of the balanced flows, so only the structure differs.
Data of networks A-C: mine ventilation network benchmark (changtian0509/mine-ventilation-
network-benchmark, CC BY 4.0; original data from the research project of Jinzhang Jia,
Liaoning Technical University).
"""
import collections
import time

import numpy as np
import scipy.sparse as sp
import scipy.sparse.linalg as spla
import tirova as t

import bench_mine_network_models as models


def meshes(branches):
    nodes = sorted({x.a for x in branches} | {x.b for x in branches})
    adj = collections.defaultdict(list)
    for i, x in enumerate(branches):
        adj[x.a].append(i)
        adj[x.b].append(i)
    seen = {nodes[0]}
    tree = set()
    queue = collections.deque([nodes[0]])
    parent = {nodes[0]: (None, None)}
    while queue:
        u = queue.popleft()
        for e in adj[u]:
            v = branches[e].b if branches[e].a == u else branches[e].a
            if v not in seen:
                seen.add(v)
                tree.add(e)
                parent[v] = (u, e)
                queue.append(v)
    depth = {}

    def dep(v):
        d = 0
        while parent[v][0] is not None:
            v = parent[v][0]
            d += 1
        return d

    rows = []
    for c, x in enumerate(branches):
        if c in tree:
            continue
        terms = {c: 1.0}
        f, to = x.a, x.b
        # Tree path between the chord's ends: climb from the deeper end.
        df = depth.setdefault(f, dep(f))
        dt = depth.setdefault(to, dep(to))
        while f != to:
            if df >= dt:
                p, e = parent[f]
                terms[e] = 1.0 if branches[e].a == p else -1.0  # traversed p -> f
                f, df = p, df - 1
            else:
                p, e = parent[to]
                terms[e] = 1.0 if branches[e].a == to else -1.0  # traversed to -> p
                to, dt = p, dt - 1
        rows.append(terms)
    return nodes, rows


def factor(matrix):
    t0 = time.perf_counter()
    lu = spla.splu(matrix.tocsc(), permc_spec="MMD_AT_PLUS_A", diag_pivot_thresh=0.0,
                   options={"SymmetricMode": True})
    return lu.L.nnz + lu.U.nnz, (time.perf_counter() - t0) * 1e3


def measure(name, branches):
    result = t.MineNetworkSolver.solve(models.mine_network(branches), t.AtmosphericParams())
    slope = np.array([2.0 * x.r * max(abs(b.q_m3s), 1e-3)
                      for x, b in zip(branches, result.branches)])
    nodes, loops = meshes(branches)
    free = [n for n in nodes if n != models.SURFACE]
    index = {n: k for k, n in enumerate(free)}
    rows, cols, vals = [], [], []
    for i, x in enumerate(branches):
        for n, s in ((x.a, -1.0), (x.b, 1.0)):
            if n in index:
                rows.append(index[n])
                cols.append(i)
                vals.append(s)
    a = sp.csr_matrix((vals, (rows, cols)), shape=(len(free), len(branches)))
    node_matrix = a @ sp.diags(1.0 / slope) @ a.T
    rows, cols, vals = [], [], []
    for k, terms in enumerate(loops):
        for i, s in terms.items():
            rows.append(k)
            cols.append(i)
            vals.append(s)
    c = sp.csr_matrix((vals, (rows, cols)), shape=(len(loops), len(branches)))
    loop_matrix = c @ sp.diags(slope) @ c.T
    node_fill, node_ms = factor(node_matrix)
    loop_fill, loop_ms = factor(loop_matrix)
    mean_len = sum(len(m) for m in loops) / len(loops)
    print(f"| {name} | {len(free)} | {len(loops)} | {mean_len:.1f} | {node_matrix.nnz} "
          f"| {loop_matrix.nnz} | {node_fill} | {loop_fill} | {node_ms:.2f} | {loop_ms:.2f} |",
          flush=True)


def main():
    print("| network | node rows | mesh rows | mean mesh length | nnz node matrix "
          "| nnz loop matrix | factor nnz node | factor nnz loop | factor ms node "
          "| factor ms loop |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for n in (10, 20, 30, 50, 70, 100):
        measure(f"grid {n}x{n}", models.grid(n))
    for name in ("A_hongshagang_1", "B_hongshagang_difficult", "C_data_mine"):
        measure(name, models.real_network(name))


if __name__ == "__main__":
    main()
