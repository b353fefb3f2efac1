#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for SECONDS each, on its corpus
# (grown in BUILD/corpus/NAME), its seeds (fuzz/seeds/NAME) and its kept
# regression inputs (tests/fuzz/NAME), and prints how many inputs a second
# it took. A crash, a sanitizer report, a hang (a target aborts when a run
# outlives the give-up) or an input slower than the time-out stops the run
# with an error; the input is left in BUILD/findings/. Each target's output
# goes to BUILD/fuzz-logs/NAME.log.
set -euo pipefail
# Absolute: a target may work in a folder of its own.
build=$(cd "$1" && pwd)
seconds=$2
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$build/findings" "$build/fuzz-logs"
# The folders the targets write in, in memory where the machine has it:
# a target that keeps files costs a disk's syscalls an input otherwise.
scratch_base=/tmp
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch_base=/dev/shm; fi
scratch=$(mktemp -d "$scratch_base/hakobu-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
for target in "$build"/fuzz_*; do
    # Only the targets: the build folder may hold other files of that name.
    if [ ! -f "$target" ] || [ ! -x "$target" ]; then continue; fi
    name=$(basename "$target")
    name=${name#fuzz_}
    log="$build/fuzz-logs/$name.log"
    mkdir -p "$build/corpus/$name"
    corpora=("$build/corpus/$name")
    for extra in "$source_dir/fuzz/seeds/$name" "$source_dir/tests/fuzz/$name"; do
        if [ -d "$extra" ]; then corpora+=("$extra"); fi
    done
    echo "fuzz: $name for ${seconds}s"
    TMPDIR="$scratch" "$target" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -max_len=4096 \
        -print_final_stats=1 -artifact_prefix="$build/findings/$name-" "${corpora[@]}" \
        2> "$log" || { tail -n 60 "$log"; exit 1; }
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$log" | sed "s/^/fuzz: $name: /"
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    echo "fuzz: $name: ${rate:-?} inputs a second"
done
