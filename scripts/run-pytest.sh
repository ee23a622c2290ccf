#!/usr/bin/env bash
# Runs the pytest suite with the given interpreter and fails when nanobind reports
# leaked instances, types or functions at interpreter exit. TIROVA_PRELOAD, when
# set, becomes LD_PRELOAD of the interpreter only (the sanitizer runtime must not
# be loaded into this script's own helpers, whose exit-time leaks it would report).
set -uo pipefail
py="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; shift
root="$(cd "$(dirname "$0")/.." && pwd)"
log="$(mktemp)"
# Run from tests/ so that the installed package, not the source folder, is imported.
preload=()
[ -n "${TIROVA_PRELOAD:-}" ] && preload=(env "LD_PRELOAD=$TIROVA_PRELOAD")
(cd "$root/tests" && "${preload[@]}" "$py" -m pytest -c "$root/pyproject.toml" --rootdir "$root" "$@" \
    "$root/tests/python") 2> >(tee "$log" >&2)
status=$?
wait
if grep -q "nanobind: leaked" "$log"; then
    printf "\nrun-pytest: nanobind reported leaks at exit (see above)\n" >&2
    status=1
fi
rm -f "$log"
exit $status
