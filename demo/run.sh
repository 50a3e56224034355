#!/usr/bin/env bash
# The demo in one command: installs what the build needs when it is missing,
# configures the native build on first use, builds the plate library, the
# simulated networks' models and lpr-demo, then runs lpr-demo on the default
# scene. Arguments go to lpr-demo (try --help), e.g.
#   demo/run.sh --scene random --seed 7 --out /tmp/frames
# LPR_DEMO_BUILD_DIR chooses another build directory (default build/native).
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
[ -f /usr/include/stb/stb_image_write.h ] || need+=(libstb-dev)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
if [ ${#need[@]} -gt 0 ]; then
  echo "--- installing: ${need[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${need[@]}"
fi

build=${LPR_DEMO_BUILD_DIR:-build/native}
mkdir -p "$build"
log="$build/demo-build.log"
echo "--- building the plate library and lpr-demo in $build (log: $log)"
{
  if [ ! -f "$build/CMakeCache.txt" ]; then
    if [ "$build" = build/native ]; then
      cmake --preset native
    else
      cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
    fi
  fi
  cmake --build "$build" -j "$(nproc)" --target lpr-demo lpr_demo_models lprnnie
} >"$log" 2>&1 || { tail -n 40 "$log"; echo "--- the build failed (full log: $log)" >&2; exit 1; }

exec "$build/bin/lpr-demo" "$@"
