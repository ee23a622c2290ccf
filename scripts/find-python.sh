#!/usr/bin/env bash
# Prints the path of a Python interpreter of at least the given version (default 3.12).
# Looks on PATH first, then in pyenv's versions folder (interpreters that pyenv installed
# but did not put on PATH), newest first.
set -euo pipefail
want="${1:-3.12}"
exact="${2:-}"   # "exact": only that minor version
want_minor="${want#3.}"

ok() {
    "$1" -c "import sys; m=sys.version_info[:2]; want=(3, $want_minor); \
sys.exit(0 if (m == want if '$exact' else m >= want) else 1)" 2>/dev/null
}

candidates=()
if [ -z "$exact" ]; then
    candidates+=(python3.14 python3.13 python3.12 python3)
else
    candidates+=("python$want")
fi
for name in "${candidates[@]}"; do
    if path=$(command -v "$name" 2>/dev/null) && ok "$path"; then
        echo "$path"; exit 0
    fi
done
roots=("${PYENV_ROOT:-$HOME/.pyenv}/versions" /root/.pyenv/versions /opt/pyenv/versions /usr/local/bin /usr/bin)
for root in "${roots[@]}"; do
    [ -d "$root" ] || continue
    for path in $(ls -d "$root"/3.*/bin/python3 "$root"/python3.1[2-9] 2>/dev/null | sort -V -r); do
        if ok "$path"; then echo "$path"; exit 0; fi
    done
done
echo "find-python: no Python >= $want found (looked on PATH and in pyenv's versions)" >&2
exit 1
