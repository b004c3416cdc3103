#!/usr/bin/env bash
# Installs what is missing, builds lanchat and starts it; arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target lanchat
exec build/app/lanchat "$@"
