#!/usr/bin/env bash
# Sets up, builds and runs every test through CTest.
# In CI (CI=true) every C++ file must be laid out as .clang-format says,
# warnings are errors, clang-tidy checks the listed sources, the engine and
# settings tests run once more under AddressSanitizer and
# UndefinedBehaviorSanitizer and once under ThreadSanitizer, each fuzz target
# runs for a short time, and the engine and settings tests run once more
# cross-built for Windows under Wine (after which clang-tidy checks the
# Windows sources against that build) (TIDORA_SANITIZE_TESTS=1,
# TIDORA_TSAN_TESTS=1, TIDORA_FUZZ_TESTS=1 and TIDORA_WINDOWS_TESTS=1 ask for
# these outside CI).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/setup.sh

# The layout of .clang-format with the pinned clang-format, before anything
# is built: scripts/format.sh lays out the tree.
if [[ "${CI:-}" == "true" ]]; then
  scripts/format.sh --check
fi

werror=OFF
[[ "${CI:-}" == "true" ]] && werror=ON

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTIDORA_WERROR=$werror
cmake --build build/test -j "$jobs"
(cd build/test && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs")

# The function-size, complexity and misuse checks of .clang-tidy.
if [[ "${CI:-}" == "true" ]]; then
  scripts/tidy.sh build/test
fi

if [[ "${CI:-}" == "true" || "${TIDORA_SANITIZE_TESTS:-}" == "1" ]]; then
  cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTIDORA_WERROR=$werror \
        -DTIDORA_SANITIZE=ON -DTIDORA_BUILD_UI=OFF -DTIDORA_BUILD_BENCH=OFF
  cmake --build build/asan -j "$jobs"
  (cd build/asan && ctest --output-on-failure -j "$jobs")
fi

# The engine's and the settings' tests once more under ThreadSanitizer: the
# parallel walk, the run's thread, the counts and the settings' cross-process
# lock are where threads meet.
if [[ "${CI:-}" == "true" || "${TIDORA_TSAN_TESTS:-}" == "1" ]]; then
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTIDORA_WERROR=$werror \
        -DTIDORA_TSAN=ON -DTIDORA_BUILD_UI=OFF -DTIDORA_BUILD_BENCH=OFF
  cmake --build build/tsan -j "$jobs"
  (cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$jobs")
fi

# The README's fuzz build, and each fuzz target for a short fixed time on
# its kept cases. New inputs go to a corpus in the build tree; a finding is
# left in build/fuzz/findings (keep it in tests/fuzz/cases/<target>/ once fixed).
if [[ "${CI:-}" == "true" || "${TIDORA_FUZZ_TESTS:-}" == "1" ]]; then
  fuzz_seconds=${TIDORA_FUZZ_SECONDS:-30}
  CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DTIDORA_FUZZ=ON -DTIDORA_BUILD_UI=OFF \
        -DTIDORA_BUILD_BENCH=OFF -DTIDORA_WERROR=$werror
  cmake --build build/fuzz -j "$jobs"
  mkdir -p build/fuzz/findings
  for target in tests/fuzz/*Fuzz.cpp; do
    name=$(basename "$target" .cpp)
    mkdir -p "build/fuzz/corpus/$name"
    echo "Fuzzing $name for $fuzz_seconds s"
    "build/fuzz/tests/fuzz/$name" -max_total_time="$fuzz_seconds" -timeout=10 \
        -artifact_prefix="build/fuzz/findings/$name-" -print_final_stats=1 \
        "build/fuzz/corpus/$name" "tests/fuzz/cases/$name"
  done
fi

if [[ "${CI:-}" == "true" || "${TIDORA_WINDOWS_TESTS:-}" == "1" ]]; then
  scripts/test-windows.sh
fi
# The same checks of the Windows sources, against the cross build's commands.
if [[ "${CI:-}" == "true" ]]; then
  scripts/tidy.sh --windows "${TIDORA_WINDOWS_BUILD:-build/windows}"
fi
