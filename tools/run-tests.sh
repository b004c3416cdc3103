#!/usr/bin/env bash
# Installs what is missing, checks that the C++ sources are formatted as .clang-format says,
# then builds and runs every test twice: a plain build, and a
# clang build under AddressSanitizer and UndefinedBehaviorSanitizer that also runs the
# fuzz targets for a short while; last, the test programs of the libraries that run threads
# of their own under ThreadSanitizer.
# Both are unity builds, each target's files compiled a few at a time as one, which saves
# much of the time spent reading the same Qt headers again; other builds compile file by file
# (CMake's default), so that a change rebuilds only its own file.
# ctest runs two tests at a time, as most of them wait on timers, X and other hosts; the
# RESOURCE_LOCKs in tests/CMakeLists.txt keep apart those that share something.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

echo "== format check"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

echo "== plain build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j2

echo "== sanitizer build"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_UNITY_BUILD=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DLANCHAT_SANITIZE=ON -DLANCHAT_FUZZ=ON -DLANCHAT_BENCH=OFF >/dev/null
cmake --build build-sanitize
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j2

# Only the programs marked THREADS in tests/CMakeLists.txt and what they link, at -O1. Qt is
# not built with ThreadSanitizer: tests/tsan-suppressions.txt hides Qt's own hand-overs only.
# The store's failure cases are left out: they start other processes, which ThreadSanitizer
# (clang 14) cannot follow through the vfork-like clone Qt starts them with, and start no
# threads of ours.
echo "== thread sanitizer build"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_UNITY_BUILD=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DLANCHAT_TSAN=ON -DLANCHAT_BENCH=OFF >/dev/null
cmake --build build-tsan --target thread_tests
TSAN_OPTIONS="suppressions=$PWD/tests/tsan-suppressions.txt second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure -j2 -L threads -E '^HistoryFailureTest\.'
