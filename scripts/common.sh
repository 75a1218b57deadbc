# Shared by the scripts: the source root, the build folder and a configured, built tree.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TOVRIK_BUILD_DIR:-$ROOT/build}"
JOBS="${TOVRIK_JOBS:-$(nproc)}"

tovrik_build() {  # tovrik_build <build-dir> [cmake args...]
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="${TOVRIK_BUILD_TYPE:-Release}" "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

# Builds one target of the tree as it is configured, so running the program never switches the tests of a test
# build off (which would leave ctest running stale test programs).
tovrik_build_target() {  # tovrik_build_target <build-dir> <target>
  cmake -S "$ROOT" -B "$1" -DCMAKE_BUILD_TYPE="${TOVRIK_BUILD_TYPE:-Release}" >/dev/null
  cmake --build "$1" -j "$JOBS" --target "$2"
}
