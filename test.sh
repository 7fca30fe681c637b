#!/usr/bin/env bash
# Installs what Dossiva needs, builds it and runs every test: the plain build with the
# end-to-end tests; the suite again under AddressSanitizer and UndefinedBehaviorSanitizer (clang);
# each fuzz target for a bounded time, after replaying the inputs that once broke it.
# Any failing step fails the script.
set -euo pipefail
cd "$(dirname "$0")"
root="$PWD"
jobs="$(nproc)"
started=$SECONDS

step() { printf '\n==== %s (%d s so far)\n' "$*" "$((SECONDS - started))"; }

./scripts/install-deps.sh

step "build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# Sanitizer reports stop the test that raised them; leaks are checked at exit, with only
# system libraries' own allocations suppressed.
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0"

# One clang build serves both: the suite under the sanitizers, and the fuzz targets (the
# library is traced for coverage as well, which the tests do not mind).
step "sanitizers and fuzz targets: build"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DDOSSIVA_FUZZ=ON -DDOSSIVA_SANITIZE=ON >/dev/null
cmake --build build-fuzz -j "$jobs"
step "sanitizers: tests"
# QtTest's crash handler would attach a debugger to an instrumented process: the sanitizer
# report says more, and at once.
QTEST_DISABLE_STACK_DUMP=1 ctest --test-dir build-fuzz -LE e2e --output-on-failure -j "$jobs"

# Seconds of fuzzing per target; the whole stays at a few minutes.
declare -A fuzz_seconds=([picture]=60 [metafile]=30 [tips]=30 [connect]=15 [schema]=30 [csv]=20 [xlsx]=20 [postings]=20)
for target in picture metafile tips connect schema csv xlsx postings; do
  binary="build-fuzz/fuzz/fuzz_$target"
  work="build-fuzz/fuzz-work/$target"
  artifacts="build-fuzz/fuzz-artifacts/$target/"
  rm -rf "$work" "$artifacts"
  mkdir -p "$work" "$artifacts"
  options=(-rss_limit_mb=2048 -timeout=30 -artifact_prefix="$artifacts")
  if [ -f "fuzz/$target.dict" ]; then options+=(-dict="fuzz/$target.dict"); fi

  step "fuzz $target: regressions"
  mapfile -t regressions < <(find "fuzz/regressions/$target" -type f ! -name '.*' 2>/dev/null | sort)
  if [ ${#regressions[@]} -gt 0 ]; then
    "$binary" "${options[@]}" "${regressions[@]}"
  fi

  step "fuzz $target: ${fuzz_seconds[$target]} s"
  if ! "$binary" "${options[@]}" -max_total_time="${fuzz_seconds[$target]}" -print_final_stats=1 \
      "$work" "fuzz/corpus/$target" 2>"build-fuzz/fuzz-$target.log"; then
    tail -n 80 "build-fuzz/fuzz-$target.log"
    echo "fuzz $target failed: the input is in $artifacts; keep it under fuzz/regressions/$target/ once mended" >&2
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "build-fuzz/fuzz-$target.log" || true
done

step "all passed"
