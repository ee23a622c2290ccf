"""Figure of a ventilation plan (``tirova plan --plot``): every zone's required flow
against the flow delivered as the mine stands and with the optimal settings, per
period; and each fan's curve at the speed of every period's optimum, with its
operating point."""

from __future__ import annotations

from pathlib import Path
from typing import Any

from tirova.plot import _figure, _save

__all__ = ["plot_plan"]


def _zones_panel(ax: Any, year: Any) -> None:
    names = [z.name for z in year.periods[0].as_is.zones]
    groups = len(year.periods)
    width = 0.8 / (3 * groups)
    for g, o in enumerate(year.periods):
        req = [z.q_required_m3min for z in o.as_is.zones]
        before = [z.q_simulated_m3min for z in o.as_is.zones]
        after = [z.q_simulated_m3min for z in o.check.zones]
        for k, (values, label, colour) in enumerate(((req, "requerido", "#444444"),
                                                      (before, "tal como esta", "#d08c2a"),
                                                      (after, "con ajustes", "#2a7ad0"))):
            x = [i + (3 * g + k) * width - 0.4 + width / 2 for i in range(len(names))]
            ax.bar(x, values, width, color=colour, alpha=1.0 - 0.35 * g,
                   label=f"{label} ({o.period})" if groups > 1 else label)
    ax.set_xticks(range(len(names)))
    ax.set_xticklabels(names, rotation=20, ha="right", fontsize=8)
    ax.set_ylabel("Caudal [m3/min]")
    ax.set_title("Requerimiento y caudal entregado por zona")
    ax.legend(fontsize=7)


def _fans_panel(ax: Any, run: Any) -> None:
    fans = {f.fan_id: f for f in run.plan.network.fans}
    for o in run.year.periods:
        for setting, r in zip(o.fans, o.check.network.fans):
            fan = fans[setting.fan_id]
            n = setting.speed_ratio
            q = [p.q_m3min * n for p in fan.curve.points]
            p = [pt.pressure_pa * n * n * r.density_factor for pt in fan.curve.points]
            line = ax.plot(q, p, lw=1.2, label=f"{fan.fan_id} N/N0={n:.3f} ({o.period})")[0]
            ax.plot([r.q_m3min], [r.pressure_pa], "o", color=line.get_color())
    ax.set_xlabel("Caudal por unidad [m3/min]")
    ax.set_ylabel("Presion total a densidad de sitio [Pa]")
    ax.set_title("Ventiladores en su punto de operacion")
    ax.legend(fontsize=7)


def plot_plan(run: Any, path: str | Path) -> Path:
    fig = _figure(12.0, 5.0)
    left, right = fig.subplots(1, 2)
    _zones_panel(left, run.year)
    _fans_panel(right, run)
    return _save(fig, path)
