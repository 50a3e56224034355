#!/bin/sh
# Runs the libFuzzer binaries of a -DLPR_FUZZ=ON clang build, each for the given
# number of seconds, starting from a copy of the committed seed corpus (new
# inputs go to BUILD/fuzz-work/<name>, crashes to BUILD/fuzz-artifacts/<name>/).
#
#   fuzz/run_libfuzzer.sh BUILD_DIR [SECONDS] [TARGET...]
set -eu
build=$1
secs=${2:-300}
shift $(( $# >= 2 ? 2 : 1 ))
here=$(cd "$(dirname "$0")" && pwd)
targets=${*:-"wk_model plate_ocr ssd polygon edit_distance image person_model raw_readers person_readers plate_init plate_frame"}
for t in $targets; do
    work="$build/fuzz-work/$t"
    art="$build/fuzz-artifacts/$t"
    mkdir -p "$work" "$art"
    cp -n "$here/corpus/$t/"* "$work/" 2>/dev/null || true
    # stdout is closed: the library's own progress lines are not findings.
    "$build/bin/${t}_fuzz" -max_total_time="$secs" -timeout=10 -max_len=4096 -close_fd_mask=1 \
        -print_final_stats=1 -artifact_prefix="$art/" "$work"
done
