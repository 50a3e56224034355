#!/usr/bin/env bash
# Instructions per frame of the plate library, counted by callgrind: a
# deterministic measure, the same on a busy machine as on an idle one.
#
#   bench/instructions.sh             1, 4 and 16 plates, 10 frames each
#   FRAMES=20 bench/instructions.sh   more frames per run
#   TOP=20 bench/instructions.sh      more functions in the listing
#
# Each run drives DoRecog through Create and Init (the frames of
# bench/bench_frame.cpp's BM_DoRecogFrame, scripted network outputs) in
# build/native/bin/lpr_instruction_frames. Callgrind collects only inside
# the frame loop (--toggle-collect), after three warm-up frames: neither
# Create, Init nor anything made on the first frame is counted.
#
# Instructions are split by ELF object: liblprnnie.so is the library;
# libmpi_emul.so and libvexonnie.so are the emulated platform (the frame
# conversion, the NNIE forward and its scripted outputs), reported apart.
# libc, libm and libstdc++ (memcpy, malloc, exp, operator new ...) count
# with whoever called them: called from the library, they are the library's.
set -euo pipefail
cd "$(dirname "$0")/.."

frames=${FRAMES:-10}
top=${TOP:-12}
build=build/native
driver=$build/bin/lpr_instruction_frames

need=()
command -v valgrind >/dev/null || need+=(valgrind)
command -v python3 >/dev/null || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
  echo "--- installing: ${need[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${need[@]}"
fi

if [ ! -f $build/CMakeCache.txt ]; then
  cmake --preset native >/dev/null
fi
cmake --build --preset native -j "${JOBS:-6}" --target lpr_instruction_frames lprnnie >/dev/null

out=$(mktemp -d /tmp/lpr_instructions.XXXXXX)
trap 'rm -rf "$out"' EXIT

for plates in 1 4 16; do
  valgrind --tool=callgrind --collect-atstart=no --toggle-collect=lpr_measured_frames \
    --compress-strings=no --compress-pos=no --callgrind-out-file="$out/callgrind.$plates" \
    "$driver" "$plates" "$frames" >"$out/run.$plates" 2>"$out/valgrind.$plates" || {
      echo "the run with $plates plate(s) failed:" >&2
      cat "$out/run.$plates" "$out/valgrind.$plates" >&2
      exit 1
    }
  python3 bench/callgrind_objects.py "$out/callgrind.$plates" "$frames" --top "$top" --json >"$out/split.$plates"
done

python3 - "$out" "$frames" <<'EOF'
import json, sys
out, frames = sys.argv[1], int(sys.argv[2])
runs = {p: json.load(open("%s/split.%d" % (out, p))) for p in (1, 4, 16)}
M = 1e6
print("Plate library, instructions per frame (callgrind; %d frames after 3 warm-up frames, "
      "Create and Init not counted)" % frames)
print("%7s %12s %12s %12s %12s" % ("plates", "library", "  own code", "  libc/libm", "platform"))
for p, r in runs.items():
    print("%7d %12s %12s %12s %12s" % (p, *("{:,.0f}".format(r[k]) for k in ("library", "library_own", "library_system", "platform"))))
per_plate = (runs[16]["library"] - runs[1]["library"]) / 15
fixed = runs[1]["library"] - per_plate
print("library per plate (1 to 16 plates): %.2f M; fixed per frame: %.2f M; "
      "at 4 plates: %.2f M (line %.2f M)" % (per_plate / M, fixed / M, runs[4]["library"] / M,
                                              (fixed + 4 * per_plate) / M))
print("library = its own code plus the libc, libm and libstdc++ code it calls; platform = libmpi_emul and "
      "libvexonnie (with the system code they call), apart")
for p in (1, 4, 16):
    print()
    print("top library functions at %d plate(s), instructions per frame (own code plus the system "
          "functions each calls):" % p)
    for fn, c in runs[p]["top"]:
        print("  %12s  %s" % ("{:,.0f}".format(c), fn[:110]))
EOF
