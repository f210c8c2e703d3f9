#!/usr/bin/env bash
# Installs what is missing, builds the desktop program (release, in build/)
# and starts it. Arguments are passed on to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKXD_SANITIZE=OFF -DKXD_BUILD_GUI=ON
cmake --build build --target kxd --parallel
exec build/shell/kxd "$@"
