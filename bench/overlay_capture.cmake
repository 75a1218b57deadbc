# Overlay capture: the DMA preserve hook's common path at 8 MiB, one snapshot, and the capture writer's JSON and
# Base64 output (bench_overlay_capture.cpp).
tovrik_add_bench(overlay_capture SOURCES bench_overlay_capture.cpp
                 LIBS tovrik::test_support tovrik::cpu tovrik::core tovrik::device_defaults)
target_include_directories(bench_overlay_capture PRIVATE ${PROJECT_SOURCE_DIR}/tests)
