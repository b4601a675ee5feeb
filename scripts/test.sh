#!/usr/bin/env bash
# Sets up, builds and runs every test through CTest.
# In CI (CI=true) warnings are errors, the engine and settings tests run once
# more under AddressSanitizer and UndefinedBehaviorSanitizer, and once more
# cross-built for Windows under Wine (TIDORA_SANITIZE_TESTS=1 and
# TIDORA_WINDOWS_TESTS=1 ask for these outside CI).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/setup.sh

werror=OFF
[[ "${CI:-}" == "true" ]] && werror=ON

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTIDORA_WERROR=$werror
cmake --build build/test -j "$jobs"
(cd build/test && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs")

if [[ "${CI:-}" == "true" || "${TIDORA_SANITIZE_TESTS:-}" == "1" ]]; then
  cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTIDORA_WERROR=$werror \
        -DTIDORA_SANITIZE=ON -DTIDORA_BUILD_UI=OFF -DTIDORA_BUILD_BENCH=OFF
  cmake --build build/asan -j "$jobs"
  (cd build/asan && ctest --output-on-failure -j "$jobs")
fi

if [[ "${CI:-}" == "true" || "${TIDORA_WINDOWS_TESTS:-}" == "1" ]]; then
  scripts/test-windows.sh
fi
