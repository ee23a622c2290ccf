"""PNG figures of the results, drawn with matplotlib (``pip install 'tirova[plot]'``).

Figures are built on ``matplotlib.figure.Figure`` objects, without pyplot, so
that plotting touches no global state and needs no display.
"""

from __future__ import annotations

import math
from pathlib import Path
from typing import Any

__all__ = ["PlotUnavailable", "require_matplotlib", "plot_fan", "plot_coverage", "plot_network", "plot_demand",
           "plot_duct"]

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

def _layout(nodes: list[str], edges: list[tuple[int, int]]) -> list[tuple[float, float]]:
    """Deterministic force-directed layout (Fruchterman-Reingold), unit square."""
    n = len(nodes)
    if n == 1:
        return [(0.5, 0.5)]
    pos = [[math.cos(2 * math.pi * i / n), math.sin(2 * math.pi * i / n)] for i in range(n)]
    k = math.sqrt(4.0 / n)
    steps = 300
    for step in range(steps):
        disp = [[0.0, 0.0] for _ in range(n)]
        for i in range(n):
            for j in range(i + 1, n):
                dx = pos[i][0] - pos[j][0]
                dy = pos[i][1] - pos[j][1]
                d = max(math.hypot(dx, dy), 1e-3)
                f = k * k / d
                disp[i][0] += dx / d * f
                disp[i][1] += dy / d * f
                disp[j][0] -= dx / d * f
                disp[j][1] -= dy / d * f
        for a, b in edges:
            if a == b:
                continue
            dx = pos[a][0] - pos[b][0]
            dy = pos[a][1] - pos[b][1]
            d = max(math.hypot(dx, dy), 1e-3)
            f = d * d / k
            disp[a][0] -= dx / d * f
            disp[a][1] -= dy / d * f
            disp[b][0] += dx / d * f
            disp[b][1] += dy / d * f
        temp = 0.2 * (1.0 - step / steps) + 0.002
        for i in range(n):
            d = math.hypot(*disp[i])
            if d > 0:
                pos[i][0] += disp[i][0] / d * min(d, temp)
                pos[i][1] += disp[i][1] / d * min(d, temp)
    xs = [p[0] for p in pos]
    ys = [p[1] for p in pos]
    span = max(max(xs) - min(xs), max(ys) - min(ys), 1e-9)
    return [((x - min(xs)) / span, (y - min(ys)) / span) for x, y in zip(xs, ys)]


def plot_network(net: Any, path: str | Path, title: str | None = None,
                 fan_branch_id: str | None = None) -> Path:
    """The balanced network: each branch drawn in the direction of its flow,
    labelled with its id and |Q|, coloured by |Q|. ``net`` is a NetworkSolveResult
    (Hardy Cross) or a MineNetworkResult (Newton), whose nodes are also coloured
    by their gauge pressure (a second colour bar, in Pa) and labelled with it;
    fixed-pressure nodes (surface, or the reference of a closed network) are
    drawn square."""
    require_matplotlib()
    from matplotlib import colormaps, colors as mcolors
    from matplotlib.patches import FancyArrowPatch

    branches = list(net.branches)
    nodes: list[str] = []
    for b in branches:
        for name in (b.from_node, b.to_node):
            if name not in nodes:
                nodes.append(name)
    index = {name: i for i, name in enumerate(nodes)}
    pos = _layout(nodes, [(index[b.from_node], index[b.to_node]) for b in branches])

    fig = _figure(10.0, 8.0)
    ax = fig.add_subplot()
    q_abs = [abs(b.q_m3min) for b in branches]
    q_max = max(q_abs + [1e-9])
    norm = mcolors.Normalize(vmin=0.0, vmax=q_max)
    cmap = colormaps["viridis"]

    # Parallel branches between the same two nodes bend apart.
    groups: dict[tuple[int, int], list[int]] = {}
    for i, b in enumerate(branches):
        a, c = index[b.from_node], index[b.to_node]
        groups.setdefault((min(a, c), max(a, c)), []).append(i)
    rad_of: dict[int, float] = {}
    for (lo, _hi), members in groups.items():
        count = len(members)
        for k, i in enumerate(members):
            rad = 0.0 if count == 1 else 0.35 * (k - (count - 1) / 2)
            rad_of[i] = rad

    for i, b in enumerate(branches):
        a, c = index[b.from_node], index[b.to_node]
        lo = min(a, c)
        start, end = (a, c) if b.q_m3min >= 0 else (c, a)
        rad = rad_of[i] if start == lo else -rad_of[i]
        p0, p1 = pos[start], pos[end]
        is_fan = b.fan_pressure_pa > 0 or b.branch_id == fan_branch_id
        color = "tab:red" if is_fan else cmap(norm(abs(b.q_m3min)))
        width = 1.0 + 4.0 * abs(b.q_m3min) / q_max
        ax.add_patch(FancyArrowPatch(p0, p1, arrowstyle="-|>", mutation_scale=18,
                                     connectionstyle=f"arc3,rad={rad}", color=color, lw=width,
                                     shrinkA=14, shrinkB=14, zorder=2))
        dx, dy = p1[0] - p0[0], p1[1] - p0[1]
        mx = (p0[0] + p1[0]) / 2 + 0.5 * rad * dy
        my = (p0[1] + p1[1]) / 2 - 0.5 * rad * dx
        label = f"{b.branch_id}\n{abs(b.q_m3min):.0f} m3/min"
        if is_fan:
            label += f"\nventilador {b.fan_pressure_pa:.0f} Pa"
        ax.text(mx, my, label, ha="center", va="center", fontsize=7, zorder=4,
                bbox=dict(boxstyle="round,pad=0.2", fc="white", ec=color, alpha=0.9))

    node_results = {n.node_id: n for n in getattr(net, "nodes", [])}
    newton = bool(node_results)
    if newton:
        values = [n.pressure_pa for n in node_results.values()]
        lo, hi = min(values), max(values)
        if not (math.isfinite(lo) and math.isfinite(hi)):
            lo, hi = -1.0, 1.0
        if hi - lo < 1e-9:
            lo, hi = lo - 1.0, hi + 1.0
        p_norm = mcolors.Normalize(vmin=lo, vmax=hi)
        p_cmap = colormaps["coolwarm"]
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

    ax.set_xlim(-0.15, 1.15)
    ax.set_ylim(-0.15, 1.15)
    ax.set_aspect("equal")
    ax.set_xticks([])
    ax.set_yticks([])
    from matplotlib.cm import ScalarMappable
    bar = fig.colorbar(ScalarMappable(norm=norm, cmap=cmap), ax=ax, shrink=0.7)
    bar.set_label("Caudal |Q| [m3/min]")
    state = "convergio" if net.converged else "NO convergio"
    if newton:
        ax.set_xlabel("Flechas: sentido del flujo balanceado; grosor y color: caudal |Q| [m3/min]\n"
                      "Nodos: presion manometrica [Pa] (cuadrados: presion fija)")
        p_bar = fig.colorbar(ScalarMappable(norm=p_norm, cmap=p_cmap), ax=ax, shrink=0.7,
                             location="left")
        p_bar.set_label("Presion manometrica del nodo [Pa]")
        ax.set_title(title or f"Red balanceada (Newton, {state}, {net.iterations} iteraciones)")
    else:
        ax.set_xlabel("Flechas: sentido del flujo balanceado; grosor y color: caudal |Q| [m3/min]")
        ax.set_title(title or f"Red balanceada (Hardy Cross, {state}, {net.iterations} pasadas)")
    return _save(fig, path)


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
