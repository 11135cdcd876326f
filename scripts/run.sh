#!/usr/bin/env bash
# Builds the editor and starts it on a scratch copy of the demo Wine prefix
# (examples/demo-prefix stays as it is; the copy is made afresh on every run).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target VelmRegEdit

scratch="$PWD/.scratch/demo-prefix"
rm -rf "$scratch"
mkdir -p "$(dirname "$scratch")"
cp -a examples/demo-prefix "$scratch"

echo "WINEPREFIX=$scratch"
WINEPREFIX="$scratch" exec build/editor/VelmRegEdit
