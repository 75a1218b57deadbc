# Shared by the scripts: the source root, the build folder and a configured, built tree.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TOVRIK_BUILD_DIR:-$ROOT/build}"
JOBS="${TOVRIK_JOBS:-$(nproc)}"

tovrik_build() {  # tovrik_build <build-dir> [cmake args...]
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="${TOVRIK_BUILD_TYPE:-Release}" "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}
