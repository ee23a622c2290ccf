#!/usr/bin/env bash
# Runs the pytest suite with the given interpreter and fails when nanobind reports
# leaked instances, types or functions at interpreter exit.
set -uo pipefail
py="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; shift
root="$(cd "$(dirname "$0")/.." && pwd)"
log="$(mktemp)"
# Run from tests/ so that the installed package, not the source folder, is imported.
(cd "$root/tests" && "$py" -m pytest -c "$root/pyproject.toml" --rootdir "$root" "$@" \
    "$root/tests/python") 2> >(tee "$log" >&2)
status=$?
wait
if grep -q "nanobind: leaked" "$log"; then
    echo "run-pytest: nanobind reported leaks at exit (see above)" >&2
    status=1
fi
rm -f "$log"
exit $status
