"""Figure of the fan energy of a mine network: where the air power goes, and the fan
curves with their efficiency and operating points (``tirova network --plot``)."""

from __future__ import annotations

from pathlib import Path
from typing import Any

from tirova.plot import _figure, _save

__all__ = ["plot_energy", "power_flows"]

# Branches drawn one by one in the loss bar; the rest share one segment.
_LOSS_BRANCHES = 6


def power_flows(audit: Any) -> tuple[list[tuple[str, float]], list[tuple[str, float]]]:
    """The segments of the two bars, in kW: what puts air power in, what takes it out.

    A term that works against the flow (a natural pressure opposing it, a node that
    carries power out) is drawn on the other bar as a positive segment, so both bars
    have the length of the energy identity's two sides."""
    put_in: list[tuple[str, float]] = []
    taken: list[tuple[str, float]] = []

    def add(label: str, kw: float) -> None:
        if kw > 0.0:
            put_in.append((label, kw))
        elif kw < 0.0:
            taken.append((label + " (en contra)", -kw))

    for fan in audit.fans:
        add(f"Ventilador {fan.fan_id}", fan.air_power_kw)
    add("Ventiladores de presion fija", audit.fixed_fans_kw)
    add("Ventilacion natural", audit.nvp_kw)
    add("Nodos de intercambio", audit.nodes_kw)
    add("Refuerzos requeridos", audit.boosters_kw)
    losses = sorted(((b.friction_kw + b.regulator_kw, b.branch_id) for b in audit.branches),
                    reverse=True)
    for kw, branch_id in losses[:_LOSS_BRANCHES]:
        if kw > 0.0:
            taken.append((f"Ramal {branch_id}", kw))
    rest = sum(kw for kw, _ in losses[_LOSS_BRANCHES:])
    if rest > 0.0:
        taken.append((f"Otros {len(losses) - _LOSS_BRANCHES} ramales", rest))
    if audit.required_regulators_kw > 0.0:
        taken.append(("Reguladores requeridos", audit.required_regulators_kw))
    return put_in, taken


def _efficiencies(fan: Any) -> list[float] | None:
    """The catalogue efficiency at each point: given, constant, or from the shaft power."""
    points = fan.curve.points
    if fan.efficiency is not None:
        return [fan.efficiency] * len(points)
    if points[0].efficiency is not None:
        return [p.efficiency for p in points]
    if points[0].shaft_power_kw is not None:
        return [p.pressure_pa * p.q_m3min / 60.0 / (1000.0 * p.shaft_power_kw) for p in points]
    return None


def plot_energy(run: Any, path: str | Path) -> Path:
    """Left: the air power put in and taken out (fans, natural ventilation and boundary
    nodes against friction by branch and regulators). Right: each curve fan at site
    density and its speed, its efficiency on the second axis and its operating point.
    ``run`` is a ``tirova.runs.MineRun`` with its audit."""
    audit, result, network = run.audit, run.result, run.network
    fig = _figure(13.0, 5.5)
    ax, curves = fig.subplots(1, 2)

    put_in, taken = power_flows(audit)
    for row, segments in ((1, put_in), (0, taken)):
        left = 0.0
        for label, kw in segments:
            bars = ax.barh([row], [kw], left=left, edgecolor="white", label=f"{label}: {kw:.1f} kW")
            ax.bar_label(bars, labels=[label if kw > 0.15 * max(audit.input_kw, 1e-12) else ""],
                         label_type="center", fontsize=7)
            left += kw
    ax.set_yticks([1, 0], ["Aportada", "Perdida"])
    ax.set_xlabel("Potencia de aire [kW]")
    closed = "cerrada" if audit.closed else "NO cerrada"
    ax.set_title(f"Donde va la potencia de aire (identidad {closed}, "
                 f"error relativo {audit.closure_relative:.1e})", fontsize=10)
    ax.grid(True, axis="x", alpha=0.3)
    ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.15), fontsize=7, ncol=2)

    twin = None
    for fan, out in zip(network.fans, result.fans):
        speed, factor = out.speed_ratio, out.density_factor
        qs = [p.q_m3min * speed / 60.0 for p in fan.curve.points]
        ps = [p.pressure_pa * speed * speed * factor for p in fan.curve.points]
        line, = curves.plot(qs, ps, marker="o", ms=3, lw=2,
                            label=f"{fan.fan_id}: presion (N/N0 = {speed:g})")
        curves.plot([out.q_m3min / 60.0], [out.pressure_pa], marker="o", ms=10, mfc="gold",
                    mec="black", ls="none",
                    label=f"{fan.fan_id}: operacion {out.q_m3min / 60.0:.1f} m3/s, {out.pressure_pa:.0f} Pa")
        eta = _efficiencies(fan)
        if eta is not None:
            if twin is None:
                twin = curves.twinx()
                twin.set_ylabel("Eficiencia [%]")
                twin.set_ylim(0, 100)
            twin.plot(qs, [e * 100.0 for e in eta], ls="--", color=line.get_color(),
                      label=f"{fan.fan_id}: eficiencia")
            if out.efficiency is not None:
                twin.plot([out.q_m3min / 60.0], [out.efficiency * 100.0], marker="D", ms=7,
                          mfc="white", mec=line.get_color(), ls="none")
    curves.set_xlabel("Caudal por unidad Q [m3/s]")
    curves.set_ylabel("Presion total a densidad de sitio [Pa]")
    curves.set_title("Curvas de ventilador, eficiencia y punto de operacion", fontsize=10)
    curves.set_ylim(bottom=0)
    curves.grid(True, alpha=0.3)
    handles, labels = curves.get_legend_handles_labels()
    if twin is not None:
        more = twin.get_legend_handles_labels()
        handles, labels = handles + more[0], labels + more[1]
    curves.legend(handles, labels, loc="upper center", bbox_to_anchor=(0.5, -0.15), fontsize=7, ncol=2)
    return _save(fig, path)
