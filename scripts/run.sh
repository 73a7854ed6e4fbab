#!/bin/sh
# Builds the program (installing what is missing) and starts it.
set -eu
cd "$(dirname "$0")/.."
. scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j"$(nproc)" --target taktora-marathon
exec build/release/bin/taktora-marathon "$@"
