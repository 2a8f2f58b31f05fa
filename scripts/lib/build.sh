# Sourced by scripts/run, scripts/test and scripts/bench: installs what is
# missing, then configures and builds into build/ (or $CORVANELL_BUILD_DIR).
# Extra CMake options for the configure step: $CORVANELL_CMAKE_ARGS.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_DIR="${CORVANELL_BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/setup"
# Configures (when new, or when options are given) and builds one folder.
corvanell_build() {
  local dir="$1"; shift
  if [[ ! -f "$dir/build.ninja" || $# -gt 0 ]]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  fi
  cmake --build "$dir" -j"${CORVANELL_JOBS:-$(nproc)}"
}
# shellcheck disable=SC2086
corvanell_build "$BUILD_DIR" ${CORVANELL_CMAKE_ARGS:-}
