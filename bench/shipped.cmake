# The demo as it ships, through tovrik-game: each scene headless with the demo's game.toml, beside the same with
# PSX_IDLE_SKIP=0.
if(TARGET demo_disc AND TARGET tovrik-game)
  add_executable(bench_shipped bench_shipped.cpp)
  target_link_libraries(bench_shipped PRIVATE tovrik::platform)
  target_include_directories(bench_shipped PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_dependencies(bench_shipped tovrik-game demo_disc openbios_rom)
  if(TARGET overlay_toolchain)
    add_dependencies(bench_shipped overlay_toolchain)
  endif()
  target_compile_definitions(bench_shipped PRIVATE TOVRIK_GAME="$<TARGET_FILE:tovrik-game>"
                             TOVRIK_DEMO_DIR="${TOVRIK_DEMO_DIR}" TOVRIK_DEMO_TOML="${TOVRIK_DEMO_TOML}"
                             PYTHON3="${Python3_EXECUTABLE}" MKDISC="${PROJECT_SOURCE_DIR}/tools/mkdisc/mkdisc.py")
endif()
