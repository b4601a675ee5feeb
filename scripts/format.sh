#!/usr/bin/env bash
# Lays out every C++ file of the tree with the pinned clang-format and the
# project's .clang-format; with --check it changes nothing and fails on the
# first file that is off its layout (CI runs it so).
# Usage: scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-14
if [[ "${1:-}" == "--check" ]]; then
  git ls-files -z '*.cpp' '*.h' | xargs -0 "$format" --dry-run -Werror
else
  git ls-files -z '*.cpp' '*.h' | xargs -0 "$format" -i
fi
