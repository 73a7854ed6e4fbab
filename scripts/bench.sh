#!/bin/sh
# Builds the benchmark program optimised and prints its figures. The benchmark
# itself runs offscreen; its start-up part also shows the windows on an X
# display: the current one, or one of Xvfb's when xvfb-run is installed.
set -eu
cd "$(dirname "$0")/.."
. scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j"$(nproc)" --target taktora-bench
bench=build/release/bin/taktora-bench
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    QT_QPA_PLATFORM=offscreen exec xvfb-run -a "$bench" "$@"
fi
QT_QPA_PLATFORM=offscreen exec "$bench" "$@"
