# Shared by the scripts: the source root, the build folder and a configured, built tree.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TOVRIK_BUILD_DIR:-$ROOT/build}"
JOBS="${TOVRIK_JOBS:-$(nproc)}"

# The compiler launcher of every build the scripts configure: Debian's ccache when it is installed (TOVRIK_CCACHE=0
# builds without it), so the builds of one checkout, and the checkouts of one machine, compile a file with the same
# flags once. The cache is the one the user's ccache configuration names (else ccache's own folder in the user's
# cache folder); when this user cannot write there, the build folder's own ccache/. A launcher the user chose (in
# the environment, or already in the build folder's cache) stays.
tovrik_launcher_args() {  # tovrik_launcher_args <build-dir>: sets TOVRIK_LAUNCHER to cmake arguments
  TOVRIK_LAUNCHER=()
  local dir="$1" cache cached=""
  [ -f "$dir/CMakeCache.txt" ] && cached="$(sed -n 's/^CMAKE_CXX_COMPILER_LAUNCHER:[A-Z]*=//p' "$dir/CMakeCache.txt")"
  if [ "${TOVRIK_CCACHE:-1}" = 0 ] || ! command -v ccache >/dev/null 2>&1; then
    # A build folder these scripts gave ccache builds without it again.
    if [ "$cached" = ccache ] || [[ "$cached" == "env;CCACHE_DIR="*";ccache" ]]; then
      TOVRIK_LAUNCHER=("-DCMAKE_C_COMPILER_LAUNCHER=" "-DCMAKE_CXX_COMPILER_LAUNCHER=")
    fi
    return 0
  fi
  [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}${CMAKE_C_COMPILER_LAUNCHER:-}$cached" ] || return 0
  local launcher="ccache"
  cache="$(ccache -k cache_dir 2>/dev/null || true)"
  if [ -z "$cache" ] || ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then
    launcher="env;CCACHE_DIR=$dir/ccache;ccache"
  fi
  TOVRIK_LAUNCHER=("-DCMAKE_C_COMPILER_LAUNCHER=$launcher" "-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher")
}

tovrik_configure() {  # tovrik_configure <source-dir> <build-dir> [cmake args...]
  local src="$1" dir="$2"
  shift 2
  tovrik_launcher_args "$dir"
  cmake -S "$src" -B "$dir" "${TOVRIK_LAUNCHER[@]}" "$@" >/dev/null
}

tovrik_build() {  # tovrik_build <build-dir> [cmake args...]
  local dir="$1"; shift
  tovrik_configure "$ROOT" "$dir" -DCMAKE_BUILD_TYPE="${TOVRIK_BUILD_TYPE:-Release}" "$@"
  cmake --build "$dir" -j "$JOBS"
}

# Builds the given targets of the tree as it is configured, so running the program never switches the tests of a
# test build off (which would leave ctest running stale test programs).
tovrik_build_target() {  # tovrik_build_target <build-dir> <target>...
  local dir="$1"; shift
  tovrik_configure "$ROOT" "$dir" -DCMAKE_BUILD_TYPE="${TOVRIK_BUILD_TYPE:-Release}"
  cmake --build "$dir" -j "$JOBS" --target "$@"
}

# Copies into <corpus> the files below <size> (find's -size, as 256k) of the given names that the tests left in the
# build's test-tmp: a passing case keeps them in test-tmp/fuzz-seeds, a failing one in its scratch folder. What a
# passing case keeps is decided by tests/fuzz/seed_names, so a name missing there is refused.
tovrik_seeds() {  # tovrik_seeds <corpus> <size> <name pattern>...
  local corpus="$1" size="$2" p
  shift 2
  mkdir -p "$corpus"
  local args=()
  for p in "$@"; do
    if ! grep -qxF -- "$p" "$ROOT/tests/fuzz/seed_names"; then
      echo "seeds: '$p' is not in tests/fuzz/seed_names, so the tests keep no such file" >&2
      exit 2
    fi
    args+=(-o -iname "$p")
  done
  [ -d "$BUILD/test-tmp" ] || return 0
  find "$BUILD/test-tmp" -type f -size "-$size" \( "${args[@]:1}" \) -print0 |
    while IFS= read -r -d '' f; do cp -f "$f" "$corpus/$(printf '%s' "$f" | md5sum | cut -c1-16)"; done
}
