#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a plain build, and a
# clang build under AddressSanitizer and UndefinedBehaviorSanitizer that also runs the
# fuzz targets for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

echo "== plain build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure

echo "== sanitizer build"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++ -DLANCHAT_SANITIZE=ON -DLANCHAT_FUZZ=ON -DLANCHAT_BENCH=OFF >/dev/null
cmake --build build-sanitize
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure
