#!/usr/bin/env bash
# Installs what Dossiva needs, builds it and starts it on its own register.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target dossiva dossiva-db

program=build/program
if [ ! -f "$program/Data/File.Mdb" ]; then
  # The first run makes a new register; the generated login is printed once.
  "$program/dossiva-db" init "$program/Data/File.Mdb" --generate
fi
cd "$program"
exec ./dossiva
