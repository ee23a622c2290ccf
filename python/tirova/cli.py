"""The ``tirova`` command: ventilation audits from TOML or JSON input files.

    tirova demo                        the built-in example mine, full audit
    tirova demand FILE                 required airflow of every zone
    tirova survey FILE                 measured against required airflow (coverage)
    tirova duct FILE                   duct diameter selection
    tirova network FILE                network balance: Hardy Cross for a closed [network] (with
                                       its fan, if the file has one), Newton for a [mine_network]
                                       (--method newton|hardy-cross chooses)
    tirova fan FILE                    fan operating point (system resistance or network)

Options of every subcommand: ``--format text|json|markdown``, ``--output FILE``,
``--plot DIR`` (PNG figures; needs ``pip install 'tirova[plot]'``).
Bad input ends with one line naming the file, the key path and the problem,
and exit status 2.
"""

from __future__ import annotations

import argparse
import functools
import os
import sys
from importlib import resources
from pathlib import Path
from typing import Any, Callable

import _tirova_core as _core

from tirova import report as rpt
from tirova import runs
from tirova.documents import Document, InputError, load_document, parse_document
from tirova.plot import PlotUnavailable
from tirova.records import to_dict

__all__ = ["main", "demo_document", "DEMO_SOURCE"]

DEMO_SOURCE = "demo_mine.toml (built-in)"
EXIT_OK, EXIT_FAILURE, EXIT_USAGE = 0, 1, 2


def demo_text() -> str:
    """The built-in example mine, as TOML text."""
    return resources.files("tirova").joinpath("data/demo_mine.toml").read_text(encoding="utf-8")


def demo_document() -> Document:
    import tomllib
    return parse_document(tomllib.loads(demo_text()), DEMO_SOURCE)


# ---------------------------------------------------------------------------
# Subcommands: each returns (report, json data, [(file name, draw function)])
# ---------------------------------------------------------------------------

Outcome = tuple[rpt.Report, Any, list[tuple[str, Callable[[Path], Any]]]]


def _plots():
    from tirova import plot
    return plot


def cmd_demand(doc: Document) -> Outcome:
    run = runs.run_demand(doc)
    figures = [("demand.png", lambda p: _plots().plot_demand(run.zones, p))]
    return rpt.demand_report(run, doc.title), rpt.demand_json(run), figures


def cmd_survey(doc: Document) -> Outcome:
    result = runs.run_survey(doc)
    figures = [("coverage.png", lambda p: _plots().plot_coverage(result, p))]
    report = rpt.survey_report(result, doc.title, doc.config.standard_name)
    return report, to_dict(result), figures


def cmd_duct(doc: Document) -> Outcome:
    result = runs.run_duct(doc)
    figures = [("duct.png", lambda p: _plots().plot_duct(result, doc.duct, p))]
    report = rpt.duct_report(result, doc.duct, doc.economics is not None, doc.title)
    return report, to_dict(result), figures


def _network_figures(net: Any, fan_branch_id: str | None):
    return [("network.png", lambda p: _plots().plot_network(net, p, fan_branch_id=fan_branch_id))]


def cmd_network(doc: Document, method: str | None = None) -> Outcome:
    result = runs.run_network(doc, method)
    if isinstance(result, runs.MineRun):
        figures = [("network.png", lambda p: _plots().plot_network(result.result, p))]
    elif isinstance(result, runs.FanRun):
        figures = _network_figures(result.result.network, result.fan_branch_id)
        figures.append(("fan.png", lambda p: _plots().plot_fan(result, p)))
    else:
        figures = _network_figures(result, None)
    return rpt.network_report(result, doc.title), rpt.network_json(result), figures


def cmd_fan(doc: Document) -> Outcome:
    run = runs.run_fan(doc)
    figures = [("fan.png", lambda p: _plots().plot_fan(run, p))]
    if run.result.network is not None:
        figures += _network_figures(run.result.network, run.fan_branch_id)
    return rpt.fan_report(run, doc.title), to_dict(run.result), figures


def cmd_demo(doc: Document) -> Outcome:
    """Every calculation on one document: demand, coverage, duct, network and fan."""
    title = doc.title or "Mina de demostracion"
    report = rpt.Report()
    report.heading(1, f"Auditoria de ventilacion: {title}")
    report.pairs([("Datos", f"{doc.source} (ver: tirova demo --print-input)")])
    demand = runs.run_demand(doc)
    survey = runs.run_survey(doc)
    duct = runs.run_duct(doc)
    network = runs.run_network(doc)
    report.extend(rpt.demand_report(demand))
    report.extend(rpt.survey_report(survey, None, doc.config.standard_name))
    report.extend(rpt.duct_report(duct, doc.duct, doc.economics is not None))
    report.extend(rpt.network_report(network))
    fan = network if isinstance(network, runs.FanRun) else None
    data = {
        "title": title,
        "standard": doc.config.standard.name,
        "demand": rpt.demand_json(demand),
        "survey": to_dict(survey),
        "duct": to_dict(duct),
        "network": rpt.network_json(network),
        "fan": to_dict(fan.result) if fan is not None else None,
    }
    net = fan.result.network if fan is not None else network
    figures = [
        ("demand.png", lambda p: _plots().plot_demand(demand.zones, p)),
        ("coverage.png", lambda p: _plots().plot_coverage(survey, p)),
        ("duct.png", lambda p: _plots().plot_duct(duct, doc.duct, p)),
    ] + _network_figures(net, fan.fan_branch_id if fan is not None else None)
    if fan is not None:
        figures.append(("fan.png", lambda p: _plots().plot_fan(fan, p)))
    return report, data, figures


COMMANDS: dict[str, tuple[Callable[[Document], Outcome], str]] = {
    "demand": (cmd_demand, "required airflow of every zone (ventilation governor)"),
    "survey": (cmd_survey, "coverage: measured against required airflow, per zone and mine"),
    "duct": (cmd_duct, "duct diameter selection (technical, or economic with [economics])"),
    "network": (cmd_network, "network balance: Hardy Cross for a closed network (with its fan, "
                             "if any), Newton for an open mine network"),
    "fan": (cmd_fan, "fan operating point against a resistance or inside a network"),
}


# ---------------------------------------------------------------------------
# Argument parsing and the main entry point
# ---------------------------------------------------------------------------

def _add_output_options(p: argparse.ArgumentParser) -> None:
    p.add_argument("-f", "--format", choices=("text", "json", "markdown"), default="text",
                   help="report format: text (default), json (the complete records, for "
                        "other programs) or markdown")
    p.add_argument("-o", "--output", metavar="FILE",
                   help="write the report to FILE instead of standard output")
    p.add_argument("--plot", metavar="DIR",
                   help="write PNG figures into DIR (needs matplotlib: pip install 'tirova[plot]')")


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="tirova",
        description="Mine ventilation audits (DS 024-2016-EM Peru, DS 132 Chile) from TOML or "
                    "JSON input files whose keys are the field names of the Tirova records.")
    parser.add_argument("--version", action="version", version="tirova 0.1.0")
    sub = parser.add_subparsers(dest="command", metavar="COMMAND", required=True)
    demo = sub.add_parser("demo", help="full audit of the built-in example mine",
                          description="Run every calculation on the built-in example mine "
                                      "and print the full audit.")
    demo.add_argument("--print-input", action="store_true",
                      help="print the example mine's input file (TOML) and exit")
    _add_output_options(demo)
    for name, (_fn, help_text) in COMMANDS.items():
        p = sub.add_parser(name, help=help_text, description=help_text)
        p.add_argument("file", metavar="FILE", help="input file (.toml, or .json)")
        if name == "network":
            p.add_argument("--method", choices=runs.METHODS, default=None,
                           help="newton (global gradient; the default for a [mine_network], "
                                "which may be open to the surface) or hardy-cross (the default "
                                "for a closed [network])")
        _add_output_options(p)
    return parser


def _one_line(text: str) -> str:
    return " ".join(str(text).split())


def _error(message: str) -> None:
    print(f"tirova: error: {_one_line(message)}", file=sys.stderr)


def _write_output(text: str, output: str | None) -> None:
    if output is None:
        sys.stdout.write(text)
        sys.stdout.flush()
        return
    Path(output).write_text(text, encoding="utf-8")


def _run(args: argparse.Namespace) -> int:
    if args.command == "demo" and args.print_input:
        _write_output(demo_text(), args.output)
        return EXIT_OK
    if args.plot is not None:
        _plots().require_matplotlib()
    if args.command == "demo":
        doc = demo_document()
        command = cmd_demo
    else:
        doc = load_document(args.file)
        command = COMMANDS[args.command][0]
        if args.command == "network":
            command = functools.partial(cmd_network, method=args.method)
    report, data, figures = command(doc)

    if args.format == "json":
        text = rpt.to_json(data)
    else:
        text = rpt.render(report, args.format)

    written = []
    if args.plot is not None:
        directory = Path(args.plot)
        try:
            directory.mkdir(parents=True, exist_ok=True)
        except OSError as exc:
            raise _OutputError(f"{args.plot}: cannot create the plot directory "
                               f"({exc.strerror or exc})") from None
        for name, draw in figures:
            target = directory / name
            try:
                draw(target)
            except OSError as exc:
                raise _OutputError(f"{target}: cannot write the figure ({exc.strerror or exc})") from None
            written.append(target)
    try:
        _write_output(text, args.output)
    except OSError as exc:
        raise _OutputError(f"{args.output}: cannot write the report ({exc.strerror or exc})") from None
    for target in written:
        print(f"tirova: figure written: {target}", file=sys.stderr)
    return EXIT_OK


class _OutputError(Exception):
    pass


def main(argv: list[str] | None = None) -> int:
    """Entry point of the ``tirova`` console script and of ``python -m tirova``."""
    parser = build_parser()
    args = parser.parse_args(argv)
    try:
        return _run(args)
    except InputError as exc:
        _error(str(exc))
        return EXIT_USAGE
    except _OutputError as exc:
        _error(str(exc))
        return EXIT_USAGE
    except PlotUnavailable as exc:
        _error(str(exc))
        return EXIT_USAGE
    except BrokenPipeError:
        # The reader went away (tirova demo | head): stop quietly.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return EXIT_OK
    except RuntimeError as exc:
        # An engine logic error: a state that valid input cannot produce.
        _error(f"internal error: {exc}")
        return EXIT_FAILURE
    except KeyboardInterrupt:
        return 130


if __name__ == "__main__":  # pragma: no cover
    sys.exit(main())
