# Sourced by scripts/run, scripts/test and scripts/bench: installs what is
# missing and defines corvanell_build. The plain build lives in build/ (or
# $CORVANELL_BUILD_DIR); extra CMake options for it: $CORVANELL_CMAKE_ARGS.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_DIR="${CORVANELL_BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/setup"
# Configures one folder (when new, or when options are given) and builds it:
#   corvanell_build <dir> [cmake options...] [-- <targets...>]
# Without targets, everything (the app, its tools and the tests).
corvanell_build() {
  local dir="$1"; shift
  local options=() targets=()
  while [[ $# -gt 0 && "$1" != "--" ]]; do options+=("$1"); shift; done
  [[ $# -gt 0 ]] && { shift; targets=("$@"); }
  if [[ ! -f "$dir/build.ninja" || ${#options[@]} -gt 0 ]]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
  fi
  # A full build takes about 8 GB (the sanitizer build with its tests);
  # the compiler's "No space left on device" deep in the log is easy to miss.
  local free_kb
  free_kb=$(df -Pk "$dir" 2>/dev/null | awk 'NR==2 {print $4}')
  if [[ -n "$free_kb" && "$free_kb" -lt $((10 * 1024 * 1024)) ]]; then
    echo "warning: only $((free_kb / 1024 / 1024)) GB free under $dir; a full build needs about 10 GB" >&2
  fi
  local target_args=()
  [[ ${#targets[@]} -gt 0 ]] && target_args=(--target "${targets[@]}")
  cmake --build "$dir" -j"${CORVANELL_JOBS:-$(nproc)}" "${target_args[@]}"
}
# The plain build of the app: scripts/run and scripts/bench.
corvanell_build_plain() {
  # shellcheck disable=SC2086
  corvanell_build "$BUILD_DIR" ${CORVANELL_CMAKE_ARGS:-} "$@"
}
