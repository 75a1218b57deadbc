# The shard loader in µs and ns: a manifest of 20,000 records parsed, a cache folder of 4096 libraries indexed, one
# shard bound; native dispatch; one call compared against the interpreter; a datashard replayed
# (bench_overlay_loader.cpp). Needs the overlay tests' window and shards.
if(TARGET overlay_test_shards)
  set(ov ${TOVRIK_OVERLAY_TEST_DIR})
  tovrik_add_bench(overlay_loader SOURCES bench_overlay_loader.cpp
                   LIBS tovrik::test_support tovrik::overlay tovrik::cpu tovrik::core tovrik::machine ${CMAKE_DL_LIBS})
  target_include_directories(bench_overlay_loader PRIVATE ${ov} ${PROJECT_SOURCE_DIR}/tests)
  add_dependencies(bench_overlay_loader overlay_test_shards overlay_test_window)
  target_compile_definitions(bench_overlay_loader PRIVATE WINDOW_BIN="${ov}/ov_window.bin"
                             FIXTURE_OK="${ov}/fixture_ok.so" FIXTURE_NOPAIR="${ov}/fixture_nopair.so"
                             BUILT_SHARDS_GCC_KSEG0="${ov}/built_gcc_kseg0")
endif()
