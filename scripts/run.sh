#!/usr/bin/env bash
# Sets up, builds and starts Tidora, in the user's home as a desktop starts
# it: started in the source tree, the program would take that for its first
# directory.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release --target tidora
program=$PWD/build/release/app/tidora
cd "${HOME:?}"
exec "$program" "$@"
