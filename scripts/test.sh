#!/usr/bin/env bash
# The project's one test command: installs what is missing, then configures,
# builds and runs the tests of the three variants (native, sanitizers,
# 32-bit ARM under qemu-arm). Exits non-zero on any failure.
#   scripts/test.sh            all three variants
#   scripts/test.sh native     only the named variants
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
command -v arm-linux-gnueabihf-g++ >/dev/null || need+=(g++-arm-linux-gnueabihf)
command -v qemu-arm >/dev/null || need+=(qemu-user)
[ -f /usr/include/stb/stb_image.h ] || need+=(libstb-dev)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
if [ ${#need[@]} -gt 0 ]; then
  echo "--- installing: ${need[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${need[@]}"
fi

variants=("$@")
[ ${#variants[@]} -gt 0 ] || variants=(native asan arm)
jobs=$(nproc)

for v in "${variants[@]}"; do
  echo "=== variant $v"
  cmake --preset "$v" >/dev/null
  cmake --build --preset "$v" -j "$jobs"
  ctest --preset "$v" -j "$jobs"
done
echo "=== all variants passed: ${variants[*]}"
