#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one briefly. JOBS
# (as make test passes it) bounds the parallel build; default: every core.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! ls fuzz/*.cpp >/dev/null 2>&1; then exit 0; fi
cmake --preset fuzz >/dev/null
# Only the fuzz targets and what they link: the server and bot are built by
# the test build already.
targets=()
for f in fuzz/*.cpp; do n=$(basename "$f" .cpp); targets+=("fuzz-$n"); done
cmake --build --preset fuzz -j "${JOBS:-$(nproc)}" --target "${targets[@]}"
for t in "${targets[@]}"; do
  bin="build-fuzz/bin/$t"
  name=$(basename "$bin")
  corpus="fuzz/corpus/${name#fuzz-}"
  mkdir -p "build-fuzz/corpus-$name"
  args=("build-fuzz/corpus-$name")
  [ -d "$corpus" ] && args+=("$corpus")
  echo "fuzzing $name for ${FUZZ_SECONDS:-20}s"
  "$bin" -max_total_time="${FUZZ_SECONDS:-20}" -timeout=5 -rss_limit_mb=2048 "${args[@]}" >"build-fuzz/$name.log" 2>&1 \
    || { tail -50 "build-fuzz/$name.log"; exit 1; }
done
