#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one briefly. JOBS
# (as make test passes it) bounds the parallel build and how many targets
# fuzz at once; default: every core.
#
#   tools/run-fuzz-smoke.sh start   configure, and start the build in the
#                                   background at the lowest priority
#   tools/run-fuzz-smoke.sh stop    end a build started so (a failed test run)
#   tools/run-fuzz-smoke.sh         finish the build (waiting for one started
#                                   so) and fuzz every target
#
# make test starts the build after the browser tests, before the others:
# they leave the cores idle much of the time (processes waiting on their
# server), and at the idle priority the build takes only what they leave.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! ls fuzz/*.cpp >/dev/null 2>&1; then exit 0; fi
jobs=${JOBS:-$(nproc)}
pid_file=build-fuzz/background-build.pid
rc_file=build-fuzz/background-build.rc
log_file=build-fuzz/background-build.log

# Only the fuzz targets and what they link: the server and bot are built by
# the test build already.
targets=()
for f in fuzz/*.cpp; do n=$(basename "$f" .cpp); targets+=("fuzz-$n"); done

case "${1:-}" in
start)
    cmake --preset fuzz >/dev/null
    rm -f "$rc_file"
    # A process group of its own (job control), so that `stop` ends the
    # whole build by its id; scheduled only when nothing else wants the
    # processor. Not a session of its own: the kernel shares the processor
    # fairly between sessions, whatever their priorities.
    set -m
    chrt --idle 0 nice -n 19 bash -c 'cmake --build --preset fuzz -j "$3" --target "${@:4}" >"$1" 2>&1; echo $? >"$2"' \
        build "$log_file" "$rc_file" "$jobs" "${targets[@]}" </dev/null >/dev/null 2>&1 &
    echo $! >"$pid_file"
    exit 0
    ;;
stop)
    if [ -f "$pid_file" ]; then
        kill -- "-$(cat "$pid_file")" 2>/dev/null || true
        rm -f "$pid_file"
    fi
    exit 0
    ;;
"") ;;
*)
    echo "usage: $0 [start|stop]" >&2
    exit 2
    ;;
esac

if [ -f "$pid_file" ]; then
    while [ ! -f "$rc_file" ] && kill -0 "$(cat "$pid_file")" 2>/dev/null; do sleep 1; done
    rm -f "$pid_file"
    if [ "$(cat "$rc_file" 2>/dev/null || echo 1)" != 0 ]; then
        tail -50 "$log_file"
        echo "the fuzz build failed ($log_file)"
        exit 1
    fi
else
    cmake --preset fuzz >/dev/null
fi
# Nothing left to do after a background build; the whole build otherwise.
cmake --build --preset fuzz -j "$jobs" --target "${targets[@]}"

# Each target fuzzes for FUZZ_SECONDS on a core of its own, JOBS at once.
fuzz_one() {
    local name=$1
    local corpus="fuzz/corpus/${name#fuzz-}"
    mkdir -p "build-fuzz/corpus-$name"
    local args=("build-fuzz/corpus-$name")
    [ -d "$corpus" ] && args+=("$corpus")
    echo "fuzzing $name for ${FUZZ_SECONDS:-20}s"
    "build-fuzz/bin/$name" -max_total_time="${FUZZ_SECONDS:-20}" -timeout=5 -rss_limit_mb=2048 "${args[@]}" \
        >"build-fuzz/$name.log" 2>&1 || { tail -50 "build-fuzz/$name.log"; return 1; }
}
failed=0
running=0
for t in "${targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
    fuzz_one "$t" &
    running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
exit "$failed"
