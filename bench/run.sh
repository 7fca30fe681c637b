#!/usr/bin/env bash
# Builds the benchmark programs when needed and prints every figure, each beside its
# reference. Works in a temporary folder with its own settings folder and its own Xvfb
# (every window and every reference shown on it); leaves nothing behind.
# Not a test: the figures depend on the machine and are never checked.
#   ./bench/run.sh            (build folder: build, or $DOSSIVA_BENCH_BUILD)
#   ./bench/run.sh NAME...    only those programs (bench_server, ...)
#   DOSSIVA_BENCH_SIZES=10000/200,100000/200 ./bench/run.sh   (only these repository registers)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${DOSSIVA_BENCH_BUILD:-build}

./scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if ! cmake --build "$build" --target dossiva-scan bare_dialog >"$build/bench-core.buildlog" 2>&1; then
  tail -n 30 "$build/bench-core.buildlog" >&2
  echo "the program's core does not build; no figures" >&2
  exit 1
fi

# Every bench/bench_*.cpp is a program; one that does not build is reported and skipped.
programs=()
wanted=("$@")
for source in bench/bench_*.cpp; do
  name=$(basename "$source" .cpp)
  if [ ${#wanted[@]} -gt 0 ] && [[ ! " ${wanted[*]} " == *" $name "* ]]; then
    continue
  fi
  if cmake --build "$build" --target "$name" >"$build/$name.buildlog" 2>&1; then
    programs+=("$name")
  else
    echo "$name could not be built (see $build/$name.buildlog)" >&2
  fi
done

work=$(mktemp -d)
xvfb=
# A database server of the benchmarks' own, for team mode (in a folder its user may enter).
server=$(mktemp -u /tmp/dossiva-bench-server.XXXXXX)
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; bash "$root/tests/server/pg-server.sh" stop "$server"; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
bash tests/server/pg-server.sh start "$server"
export DOSSIVA_BENCH_SERVER=$server
mkdir -p "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
export TMPDIR=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
export SANE_CONFIG_DIR=$root/tests/fixtures/sane

# Xvfb picks a free display itself and writes its number once it is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
if [ -s "$work/display" ]; then
  export DISPLAY=":$(tr -d '[:space:]' <"$work/display")" QT_QPA_PLATFORM=xcb
else
  echo "Xvfb did not start: the windows are drawn offscreen" >&2
  export QT_QPA_PLATFORM=offscreen
fi

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')," \
  "$(awk '/MemTotal/ { printf "%.1f GB", $2 / 1048576 }' /proc/meminfo) memory;" \
  "temporary folder on $(df -T "$work" | awk 'NR == 2 { print $2 }'); $(date -u '+%Y-%m-%d %H:%M UTC')"

for name in "${programs[@]}"; do
  echo
  echo "== $name (load average before: $(cut -d' ' -f1-3 /proc/loadavg))"
  (cd "$work" && "$root/$build/bench/$name") || echo "$name ended with an error" >&2
  echo "(load average after: $(cut -d' ' -f1-3 /proc/loadavg))"
done
