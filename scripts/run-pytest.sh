#!/usr/bin/env bash
# Runs the pytest suite with the given interpreter and fails when nanobind reports
# leaked instances, types or functions at interpreter exit. TIROVA_PRELOAD, when
# set, becomes LD_PRELOAD of the interpreter only (the sanitizer runtime must not
# be loaded into this script's own helpers, whose exit-time leaks it would report).
set -uo pipefail
py="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; shift
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mktemp)"
log="$(mktemp)"
trap 'rm -f "$out" "$log"' EXIT
preload=()
[ -n "${TIROVA_PRELOAD:-}" ] && preload=(env "LD_PRELOAD=$TIROVA_PRELOAD")

run() {
    # Run from tests/ so that the installed package, not the source folder, is imported.
    (cd "$root/tests" && "${preload[@]}" "$py" -m pytest -c "$root/pyproject.toml" --rootdir "$root" \
        "$@" "$root/tests/python") > >(tee "$out") 2> >(tee "$log" >&2)
    status=$?
    wait
}

# The leak checker itself crashed at exit (it stops every thread to scan its stack,
# and now and then faults doing so) after a run in which every test passed: no
# finding either way, so the run is made once more.
checker_crashed() {
    grep -q "LeakSanitizer has encountered a fatal error" "$log" \
        && grep -q "Tracer caught signal" "$log" \
        && tail -n 1 "$out" | grep -qE "[0-9]+ passed" \
        && ! tail -n 1 "$out" | grep -qE "failed|error"
}

run "$@"
if [ "$status" -ne 0 ] && checker_crashed; then
    printf "\nrun-pytest: the leak checker crashed at exit, not a test: running again\n" >&2
    run "$@"
fi
if grep -q "nanobind: leaked" "$log"; then
    printf "\nrun-pytest: nanobind reported leaks at exit (see above)\n" >&2
    status=1
fi
exit $status
