#!/bin/sh
# Builds everything with warnings as errors and ASan/UBSan, then runs every
# test headless.
set -eu
cd "$(dirname "$0")/.."
. scripts/setup.sh
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DTAKTORA_STRICT=ON
cmake --build build/test -j"$(nproc)"
cd build/test
QT_QPA_PLATFORM=offscreen ctest --no-tests=error --output-on-failure -j"$(nproc)"
