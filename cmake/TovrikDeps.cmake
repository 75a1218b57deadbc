# Finds every outside library the build uses. A missing one stops configuration and names the
# Debian package that brings it (scripts/install-deps installs them all).
find_package(PkgConfig QUIET)
if(NOT PkgConfig_FOUND)
  message(FATAL_ERROR "pkg-config not found: install the Debian package 'pkg-config' (or run scripts/install-deps)")
endif()

macro(tovrik_require_package pkg debian)
  find_package(${pkg} ${ARGN} QUIET)
  if(NOT ${pkg}_FOUND)
    message(FATAL_ERROR "${pkg} not found: install the Debian package '${debian}' (or run scripts/install-deps)")
  endif()
endmacro()

macro(tovrik_require_pkgconfig var module debian)
  pkg_check_modules(${var} QUIET IMPORTED_TARGET ${module})
  if(NOT ${var}_FOUND)
    message(FATAL_ERROR "${module} not found: install the Debian package '${debian}' (or run scripts/install-deps)")
  endif()
endmacro()

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
tovrik_require_package(SDL2 libsdl2-dev)
tovrik_require_package(fmt libfmt-dev)
tovrik_require_package(nlohmann_json nlohmann-json3-dev)
tovrik_require_package(toml11 libtoml11-dev)
tovrik_require_package(ZLIB zlib1g-dev)
set(OpenGL_GL_PREFERENCE GLVND)
tovrik_require_package(OpenGL libegl-dev)
tovrik_require_pkgconfig(IMGUI imgui libimgui-dev)
tovrik_require_pkgconfig(WEBP libwebp libwebp-dev)
tovrik_require_pkgconfig(XXHASH libxxhash libxxhash-dev)
tovrik_require_pkgconfig(ZSTD libzstd libzstd-dev)
tovrik_require_pkgconfig(LZMA liblzma liblzma-dev)
tovrik_require_pkgconfig(FLAC flac libflac-dev)

find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb)
if(NOT STB_INCLUDE_DIR)
  message(FATAL_ERROR "stb_image.h not found: install the Debian package 'libstb-dev' (or run scripts/install-deps)")
endif()

# ImGui's SDL2 and OpenGL3 back ends ship as sources in the package's documentation folder, their headers beside
# the library's.
find_file(IMGUI_IMPL_SDL_CPP imgui_impl_sdl.cpp
  PATHS /usr/share/doc/libimgui-dev/examples/backends /usr/share/imgui/backends NO_DEFAULT_PATH)
find_file(IMGUI_IMPL_OPENGL3_CPP imgui_impl_opengl3.cpp
  PATHS /usr/share/doc/libimgui-dev/examples/backends /usr/share/imgui/backends NO_DEFAULT_PATH)
find_path(IMGUI_BACKENDS_DIR imgui_impl_opengl3.h
  PATHS /usr/include/imgui/backends NO_DEFAULT_PATH)
if(NOT IMGUI_IMPL_SDL_CPP OR NOT IMGUI_IMPL_OPENGL3_CPP OR NOT IMGUI_BACKENDS_DIR)
  message(FATAL_ERROR "ImGui back-end sources not found: install the Debian package 'libimgui-dev' (or run scripts/install-deps)")
endif()

# Tests and benchmarks write real image files (texture packs, replacement images) with libpng, libjpeg-turbo and
# libwebp's encoder, animated WebP with libwebpmux.
if(TOVRIK_BUILD_TESTS OR TOVRIK_BUILD_BENCH)
  tovrik_require_package(PNG libpng-dev)
  tovrik_require_package(JPEG libjpeg62-turbo-dev)
  tovrik_require_pkgconfig(WEBPMUX libwebpmux libwebp-dev)
endif()
if(TOVRIK_BUILD_TESTS)
  tovrik_require_package(GTest libgtest-dev)
  include(GoogleTest)
endif()
if(TOVRIK_BUILD_BENCH AND NOT TOVRIK_SANITIZE)
  tovrik_require_package(benchmark libbenchmark-dev)
endif()

# Guest test programs are built with Debian's MIPS cross compiler.
find_program(TOVRIK_MIPS_GCC mipsel-linux-gnu-gcc)
find_program(TOVRIK_MIPS_OBJCOPY mipsel-linux-gnu-objcopy)
find_package(Python3 COMPONENTS Interpreter REQUIRED)
