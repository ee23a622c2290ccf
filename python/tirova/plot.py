"""PNG figures of the results, drawn with matplotlib (``pip install 'tirova[plot]'``).

Figures are built on ``matplotlib.figure.Figure`` objects, without pyplot, so
that plotting touches no global state and needs no display.
"""

from __future__ import annotations

import math
from pathlib import Path
from typing import Any

from tirova.progress import bar as progress_bar

__all__ = ["PlotUnavailable", "require_matplotlib", "plot_fan", "plot_coverage", "plot_network",
           "plot_demand", "plot_duct", "plot_requirement", "plot_mine_plan", "plot_mine_section"]

_DPI = 120


class PlotUnavailable(RuntimeError):
    """matplotlib is not installed."""


def require_matplotlib() -> None:
    """Raise PlotUnavailable unless matplotlib can be imported."""
    try:
        import matplotlib.figure  # noqa: F401
    except ImportError:  # pragma: no cover - exercised only without matplotlib
        raise PlotUnavailable(
            "--plot needs matplotlib: install it with pip install 'tirova[plot]'") from None


def _figure(width: float = 8.0, height: float = 5.0):
    require_matplotlib()
    from matplotlib.figure import Figure
    return Figure(figsize=(width, height), dpi=_DPI, layout="constrained")


def _save(fig, path: str | Path) -> Path:
    path = Path(path)
    fig.savefig(path, format="png")
    return path


# ---------------------------------------------------------------------------
# Fan curve, system curve, operating point, peak and stall zone
# ---------------------------------------------------------------------------

def plot_fan(run: Any, path: str | Path) -> Path:
    """The fan curve at site density with the system curve, the operating point,
    the peak and the stall zone. ``run`` is a ``tirova.runs.FanRun``."""
    r, curve = run.result, run.curve
    factor = r.density_factor
    qs = [p.q_m3min for p in curve.points]
    ps = [p.pressure_pa * factor for p in curve.points]
    q_first, q_last = qs[0], qs[-1]

    fig = _figure()
    ax = fig.add_subplot()
    ax.plot(qs, [p.pressure_pa for p in curve.points], color="0.6", lw=1, ls=":",
            marker=".", label=f"Catalogo ({curve.rated_density_kg_m3:g} kg/m3)")
    ax.plot(qs, ps, color="tab:blue", lw=2, marker="o", ms=4,
            label=f"Ventilador a densidad de sitio ({r.air_density_kg_m3:.3f} kg/m3)")

    q_max = q_last * 1.1
    grid = [q_max * i / 200 for i in range(201)]
    if run.r_system_ns2m8 is not None:
        resistance = run.r_system_ns2m8
        label = f"Sistema R = {resistance:.4g} Ns2/m8"
    elif r.q_m3min > 0:
        resistance = r.pressure_pa / (r.q_m3min / 60.0) ** 2
        label = f"Sistema equivalente de la red (R = {resistance:.4g} Ns2/m8)"
    else:
        resistance = None
        label = ""
    if resistance is not None and math.isfinite(resistance):
        sys_p = [resistance * (x / 60.0) ** 2 for x in grid]
        top = max(ps) * 1.6
        pts = [(x, y) for x, y in zip(grid, sys_p) if y <= top]
        ax.plot([x for x, _ in pts], [y for _, y in pts], color="tab:green", lw=1.5, label=label)

    # Stall zone: flows at or left of the peak, and the required margin beyond it.
    q_peak = r.q_peak_m3min
    if q_peak > q_first:
        ax.axvspan(0, q_peak, color="tab:red", alpha=0.08, label="Zona de stall (Q <= Q pico)")
    margin_q = q_peak * (1.0 + run.params.stall_margin)
    if run.params.stall_margin > 0:
        ax.axvline(margin_q, color="tab:red", ls="--", lw=1,
                   label=f"Margen de stall ({run.params.stall_margin:.0%})")
    ax.plot([q_peak], [r.pressure_peak_pa], marker="^", ms=9, color="tab:red", ls="none",
            label=f"Pico: {q_peak:.0f} m3/min, {r.pressure_peak_pa:.0f} Pa")
    if r.q_m3min > 0:
        ax.plot([r.q_m3min], [r.pressure_pa], marker="o", ms=10, mfc="gold", mec="black",
                ls="none", label=f"Operacion: {r.q_m3min:.0f} m3/min, {r.pressure_pa:.0f} Pa")

    ax.set_xlim(0, q_max)
    ax.set_ylim(0, max(max(ps), max(p.pressure_pa for p in curve.points)) * 1.3)
    ax.set_xlabel("Caudal Q [m3/min]")
    ax.set_ylabel("Presion total del ventilador [Pa]")
    ax.set_title(f"Ventilador {r.fan_id or ''}: punto de operacion".replace("  ", " "))
    ax.grid(True, alpha=0.3)
    ax.legend(loc="upper right", fontsize=8)
    return _save(fig, path)


# ---------------------------------------------------------------------------
# Coverage: required versus measured per zone
# ---------------------------------------------------------------------------

def plot_coverage(result: Any, path: str | Path) -> Path:
    """Required versus measured airflow per zone (MineCoverageResult), deficits marked."""
    zones = result.zones
    n = len(zones)
    fig = _figure(max(6.0, 1.6 * n + 3.0), 5.0)
    ax = fig.add_subplot()
    xs = list(range(n))
    w = 0.38
    req = [z.q_required_m3min for z in zones]
    meas = [z.q_measured_m3min for z in zones]
    ax.bar([x - w / 2 for x in xs], req, w, color="tab:gray", label="Requerido")
    colors = ["tab:green" if z.compliant else "tab:red" for z in zones]
    ax.bar([x + w / 2 for x in xs], meas, w, color=colors, label="Medido")
    top = max(req + meas + [1.0])
    for x, z in zip(xs, zones):
        if not z.compliant:
            ax.bar(x + w / 2, z.q_required_m3min - z.q_measured_m3min, w,
                   bottom=z.q_measured_m3min, fill=False, hatch="//", edgecolor="tab:red", lw=1)
            ax.annotate(f"deficit {z.deficit_m3min:.0f} m3/min", (x + w / 2, z.q_required_m3min),
                        xytext=(0, 6), textcoords="offset points", ha="center", color="tab:red",
                        fontsize=9, fontweight="bold")
        else:
            ax.annotate(f"{z.coverage_ratio:.0%}", (x + w / 2, z.q_measured_m3min),
                        xytext=(0, 4), textcoords="offset points", ha="center", fontsize=8)
    ax.set_xticks(xs, [z.zone_name for z in zones], rotation=15 if n > 3 else 0)
    ax.set_xlabel("Zona")
    ax.set_ylabel("Caudal [m3/min]")
    ax.set_ylim(0, top * 1.18)
    state = "CUMPLE" if result.compliant else "NO CUMPLE"
    ax.set_title(f"Cobertura por zona: medido {result.q_measured_total_m3min:.0f} / requerido "
                 f"{result.q_required_total_m3min:.0f} m3/min ({state})")
    from matplotlib.patches import Patch
    handles = [Patch(color="tab:gray", label="Requerido"),
               Patch(color="tab:green", label="Medido (cubre)"),
               Patch(color="tab:red", label="Medido (en deficit)"),
               Patch(fill=False, hatch="//", edgecolor="tab:red", label="Deficit")]
    ax.legend(handles=handles, loc="upper left", fontsize=8)
    ax.grid(True, axis="y", alpha=0.3)
    return _save(fig, path)


# ---------------------------------------------------------------------------
# Network: each branch's flow and direction
# ---------------------------------------------------------------------------

# Above these sizes a network is drawn as a schematic: straight branches in one
# collection, a direction mark per branch, nodes as coloured points, and text
# only on what stays legible (fixed-pressure nodes, fan branches, the largest flows).
_DETAIL_BRANCHES = 40
_DETAIL_NODES = 40
_MAX_LABELS = 30


def _roots(nodes: list[str], fixed: set[str]) -> list[int]:
    """The nodes a schematic hangs from: the fixed-pressure (surface or reference)
    nodes, else a node called "superficie" or "surface", else the first node."""
    roots = [i for i, name in enumerate(nodes) if name in fixed]
    if not roots:
        roots = [i for i, name in enumerate(nodes) if name.lower() in ("superficie", "surface")]
    return roots or [0]


def _layout(nodes: list[str], edges: list[tuple[int, int]], roots: list[int]):
    """Layered schematic layout in the unit square, as numpy arrays (x, y).

    Layer = graph distance (in branches, either direction) from the root nodes,
    drawn from the top (surface) down; nodes the roots cannot reach go one layer
    below the deepest. Within a layer nodes are ordered by the mean position of
    their neighbours (barycentre heuristic of Sugiyama, Tagawa and Toda, IEEE SMC
    11(2), 1981), a few vectorised sweeps: O(branches) per sweep, so thousands of
    branches lay out in a fraction of a second. Crossings are reduced, not minimised."""
    from collections import deque

    import numpy as np

    n = len(nodes)
    if n == 0:
        return np.zeros(0), np.zeros(0)
    src = np.fromiter((a for a, _b in edges), dtype=np.int64, count=len(edges))
    dst = np.fromiter((b for _a, b in edges), dtype=np.int64, count=len(edges))
    keep = src != dst
    src, dst = src[keep], dst[keep]
    adjacency: list[list[int]] = [[] for _ in range(n)]
    for a, b in zip(src.tolist(), dst.tolist()):
        adjacency[a].append(b)
        adjacency[b].append(a)

    layer = np.full(n, -1, dtype=np.int64)
    seen_order = np.zeros(n, dtype=np.float64)
    queue = deque(roots)
    layer[roots] = 0
    count = 0
    while queue:
        v = queue.popleft()
        seen_order[v] = count
        count += 1
        for w in adjacency[v]:
            if layer[w] < 0:
                layer[w] = layer[v] + 1
                queue.append(w)
    unreached = layer < 0
    if unreached.any():
        layer[unreached] = layer.max() + 1
        seen_order[unreached] = count + np.arange(int(unreached.sum()))
    depth = int(layer.max())

    both_src = np.concatenate([src, dst])
    both_dst = np.concatenate([dst, src])
    sizes = np.bincount(layer, minlength=depth + 1)
    starts = np.concatenate([[0], np.cumsum(sizes)[:-1]])

    def spread(key):
        # rank within each layer by key, then centre each layer on 0.5
        order = np.lexsort((key, layer))
        rank = np.empty(n, dtype=np.float64)
        rank[order] = np.arange(n) - starts[layer[order]]
        width = int(sizes.max())
        return 0.5 + (rank - (sizes[layer] - 1) / 2.0) / max(width, 1)

    x = spread(seen_order)
    degree = np.bincount(both_dst, minlength=n).astype(np.float64)
    for _ in range(8):
        total = np.bincount(both_dst, weights=x[both_src], minlength=n)
        barycentre = np.where(degree > 0, total / np.maximum(degree, 1.0), x)
        x = spread(barycentre + 1e-9 * x)  # ties keep the previous order
    y = 1.0 - layer / max(depth, 1) if depth > 0 else np.full(n, 0.5)
    return x, y


def plot_network(net: Any, path: str | Path, title: str | None = None,
                 fan_branch_id: str | None = None, progress: bool | None = None) -> Path:
    """The balanced network as a layered schematic: nodes by their distance (in
    branches) from the fixed-pressure nodes (the surface) downwards, each branch
    drawn in the direction of its flow, coloured and thickened by |Q|. ``net`` is
    a NetworkSolveResult (Hardy Cross) or a MineNetworkResult (Newton), whose
    nodes are also coloured by their gauge pressure (a second colour bar, in Pa);
    fixed-pressure nodes (surface, or the reference of a closed network) are
    drawn square. Small networks carry every label (branch id, |Q|, node
    pressure); large ones only those of fixed-pressure nodes, fans and the
    largest flows, so that what is written stays legible. ``progress`` shows the
    stages of a large figure (layout, drawing, writing); by default only for a
    network too large for the detailed drawing (see tirova.progress)."""
    require_matplotlib()
    if progress is None and len(net.branches) <= _DETAIL_BRANCHES:
        progress = False
    with progress_bar(4, "Figura de red", progress=progress, unit="etapa") as stages:
        return _plot_network(net, path, title, fan_branch_id, stages)


def _plot_network(net: Any, path: str | Path, title: str | None, fan_branch_id: str | None,
                  stages: Any) -> Path:
    import numpy as np
    from matplotlib import colormaps, colors as mcolors
    from matplotlib.cm import ScalarMappable

    branches = list(net.branches)
    nodes: list[str] = []
    index: dict[str, int] = {}
    for b in branches:
        for name in (b.from_node, b.to_node):
            if name not in index:
                index[name] = len(nodes)
                nodes.append(name)
    node_results = {n.node_id: n for n in getattr(net, "nodes", [])}
    newton = bool(node_results)
    fixed = {name for name, n in node_results.items() if n.fixed_pressure}
    edges = [(index[b.from_node], index[b.to_node]) for b in branches]
    stages.update()
    xs, ys = _layout(nodes, edges, _roots(nodes, fixed))
    stages.update()
    pos = list(zip(xs.tolist(), ys.tolist()))
    detailed = len(branches) <= _DETAIL_BRANCHES and len(nodes) <= _DETAIL_NODES

    fig = _figure(10.0, 8.0) if detailed else _figure(14.0, 10.0)
    ax = fig.add_subplot()
    q_abs = np.array([abs(b.q_m3min) for b in branches] + [1e-9])
    q_max = float(np.nanmax(q_abs)) if np.isfinite(q_abs).any() else 1.0
    norm = mcolors.Normalize(vmin=0.0, vmax=q_max)
    cmap = colormaps["viridis"]
    is_fan = [b.fan_pressure_pa > 0 or b.branch_id == fan_branch_id for b in branches]

    if newton:
        values = [n.pressure_pa for n in node_results.values()]
        lo, hi = min(values), max(values)
        if not (math.isfinite(lo) and math.isfinite(hi)):
            lo, hi = -1.0, 1.0
        if hi - lo < 1e-9:
            lo, hi = lo - 1.0, hi + 1.0
        p_norm = mcolors.Normalize(vmin=lo, vmax=hi)
        p_cmap = colormaps["coolwarm"]

    if detailed:
        _draw_detailed(ax, branches, nodes, index, pos, is_fan, node_results, norm, cmap, q_max,
                       p_norm if newton else None, p_cmap if newton else None)
        ax.set_xlim(-0.15, 1.15)
        ax.set_ylim(-0.15, 1.15)
    else:
        _draw_schematic(ax, branches, nodes, index, xs, ys, is_fan, node_results, norm, cmap, q_max,
                        p_norm if newton else None, p_cmap if newton else None)
        ax.set_xlim(-0.05, 1.05)
        ax.set_ylim(-0.05, 1.05)
    ax.set_xticks([])
    ax.set_yticks([])
    bar = fig.colorbar(ScalarMappable(norm=norm, cmap=cmap), ax=ax, shrink=0.7)
    bar.set_label("Caudal |Q| [m3/min]")
    state = "convergio" if net.converged else "NO convergio"
    size = "" if detailed else f"; {len(nodes)} nodos, {len(branches)} ramales"
    if newton:
        ax.set_xlabel("Flechas: sentido del flujo balanceado; grosor y color: caudal |Q| [m3/min]\n"
                      "Nodos: presion manometrica [Pa] (cuadrados: presion fija); niveles: "
                      "distancia en ramales desde la superficie")
        p_bar = fig.colorbar(ScalarMappable(norm=p_norm, cmap=p_cmap), ax=ax, shrink=0.7,
                             location="left")
        p_bar.set_label("Presion manometrica del nodo [Pa]")
        ax.set_title(title or f"Red balanceada (Newton, {state}, {net.iterations} iteraciones{size})")
    else:
        ax.set_xlabel("Flechas: sentido del flujo balanceado; grosor y color: caudal |Q| [m3/min]\n"
                      "Niveles: distancia en ramales desde la superficie")
        ax.set_title(title or f"Red balanceada (Hardy Cross, {state}, {net.iterations} pasadas{size})")
    stages.update()
    out = _save(fig, path)
    stages.update()
    return out


def _draw_detailed(ax, branches, nodes, index, pos, is_fan, node_results, norm, cmap, q_max,
                   p_norm, p_cmap) -> None:
    """Every branch an arrow with its id and |Q|; every node a box with its name
    (and gauge pressure for a Newton balance). Parallel branches bend apart."""
    from matplotlib.patches import FancyArrowPatch

    groups: dict[tuple[int, int], list[int]] = {}
    for i, b in enumerate(branches):
        a, c = index[b.from_node], index[b.to_node]
        groups.setdefault((min(a, c), max(a, c)), []).append(i)
    rad_of: dict[int, float] = {}
    for (lo, hi), members in groups.items():
        count = len(members)
        # A branch within one level that passes over other nodes of the level arcs above them.
        (x0, y0), (x1, y1) = pos[lo], pos[hi]
        over = y0 == y1 and any(y == y0 and min(x0, x1) < x < max(x0, x1) for x, y in pos)
        base = (0.4 if x0 < x1 else -0.4) if over else 0.0
        for k, i in enumerate(members):
            rad_of[i] = base + (0.0 if count == 1 else 0.35 * (k - (count - 1) / 2))

    for i, b in enumerate(branches):
        a, c = index[b.from_node], index[b.to_node]
        lo = min(a, c)
        start, end = (a, c) if b.q_m3min >= 0 else (c, a)
        rad = rad_of[i] if start == lo else -rad_of[i]
        p0, p1 = pos[start], pos[end]
        color = "tab:red" if is_fan[i] else cmap(norm(abs(b.q_m3min)))
        width = 1.0 + 4.0 * abs(b.q_m3min) / q_max
        ax.add_patch(FancyArrowPatch(p0, p1, arrowstyle="-|>", mutation_scale=18,
                                     connectionstyle=f"arc3,rad={rad}", color=color, lw=width,
                                     shrinkA=14, shrinkB=14, zorder=2))
        dx, dy = p1[0] - p0[0], p1[1] - p0[1]
        mx = (p0[0] + p1[0]) / 2 + 0.5 * rad * dy
        my = (p0[1] + p1[1]) / 2 - 0.5 * rad * dx
        label = f"{b.branch_id}\n{abs(b.q_m3min):.0f} m3/min"
        if is_fan[i]:
            label += f"\nventilador {b.fan_pressure_pa:.0f} Pa"
        ax.text(mx, my, label, ha="center", va="center", fontsize=7, zorder=4,
                bbox=dict(boxstyle="round,pad=0.2", fc="white", ec=color, alpha=0.9))

    for name, (x, y) in zip(nodes, pos):
        node = node_results.get(name)
        if node is None:
            ax.text(x, y, name, ha="center", va="center", fontsize=8, fontweight="bold", zorder=5,
                    bbox=dict(boxstyle="round,pad=0.3", fc="lightyellow", ec="black"))
            continue
        fixed = node.fixed_pressure
        ax.text(x, y, f"{name}\n{node.pressure_pa:.0f} Pa", ha="center", va="center", fontsize=8,
                fontweight="bold", zorder=5,
                bbox=dict(boxstyle="square,pad=0.35" if fixed else "round,pad=0.3",
                          fc=p_cmap(p_norm(node.pressure_pa)), ec="black",
                          lw=2.0 if fixed else 1.0))


def _draw_schematic(ax, branches, nodes, index, xs, ys, is_fan, node_results, norm, cmap, q_max,
                    p_norm, p_cmap) -> None:
    """A large network in a handful of artists: the branches as one line
    collection, the flow direction as one quiver at the branch midpoints, the
    nodes as one or two scatters, and a bounded number of labels."""
    import numpy as np
    from matplotlib.collections import LineCollection

    a = np.array([index[b.from_node] for b in branches], dtype=np.int64)
    c = np.array([index[b.to_node] for b in branches], dtype=np.int64)
    q = np.array([b.q_m3min for b in branches], dtype=np.float64)
    forward = q >= 0
    start = np.where(forward, a, c)
    end = np.where(forward, c, a)
    p0 = np.column_stack([xs[start], ys[start]])
    p1 = np.column_stack([xs[end], ys[end]])
    fan = np.array(is_fan, dtype=bool)
    q_abs = np.abs(q)
    colors = cmap(norm(q_abs))
    colors[fan] = (0.84, 0.15, 0.16, 1.0)  # tab:red
    thin = len(branches) > 1000
    widths = (0.2 if thin else 0.4) + 3.0 * np.nan_to_num(q_abs / q_max)
    # An (N, 2, 2) array of segments, which matplotlib accepts; its stubs name only sequences.
    segments: Any = np.stack([p0, p1], axis=1)
    ax.add_collection(LineCollection(segments, colors=colors, linewidths=widths, zorder=2))
    mid = (p0 + p1) / 2.0
    d = p1 - p0
    length = np.hypot(d[:, 0], d[:, 1])
    ok = length > 0
    unit = np.zeros_like(d)
    unit[ok] = d[ok] / length[ok, None]
    # The direction mark sits past the midpoint, where a label at the midpoint leaves it visible.
    mark = p0 + 0.7 * d
    # Black marks read best; beyond a thousand branches they would hide the network.
    marks = "black" if len(branches) <= 1000 else colors[ok]
    ax.quiver(mark[ok, 0], mark[ok, 1], unit[ok, 0], unit[ok, 1], color=marks, angles="xy",
              scale_units="width", scale=60.0, width=0.0015, headwidth=4.0, headlength=4.0,
              headaxislength=3.5, pivot="middle", zorder=3)

    fixed = np.zeros(len(nodes), dtype=bool)
    pressures = np.full(len(nodes), np.nan)
    for name, node in node_results.items():
        i = index.get(name)
        if i is not None:
            fixed[i] = node.fixed_pressure
            pressures[i] = node.pressure_pa
    size = 7.0 if len(nodes) > 500 else 20.0
    if p_norm is not None:
        ax.scatter(xs[~fixed], ys[~fixed], s=size, c=p_cmap(p_norm(pressures[~fixed])), lw=0,
                   zorder=4)
        ax.scatter(xs[fixed], ys[fixed], s=60.0, marker="s", c=p_cmap(p_norm(pressures[fixed])),
                   edgecolors="black", linewidths=1.5, zorder=5)
    else:
        ax.scatter(xs, ys, s=size, c="black", lw=0, zorder=4)

    # Labels: fixed-pressure nodes, fan branches, then the largest flows, up to
    # _MAX_LABELS; one that would overlap a label already placed is left out.
    placed: list[tuple[float, float]] = []

    def free(x: float, y: float) -> bool:
        if any(abs(x - u) < 0.09 and abs(y - v) < 0.025 for u, v in placed):
            return False
        placed.append((x, y))
        return True

    for i in np.flatnonzero(fixed).tolist():
        if len(placed) >= _MAX_LABELS // 3 or not free(xs[i], ys[i] + 0.02):
            continue
        ax.annotate(f"{nodes[i]}\n{pressures[i]:.0f} Pa", (xs[i], ys[i]), xytext=(0, 8),
                    textcoords="offset points", ha="center", fontsize=7, fontweight="bold", zorder=6)
    candidates = list(np.flatnonzero(fan).tolist())
    candidates += [i for i in np.argsort(-np.nan_to_num(q_abs)).tolist() if not fan[i]]
    for i in candidates:
        if len(placed) >= _MAX_LABELS:
            break
        if not free(*mid[i]):
            continue
        b = branches[i]
        text = f"{b.branch_id}: {abs(b.q_m3min):.0f} m3/min"
        if fan[i]:
            text += f", ventilador {b.fan_pressure_pa:.0f} Pa"
        ax.annotate(text, tuple(mid[i]), fontsize=6, ha="center", va="center", zorder=6,
                    bbox=dict(boxstyle="round,pad=0.15", fc="white", ec=colors[i], alpha=0.85))


# ---------------------------------------------------------------------------
# The mine in space: plan (x, y) and longitudinal section (distance, z)
# ---------------------------------------------------------------------------

def _space_arrays(network: Any, result: Any):
    """Per branch: the end coordinates (NaN when a node has none), |Q| and the
    flow sense; per node: coordinates and whether it is a surface node."""
    import numpy as np
    nodes = {n.node_id: n for n in network.nodes}

    def coord(name: str, axis: str) -> float:
        node = nodes.get(name)
        value = getattr(node, axis) if node is not None else None
        return float(value) if value is not None else math.nan

    branches = list(network.branches)
    results = list(result.branches)
    ends = np.array([[[coord(b.from_node, a) for a in ("x_m", "y_m", "z_m")],
                      [coord(b.to_node, a) for a in ("x_m", "y_m", "z_m")]] for b in branches],
                    dtype=np.float64).reshape(len(branches), 2, 3)
    q = np.array([r.q_m3min for r in results], dtype=np.float64)
    fans = {f.branch_id for f in network.fans}
    is_fan = np.array([b.fan_pressure_pa > 0 or b.branch_id in fans for b in branches], dtype=bool)
    is_regulator = np.array([b.regulator_r_ns2m8 > 0 for b in branches], dtype=bool)
    surface = [n for n in network.nodes if n.surface]
    surface_xyz = np.array([[coord(n.node_id, a) for a in ("x_m", "y_m", "z_m")] for n in surface],
                           dtype=np.float64).reshape(len(surface), 3)
    return branches, ends, q, is_fan, is_regulator, surface, surface_xyz


def _draw_space(ax, p0, p1, q, is_fan, is_regulator, q_max, norm, cmap) -> None:
    """Branches as one line collection coloured and widened by |Q|, the flow
    sense as one quiver, fans red, regulators marked at their midpoints."""
    import numpy as np
    from matplotlib.collections import LineCollection

    forward = q >= 0
    a = np.where(forward[:, None], p0, p1)
    b = np.where(forward[:, None], p1, p0)
    q_abs = np.abs(q)
    colors = cmap(norm(q_abs))
    many = len(q) > 1000
    widths = (0.3 if many else 0.6) + 4.0 * np.nan_to_num(q_abs / q_max)
    colors[is_fan] = (0.84, 0.15, 0.16, 1.0)
    segments: Any = np.stack([a, b], axis=1)
    ax.add_collection(LineCollection(segments, colors=colors, linewidths=widths, zorder=2))
    d = b - a
    length = np.hypot(d[:, 0], d[:, 1])
    ok = length > 0
    unit = np.zeros_like(d)
    unit[ok] = d[ok] / length[ok, None]
    mark = a + 0.6 * d
    ax.quiver(mark[ok, 0], mark[ok, 1], unit[ok, 0], unit[ok, 1],
              color="black" if not many else colors[ok], angles="xy", scale_units="width",
              scale=70.0 if not many else 110.0, width=0.0015, headwidth=4.0, headlength=4.0,
              headaxislength=3.5, pivot="middle", zorder=3)
    mid = (a + b) / 2.0
    if is_fan.any():
        ax.scatter(mid[is_fan, 0], mid[is_fan, 1], s=90.0, marker="P", c="tab:red",
                   edgecolors="black", linewidths=0.8, zorder=9, label="Ventilador")
    if is_regulator.any():
        ax.scatter(mid[is_regulator, 0], mid[is_regulator, 1], s=50.0, marker="X",
                   c="tab:orange", edgecolors="black", linewidths=0.6, zorder=6, label="Regulador")


def _space_figure(network: Any, result: Any, path: str | Path, section: bool) -> Path:
    require_matplotlib()
    import numpy as np
    from matplotlib import colormaps, colors as mcolors
    from matplotlib.cm import ScalarMappable

    branches, ends, q, is_fan, is_regulator, surface, surface_xyz = _space_arrays(network, result)
    if section:
        # Distance along the mine: the projection on the principal horizontal
        # direction of the nodes (a longitudinal section).
        xy = np.array([[n.x_m, n.y_m] for n in network.nodes
                       if n.x_m is not None and n.y_m is not None], dtype=np.float64)
        centre = xy.mean(axis=0) if len(xy) else np.zeros(2)
        axis = np.array([1.0, 0.0])
        if len(xy) >= 2:
            _u, _s, vt = np.linalg.svd(xy - centre, full_matrices=False)
            axis = vt[0] if vt[0][np.argmax(np.abs(vt[0]))] > 0 else -vt[0]

        def project(points):
            return np.column_stack([(points[..., :2] - centre) @ axis, points[..., 2]])
        p0, p1 = project(ends[:, 0, :]), project(ends[:, 1, :])
        s_xy = project(surface_xyz) if len(surface) else np.zeros((0, 2))
    else:
        p0, p1 = ends[:, 0, :2], ends[:, 1, :2]
        s_xy = surface_xyz[:, :2]
    drawn = np.isfinite(p0).all(axis=1) & np.isfinite(p1).all(axis=1)
    q_abs = np.abs(q)
    q_max = float(np.nanmax(q_abs[drawn])) if drawn.any() and np.isfinite(q_abs[drawn]).any() else 1.0
    q_max = q_max if q_max > 0 else 1.0
    # Square-root colour scale: the few shafts and raises that carry the whole
    # flow would otherwise leave every drift in the darkest colour.
    norm = mcolors.PowerNorm(gamma=0.5, vmin=0.0, vmax=q_max)
    cmap = colormaps["viridis"]
    fig = _figure(12.0, 8.0 if not section else 6.5)
    ax = fig.add_subplot()
    _draw_space(ax, p0[drawn], p1[drawn], q[drawn], is_fan[drawn], is_regulator[drawn], q_max,
                norm, cmap)
    shown = np.isfinite(s_xy).all(axis=1) if len(s_xy) else np.zeros(0, dtype=bool)
    if shown.any():
        ax.scatter(s_xy[shown, 0], s_xy[shown, 1], s=80.0, marker="^", c="white",
                   edgecolors="black", linewidths=1.5, zorder=7, label="Nodo de superficie")
        for k in np.flatnonzero(shown).tolist()[:_MAX_LABELS // 3]:
            ax.annotate(surface[k].node_id, tuple(s_xy[k]), xytext=(0, 8),
                        textcoords="offset points", ha="center", fontsize=7, fontweight="bold",
                        zorder=8)
    ax.autoscale_view()
    if not section:
        ax.set_aspect("equal", adjustable="datalim")
    bar = fig.colorbar(ScalarMappable(norm=norm, cmap=cmap), ax=ax, shrink=0.7)
    bar.set_label("Caudal |Q| [m3/min]")
    handles, _labels = ax.get_legend_handles_labels()
    if handles:
        ax.legend(loc="best", fontsize=8)
    state = "convergio" if result.converged else "NO convergio"
    missing = int((~drawn).sum())
    note = f"; {missing} ramales sin coordenadas no se dibujan" if missing else ""
    if section:
        ax.set_xlabel("Distancia a lo largo de la mina (eje principal en planta) [m]")
        ax.set_ylabel("Cota z [msnm]")
        loops = list(result.natural_loops)
        extra = ""
        if loops:
            top = max(loops, key=lambda lp: abs(lp.nvp_pa))
            extra = f"; mayor VN de malla {abs(top.nvp_pa):.0f} Pa"
        ax.set_title(f"Seccion longitudinal ({len(branches)} ramales, {state}{extra}{note})")
    else:
        ax.set_xlabel("x (este) [m]")
        ax.set_ylabel("y (norte) [m]")
        ax.set_title(f"Planta ({len(branches)} ramales, {state}{note})")
    ax.grid(True, lw=0.3, alpha=0.5)
    return _save(fig, path)


def plot_mine_plan(network: Any, result: Any, path: str | Path) -> Path:
    """The balanced mine network in plan (x east, y north): each branch from its
    nodes' coordinates, in the sense of its flow, coloured and widened by |Q|;
    fans (red, +), regulators (orange, x) and surface nodes (triangles) marked.
    ``network`` is the MineNetwork, ``result`` its MineNetworkResult. Branches
    with an end without coordinates are left out (said in the title). A few
    artists whatever the size, so thousands of branches draw in seconds."""
    return _space_figure(network, result, path, section=False)


def plot_mine_section(network: Any, result: Any, path: str | Path) -> Path:
    """The balanced mine network in longitudinal section: distance along the
    principal horizontal direction of the nodes against elevation z, drawn as
    :func:`plot_mine_plan` draws the plan; the title gives the largest natural
    ventilation pressure of a loop."""
    return _space_figure(network, result, path, section=True)


# ---------------------------------------------------------------------------
# Demand per factor and duct options
# ---------------------------------------------------------------------------

_FACTOR_BARS = [("Personal", "q_personnel_m3min"), ("Diesel", "q_diesel_m3min"),
                ("Voladura", "q_blasting_m3min"), ("Polvo", "q_dust_m3min"),
                ("Termico", "q_thermal_m3min")]


def plot_demand(zones: list[tuple[str, Any]], path: str | Path) -> Path:
    """Each zone's requirement per factor beside its total (with leakage)."""
    n = len(zones)
    fig = _figure(max(6.0, 2.2 * n + 3.0), 5.0)
    ax = fig.add_subplot()
    series = _FACTOR_BARS + [("Total (con fugas)", "q_total_m3min")]
    w = 0.8 / len(series)
    for k, (label, attr) in enumerate(series):
        xs = [i - 0.4 + w * (k + 0.5) for i in range(n)]
        ax.bar(xs, [getattr(d, attr) for _name, d in zones], w, label=label,
               color="black" if attr == "q_total_m3min" else None)
    ax.set_xticks(list(range(n)), [name for name, _d in zones])
    ax.set_xlabel("Zona")
    ax.set_ylabel("Caudal requerido [m3/min]")
    ax.set_title("Demanda de aire por factor")
    ax.legend(fontsize=8)
    ax.grid(True, axis="y", alpha=0.3)
    return _save(fig, path)


def plot_duct(result: Any, params: Any, path: str | Path) -> Path:
    """Pressure drop of each candidate diameter, the available pressure and the choice."""
    options = list(result.options)
    fig = _figure()
    ax = fig.add_subplot()
    ds = [o.diameter_m for o in options]
    dps = [o.pressure_drop_pa for o in options]
    ax.semilogy(ds, dps, color="tab:blue", marker="o", label="Caida de presion del ducto")
    for o in options:
        if o.rejection_reason:
            ax.plot([o.diameter_m], [o.pressure_drop_pa], marker="x", color="tab:red", ms=9,
                    ls="none")
    if params.available_pressure_pa > 0:
        ax.axhline(params.available_pressure_pa, color="tab:orange", ls="--",
                   label=f"Presion disponible {params.available_pressure_pa:.0f} Pa")
    if result.feasible:
        chosen = [o for o in options if o.diameter_m == result.selected_diameter_m]
        if chosen:
            ax.plot([chosen[0].diameter_m], [chosen[0].pressure_drop_pa], marker="o", ms=12,
                    mfc="gold", mec="black", ls="none",
                    label=f"Seleccionado: {result.selected_diameter_m:.2f} m")
    ax.plot([], [], marker="x", color="tab:red", ls="none", label="Descartado")
    ax.set_xlabel("Diametro del ducto [m]")
    ax.set_ylabel("Caida de presion [Pa] (escala log)")
    ax.set_title(f"Dimensionamiento de ducto para {params.q_m3min:.0f} m3/min, "
                 f"{params.length_m:.0f} m")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8)
    return _save(fig, path)


# ---------------------------------------------------------------------------
# The regulation's own requirement of the mine, term by term
# ---------------------------------------------------------------------------

# Terms that add up to QT1 (drawn as parts), the sums, and the explosives flow.
_PART_TERMS = ("QTr", "QMa", "QTe", "QEq")


def plot_requirement(result: Any, path: str | Path) -> Path:
    """One bar per term of the annex's calculation, in its order, with the
    requirement of the mine as a line; the term that sets it is outlined."""
    terms = list(result.terms)
    fig = _figure(max(6.0, 1.0 * len(terms) + 3.0), 5.0)
    ax = fig.add_subplot()
    xs = list(range(len(terms)))
    colors = ["tab:blue" if t.symbol in _PART_TERMS else
              "tab:orange" if t.symbol == "QFu" else
              "tab:purple" if t.symbol == "QEx" else "0.35" for t in terms]
    edges = ["black" if t.symbol == result.governing_term else "none" for t in terms]
    bars = ax.bar(xs, [t.q_m3min for t in terms], 0.7, color=colors, edgecolor=edges, linewidth=2)
    for bar, t in zip(bars, terms):
        ax.annotate(f"{t.q_m3min:.0f}", (bar.get_x() + bar.get_width() / 2, bar.get_height()),
                    ha="center", va="bottom", fontsize=8, xytext=(0, 2), textcoords="offset points")
    ax.axhline(result.q_required_m3min, color="tab:red", ls="--",
               label=f"Caudal requerido ({result.governing_term}): "
                     f"{result.q_required_m3min:.0f} m3/min")
    ax.set_xticks(xs, [t.symbol for t in terms])
    ax.set_ylabel("Caudal [m3/min]")
    ax.set_title("Caudal requerido segun el Anexo 38 (DS 024-2016-EM, mod. DS 023-2017-EM)",
                 fontsize=10)
    ax.legend(fontsize=8)
    ax.grid(True, axis="y", alpha=0.3)
    return _save(fig, path)
