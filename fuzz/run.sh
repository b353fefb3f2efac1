#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for SECONDS each, on its corpus
# (grown in BUILD/corpus/NAME), its seeds (fuzz/seeds/NAME) and its kept
# regression inputs (tests/fuzz/NAME). A crash, a sanitizer report, a hang
# (a target aborts when a run outlives the give-up) or an input slower than
# the time-out stops the run with an error; the input is left in
# BUILD/findings/.
set -euo pipefail
# Absolute: a target may work in a folder of its own.
build=$(cd "$1" && pwd)
seconds=$2
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$build/findings"
for target in "$build"/fuzz_*; do
    name=$(basename "$target")
    name=${name#fuzz_}
    mkdir -p "$build/corpus/$name"
    corpora=("$build/corpus/$name")
    for extra in "$source_dir/fuzz/seeds/$name" "$source_dir/tests/fuzz/$name"; do
        if [ -d "$extra" ]; then corpora+=("$extra"); fi
    done
    echo "fuzz: $name for ${seconds}s"
    "$target" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -max_len=4096 \
        -print_final_stats=1 -artifact_prefix="$build/findings/$name-" "${corpora[@]}" \
        2> "$build/fuzz_$name.log" || { tail -n 60 "$build/fuzz_$name.log"; exit 1; }
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build/fuzz_$name.log" | sed "s/^/fuzz: $name: /"
done
