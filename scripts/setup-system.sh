#!/usr/bin/env bash
# Installs the Debian packages the build and the C++ test suite need (Eigen,
# GoogleTest), when missing.
set -euo pipefail
need=()
[ -f /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ] || \
    [ -n "$(find /usr/lib /usr/local/lib -name GTestConfig.cmake 2>/dev/null | head -n 1)" ] || \
    need+=(googletest libgtest-dev)
[ -f /usr/share/eigen3/cmake/Eigen3Config.cmake ] || \
    [ -f /usr/lib/cmake/eigen3/Eigen3Config.cmake ] || need+=(libeigen3-dev)
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "setup-system: please install: ${need[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${need[@]}"
fi
