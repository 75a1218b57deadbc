# Video telemetry and the frame readouts (bench_video_telemetry.cpp): one program with every readout off, one with
# all of them on.
foreach(variant video_telemetry video_telemetry_readouts)
  tovrik_add_bench(${variant} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_video_telemetry.cpp
                   LIBS tovrik::host tovrik::guest_session tovrik::cpu tovrik::core tovrik::machine SDL2::SDL2)
endforeach()
target_compile_definitions(bench_video_telemetry_readouts PRIVATE TOVRIK_BENCH_READOUTS_ON=1)
