"""The ``tirova`` command: ventilation audits from TOML or JSON input files.

    tirova demo                        the built-in example mine, full audit
    tirova demand FILE                 required airflow of every zone
    tirova survey FILE                 measured against required airflow (coverage)
    tirova duct FILE                   duct diameter selection
    tirova network FILE                network balance: Hardy Cross for a closed [network] (with
                                       its fan, if the file has one), Newton for a [mine_network]
                                       (--method newton|hardy-cross chooses)
    tirova fan FILE                    fan operating point (system resistance or network)
    tirova network branches.csv [--nodes nodes.csv] [--fans fans.csv]
                                       a mine network kept as CSV tables (tirova.tables)

Options of every subcommand: ``--format text|json|markdown``, ``--output FILE``,
``--plot DIR`` (PNG figures; needs ``pip install 'tirova[plot]'``).
Bad input ends with one line naming the file, the key path and the problem,
and exit status 2. A network balance or fan operating point that did not
converge is still reported, with exit status 3.
"""

from __future__ import annotations

import argparse
import os
import sys
from importlib import resources
from pathlib import Path

import _tirova_core as _core

from tirova import __version__, report as rpt
from tirova.documents import Document, InputError, load_document, parse_document, tables_document
from tirova.plot import PlotUnavailable
from tirova.runs import COMMANDS, Command, converged

__all__ = ["main", "demo_document", "DEMO_SOURCE"]

DEMO_SOURCE = "demo_mine.toml (built-in)"
EXIT_OK, EXIT_FAILURE, EXIT_USAGE, EXIT_NOT_CONVERGED = 0, 1, 2, 3
EXIT_STATUS_HELP = (
    "exit status: 0 done; 1 internal error; 2 bad input file or usage; 3 the report is written "
    "but a network balance or fan operating point did not converge, or a plan's settings failed "
    "their verification (its figures are not a solution)")


def demo_text() -> str:
    """The built-in example mine, as TOML text."""
    return resources.files("tirova").joinpath("data/demo_mine.toml").read_text(encoding="utf-8")


def demo_document() -> Document:
    import tomllib
    return parse_document(tomllib.loads(demo_text()), DEMO_SOURCE)


# ---------------------------------------------------------------------------
# Argument parsing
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
                    "JSON input files whose keys are the field names of the Tirova records.",
        epilog=EXIT_STATUS_HELP)
    parser.add_argument("--version", action="version", version=f"tirova {__version__}")
    sub = parser.add_subparsers(dest="command", metavar="COMMAND", required=True)
    for name, command in COMMANDS.items():
        description = command.help
        if not command.reads_file:
            description = "Run every calculation on the built-in example mine and print the full audit."
        p = sub.add_parser(name, help=command.help, description=description,
                           epilog=EXIT_STATUS_HELP)
        if command.reads_file:
            p.add_argument("file", metavar="FILE", help="input file (.toml, or .json)")
        if command.options is not None:
            command.options(p)
        _add_output_options(p)
    return parser


# ---------------------------------------------------------------------------
# load -> run -> emit
# ---------------------------------------------------------------------------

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


def _load(command: Command, args: argparse.Namespace) -> Document:
    if not command.reads_file:
        return demo_document()
    nodes, fans = getattr(args, "nodes", None), getattr(args, "fans", None)
    if str(args.file).lower().endswith(".csv"):
        return tables_document(args.file, nodes, fans)
    if nodes is not None or fans is not None:
        raise InputError(args.file, "", "--nodes and --fans go with a branches table (a .csv "
                                        "FILE); a document names its tables in "
                                        "[mine_network_tables]")
    return load_document(args.file)


def _write_tables(run, directory: str) -> list[Path]:
    network = getattr(run, "network", None)
    if not isinstance(network, _core.MineNetwork):
        raise _OutputError("--write-tables: only a mine network (the Newton method) is written "
                           "as tables")
    from tirova.tables import write_tables
    try:
        return list(write_tables(network, directory).values())
    except OSError as exc:
        raise _OutputError(f"{directory}: cannot write the tables ({exc.strerror or exc})") from None
    except ValueError as exc:
        raise _OutputError(f"--write-tables: {exc}") from None


def _emit(run, args: argparse.Namespace, title: str | None) -> None:
    if args.format == "json":
        text = rpt.to_json(run.data())
    else:
        text = rpt.render(run.report(title), args.format)
    written = []
    if args.plot is not None:
        directory = Path(args.plot)
        try:
            directory.mkdir(parents=True, exist_ok=True)
        except OSError as exc:
            raise _OutputError(f"{args.plot}: cannot create the plot directory "
                               f"({exc.strerror or exc})") from None
        for figure in run.figures():
            target = directory / figure.name
            try:
                figure.draw(target)
            except OSError as exc:
                raise _OutputError(f"{target}: cannot write the figure ({exc.strerror or exc})") from None
            written.append(target)
    try:
        _write_output(text, args.output)
    except OSError as exc:
        raise _OutputError(f"{args.output}: cannot write the report ({exc.strerror or exc})") from None
    for target in written:
        print(f"tirova: figure written: {target}", file=sys.stderr)


def _run(args: argparse.Namespace) -> int:
    if getattr(args, "print_input", False):
        _write_output(demo_text(), args.output)
        return EXIT_OK
    if args.plot is not None:
        from tirova import plot
        plot.require_matplotlib()
    command = COMMANDS[args.command]
    doc = _load(command, args)
    run = command.build(doc, args)
    _emit(run, args, doc.title)
    if getattr(args, "write_tables", None) is not None:
        for target in _write_tables(run, args.write_tables):
            print(f"tirova: table written: {target}", file=sys.stderr)
    # A balance that did not converge is reported, but it is not a solution: a
    # script must be able to tell it from one that is.
    return EXIT_OK if converged(run) else EXIT_NOT_CONVERGED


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
