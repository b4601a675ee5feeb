#!/usr/bin/env bash
# Sets up, builds and starts Tidora.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release --target tidora
exec build/release/app/tidora "$@"
