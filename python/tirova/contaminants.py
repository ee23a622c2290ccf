"""``tirova contaminants FILE``: contaminants and blast fumes over the balanced mine.

The document holds the ``[mine_network]`` (or a closed ``[network]``) as
``tirova network`` reads it, plus ``[contaminants]`` (a TransportModel: gas,
standard, sources, volumes, mixing volumes, blasts, monitored nodes) and
optionally ``[transport_params]`` (TransportParams). The network is balanced by
Newton, then the engine gives the steady state (concentrations, air age, intake
shares) and the transient after the releases and blasts (first arrival, peak,
re-entry time per node). The report shows, per zone (the monitored nodes, else
the nodes of the blasts and sources), the steady concentration against the limit,
the re-entry time and the path the fumes take to the surface.
"""

from __future__ import annotations

from dataclasses import dataclass
from pathlib import Path
from typing import Any

import _tirova_core as _core

from tirova import report as rpt
from tirova.documents import Document, InputError
from tirova.progress import waiting
from tirova.records import to_dict

__all__ = ["ContaminantsRun", "fume_path", "zones_of", "plot_concentration_time",
           "plot_network_transport"]

_MAX_PATH = 25         # nodes shown of a fume path
_MAX_OVER_LIMIT = 40   # rows of the table of nodes over the limit


def fume_path(steady: Any, node_id: str) -> list[str]:
    """The route the air of ``node_id`` takes to the atmosphere: from each node the
    branch that carries most of its outflow, until a surface node (or a loop)."""
    atmosphere = {n.node_id for n in steady.nodes if n.atmosphere}
    leaving: dict[str, list[tuple[float, str]]] = {}
    for b in steady.branches:
        if abs(b.q_m3s) <= 1e-9:  # carries nothing
            continue
        up, down = (b.from_node, b.to_node) if b.q_m3s > 0 else (b.to_node, b.from_node)
        leaving.setdefault(up, []).append((abs(b.q_m3s), down))
    path = [node_id]
    seen = {node_id}
    while path[-1] not in atmosphere and len(path) < _MAX_PATH:
        options = leaving.get(path[-1])
        if not options:
            break
        nxt = max(options)[1]
        if nxt in seen:
            path.append(nxt + " (recirculacion)")
            break
        path.append(nxt)
        seen.add(nxt)
    return path


def zones_of(transient: Any) -> list[str]:
    """The zones of the report: the nodes with a time series."""
    return [s.node_id for s in transient.series]


def _ppm(x: float) -> str:
    # The solution of the linear system may be a rounding below zero (-1e-20) where
    # no gas goes; it is shown as 0.
    return rpt._num(max(x, 0.0), 2)


def _minutes(seconds: float | None) -> str:
    if seconds is None:
        return "sigue sobre el limite"
    return rpt._num(seconds / 60.0, 1)


@dataclass
class ContaminantsRun:
    """The balance (a MineRun) and the two transport results on it."""

    mine: Any            # runs.MineRun
    model: Any           # TransportModel
    params: Any          # TransportParams
    steady: Any          # SteadyTransportResult
    transient: Any       # TransientTransportResult

    @classmethod
    def from_document(cls, doc: Document, _options: Any = None) -> ContaminantsRun:
        from tirova.runs import MineRun, _call

        model = doc.require("contaminants", "contaminants")
        if "mine_network" not in doc.present and "network" not in doc.present:
            raise InputError(doc.source, "mine_network",
                             "missing (the contaminants command needs mine_network, or network)")
        mine = MineRun.from_document(doc)
        if not mine.result.converged:
            raise InputError(doc.source, mine.key,
                             "the network balance did not converge: no concentrations are "
                             "computed from an unbalanced flow (see tirova network)")
        params = doc.option("transport_params", _core.TransportParams)
        arguments = {"network": mine.key, "balance": mine.key, "model": "contaminants",
                     "atm": "atmospheric", "params": "transport_params"}
        values = dict(network=mine.network, balance=mine.result, model=model, atm=doc.site(),
                      params=params)
        steady = _call(doc, arguments, "contaminants", _core.TransportSolver.steady, **values)
        # The transient of a large mine takes seconds: a bar of its time while it runs.
        transient = waiting(lambda: _call(doc, arguments, "contaminants", _core.TransportSolver.transient,
                                          **values), "Transitorio de contaminantes")
        return cls(mine, model, params, steady, transient)

    # ---- report ----

    def report(self, title: str | None = None) -> rpt.Report:
        s, t = self.steady, self.transient
        rep = rpt.Report()
        rep.heading(1, title or "Contaminantes y humos de voladura")
        rep.pairs([
            ("Gas", s.gas.name),
            ("Limite de reingreso", f"{rpt._num(s.limit_ppm, 2)} ppm ({s.limit_ref})"),
            ("Balance de la red", f"Newton, {self.mine.result.iterations} iteraciones, "
                                  f"residuo {self.mine.result.max_node_residual_m3s:.3g} m3/s"),
            ("Regimen permanente",
             f"emitido {s.released_m3s:.6g} m3/s, expulsado {s.exhausted_m3s:.6g} m3/s, "
             f"residuo {s.mass_balance_residual_m3s:.3g} m3/s, del balance de aire "
             f"{s.air_imbalance_m3s:.3g} m3/s "
             f"({'cerrado' if s.mass_balance_closed else 'NO cerrado'})"),
            ("Transitorio",
             f"{rpt._num(t.times_s[-1] / 60.0, 1)} min, paso interno "
             f"{t.internal_step_s:.6g} s ({t.steps} pasos); liberado {t.released_m3:.6g} m3, "
             f"salido {t.exhausted_m3:.6g} m3, en la red {t.stored_m3:.6g} m3, residuo "
             f"{t.mass_balance_residual_m3:.3g} m3, del balance de aire "
             f"{t.air_imbalance_m3:.3g} m3 "
             f"({'cerrado' if t.mass_balance_closed else 'NO cerrado'})"),
        ])
        steady_nodes = {n.node_id: n for n in s.nodes}
        transient_nodes = {n.node_id: n for n in t.nodes}
        rows = []
        for zone in zones_of(t):
            sn, tn = steady_nodes[zone], transient_nodes[zone]
            rows.append([
                zone, _ppm(sn.concentration_ppm),
                rpt._pct(max(sn.concentration_ppm, 0.0) / s.limit_ppm),
                rpt._num(sn.air_age_s / 60.0, 1),
                "-" if tn.first_arrival_s is None else rpt._num(tn.first_arrival_s / 60.0, 1),
                rpt._num(tn.peak_ppm, 1), rpt._num(tn.peak_time_s / 60.0, 1),
                _minutes(tn.reentry_s),
                " > ".join(fume_path(s, zone)),
            ])
        if rows:
            rep.heading(2, "Zonas")
            rep.table(["Zona", "C perm. [ppm]", "C/limite", "Edad [min]", "Llegada [min]",
                       "Pico [ppm]", "t pico [min]", "Reingreso [min]", "Ruta de los humos"],
                      rows, "lrrrrrrrl")
        over = sorted((n for n in s.nodes if not n.atmosphere and n.concentration_ppm > s.limit_ppm),
                      key=lambda n: -n.concentration_ppm)
        rep.heading(2, "Nodos sobre el limite en regimen permanente")
        if over:
            rep.table(["Nodo", "C [ppm]", "C/limite", "Edad [min]"],
                      [[n.node_id, rpt._num(n.concentration_ppm, 2),
                        rpt._pct(n.concentration_ppm / s.limit_ppm),
                        rpt._num(n.air_age_s / 60.0, 1)] for n in over[:_MAX_OVER_LIMIT]], "lrrr")
            if len(over) > _MAX_OVER_LIMIT:
                rep.text(f"... y {len(over) - _MAX_OVER_LIMIT} nodos mas (ver --format json).")
        else:
            rep.text("Ninguno.")
        notes = list(dict.fromkeys(s.warnings + t.warnings))
        if notes:
            rep.notes("Advertencias", notes)
        rep.notes("Metodo", [
            s.biblio_ref, t.biblio_ref,
            "Convenciones: el aire que entra desde un nodo de superficie es limpio; el que llega "
            "a un nodo de superficie sale de la red. Un nodo sin caudal queda limpio.",
        ])
        return rep

    def data(self) -> dict:
        return {
            "balance": to_dict(self.mine.result),
            "steady": to_dict(self.steady),
            "transient": to_dict(self.transient),
            "zones": [{"node_id": z, "fume_path": fume_path(self.steady, z)}
                      for z in zones_of(self.transient)],
        }

    def figures(self) -> list:
        from tirova.runs import Figure

        return [Figure("contaminants-time.png",
                       lambda p: plot_concentration_time(self.transient, p)),
                Figure("contaminants-network.png",
                       lambda p: plot_network_transport(self.steady, p))]


# ---------------------------------------------------------------------------
# Figures
# ---------------------------------------------------------------------------

def plot_concentration_time(transient: Any, path: str | Path) -> Path:
    """Concentration over time at the zones (the monitored nodes), with the limit."""
    from tirova import plot

    plot.require_matplotlib()
    fig = plot._figure(9.0, 5.0)
    ax = fig.add_subplot()
    minutes = [t / 60.0 for t in transient.times_s]
    for s in transient.series:
        ax.plot(minutes, s.concentration_ppm, label=s.node_id)
    ax.axhline(transient.limit_ppm, color="crimson", linestyle="--",
               label=f"limite {transient.limit_ppm:g} ppm")
    ax.set_xlabel("Tiempo [min]")
    ax.set_ylabel(f"{transient.gas.name} [ppm]")
    if any(max(s.concentration_ppm, default=0.0) > 0.0 for s in transient.series):
        ax.set_yscale("symlog", linthresh=max(transient.limit_ppm / 10.0, 1e-6))
    ax.set_ylim(bottom=0.0)
    ax.set_title("Concentracion en las zonas")
    ax.grid(True, alpha=0.3)
    ax.legend(fontsize=8)
    return plot._save(fig, path)


def plot_network_transport(steady: Any, path: str | Path) -> Path:
    """The network as a layered schematic (the layout of ``tirova network``):
    branches coloured by their steady concentration, nodes by the air age."""
    from tirova import plot

    plot.require_matplotlib()
    import numpy as np
    from matplotlib import colormaps, colors as mcolors
    from matplotlib.cm import ScalarMappable
    from matplotlib.collections import LineCollection

    nodes = [n.node_id for n in steady.nodes]
    index = {name: i for i, name in enumerate(nodes)}
    fixed = {n.node_id for n in steady.nodes if n.atmosphere}
    edges = [(index[b.from_node], index[b.to_node]) for b in steady.branches]
    xs, ys = plot._layout(nodes, edges, plot._roots(nodes, fixed))
    fig = plot._figure(12.0, 9.0)
    ax = fig.add_subplot()
    conc = np.array([b.concentration_ppm for b in steady.branches])
    c_max = max(float(conc.max(initial=0.0)), steady.limit_ppm, 1e-9)
    cnorm = mcolors.Normalize(vmin=0.0, vmax=c_max)
    segments = [[(xs[a], ys[a]), (xs[b], ys[b])] for a, b in edges]
    lines = LineCollection(segments, colors=colormaps["inferno_r"](cnorm(conc)),
                           linewidths=1.0 + 3.0 * conc / c_max)
    ax.add_collection(lines)
    age = np.array([n.air_age_s / 60.0 for n in steady.nodes])
    anorm = mcolors.Normalize(vmin=0.0, vmax=max(float(age.max(initial=0.0)), 1e-9))
    marker = ["s" if name in fixed else "o" for name in nodes]
    for m in ("s", "o"):
        pick = [i for i, k in enumerate(marker) if k == m]
        ax.scatter(xs[pick], ys[pick], c=age[pick], cmap="viridis", norm=anorm, marker=m,
                   s=40 if m == "s" else 18, edgecolors="black", linewidths=0.3, zorder=3)
    if len(nodes) <= 60:
        for i, name in enumerate(nodes):
            ax.annotate(name, (xs[i], ys[i]), fontsize=7, xytext=(3, 3), textcoords="offset points")
    fig.colorbar(ScalarMappable(norm=cnorm, cmap=colormaps["inferno_r"]), ax=ax,
                 label=f"{steady.gas.name} en ramales [ppm] (limite {steady.limit_ppm:g})")
    fig.colorbar(ScalarMappable(norm=anorm, cmap=colormaps["viridis"]), ax=ax,
                 label="Edad del aire en nodos [min]")
    ax.set_axis_off()
    ax.set_title("Regimen permanente: concentracion y edad del aire")
    return plot._save(fig, path)
