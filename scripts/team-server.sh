#!/usr/bin/env bash
# Team mode on this machine, to try it: a database server of Dossiva's own in
# /tmp/dossiva-team-USER (or $DOSSIVA_TEAM_SERVER), the register "dossiva" on it with a first
# operator "admin" of authority 超级权限 (its password printed once), and Dossiva's settings
# pointing at it. Run again, it starts that server if it stopped. ./run.sh then opens it.
# An office's own server is a PostgreSQL of its own: see the README.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target dossiva dossiva-db >/dev/null
tool=build/program/dossiva-db
dir=${DOSSIVA_TEAM_SERVER:-/tmp/dossiva-team-$(id -un)}

if ! bash tests/server/pg-server.sh resume "$dir" 2>/dev/null || [ ! -f "$dir/server.env" ]; then
  bash tests/server/pg-server.sh start "$dir"
  port=$(sed -n 's/^DOSSIVA_TEST_PGPORT=//p' "$dir/server.env")
  "$tool" init --server "postgresql://tester@/dossiva?host=$dir&port=$port" --user admin --generate </dev/null
fi
port=$(sed -n 's/^DOSSIVA_TEST_PGPORT=//p' "$dir/server.env")
"$tool" use "postgresql://127.0.0.1:$port/dossiva"
