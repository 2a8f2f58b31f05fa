# Sourced by scripts/run and scripts/test: installs what is missing, then
# configures and builds into build/ (or $CORVANELL_BUILD_DIR).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_DIR="${CORVANELL_BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/setup"
if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$BUILD_DIR" -j"${CORVANELL_JOBS:-$(nproc)}"
