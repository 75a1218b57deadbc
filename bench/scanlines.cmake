# The demo's overlay scene played by tovrik-game as it ships (the build's game.toml of the demo, the overlay toolchain
# beside the program), paced in an offscreen window on OpenGL: its frame rate with scanlines off and on, in one run.
if(TARGET demo_disc)
  tovrik_add_bench(scanlines SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_scanlines.cpp LIBS tovrik::platform)
  target_include_directories(bench_scanlines PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_dependencies(bench_scanlines tovrik-game demo_disc)
  if(TARGET overlay_toolchain)
    add_dependencies(bench_scanlines overlay_toolchain)
  endif()
  target_compile_definitions(bench_scanlines PRIVATE TOVRIK_GAME="$<TARGET_FILE:tovrik-game>"
    TOVRIK_DEMO_TOML="${TOVRIK_DEMO_TOML}" TOVRIK_DEMO_DIR="${TOVRIK_DEMO_DIR}" PYTHON3="${Python3_EXECUTABLE}"
    MKDISC="${PROJECT_SOURCE_DIR}/tools/mkdisc/mkdisc.py")
endif()
