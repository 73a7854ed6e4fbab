#!/bin/sh
# Builds the benchmark program optimised and prints its figures.
set -eu
cd "$(dirname "$0")/.."
. scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j"$(nproc)" --target taktora-bench
QT_QPA_PLATFORM=offscreen exec build/release/taktora-bench "$@"
