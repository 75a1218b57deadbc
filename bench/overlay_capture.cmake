# Overlay capture: the DMA preserve hook's common path at 8 MiB, one snapshot, and the capture writer's JSON and
# Base64 output (bench_overlay_capture.cpp).
tovrik_add_bench(overlay_capture SOURCES bench_overlay_capture.cpp
                 LIBS tovrik::test_support tovrik::overlay tovrik::cpu tovrik::core tovrik::machine)
target_include_directories(bench_overlay_capture PRIVATE ${PROJECT_SOURCE_DIR}/tests)
# One shard compiled by the staged toolchain's shard builder from the overlay tests' window, gcc against tcc.
if(TARGET overlay_test_window AND TARGET overlay_toolchain)
  find_program(TOVRIK_BENCH_TCC tcc)
  add_dependencies(bench_overlay_capture overlay_test_window overlay_toolchain)
  target_compile_definitions(bench_overlay_capture PRIVATE
    BENCH_WINDOW_BIN="${TOVRIK_OVERLAY_TEST_DIR}/ov_window.bin"
    BENCH_WINDOW_ENTRIES="${TOVRIK_OVERLAY_TEST_DIR}/ov_window_entries.txt"
    BENCH_TOOLCHAIN="${PROJECT_BINARY_DIR}/overlay_toolchain" BENCH_CC="${CMAKE_C_COMPILER}"
    BENCH_TCC="${TOVRIK_BENCH_TCC}")
endif()
