# The per-frame pad pipeline: sample_pad_into_sio with two virtual gamepads, and again with PSX_DEV_INPUT on (it
# scans every joystick), which is read once per process and so needs a program of its own.
set(pad_pipeline_libs stdc++ tovrik::input tovrik::core tovrik::machine SDL2::SDL2)
tovrik_add_bench(pad_pipeline SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_pad_pipeline.cpp LIBS ${pad_pipeline_libs})
tovrik_add_bench(pad_pipeline_dev_input SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_pad_pipeline.cpp
                 LIBS ${pad_pipeline_libs})
target_compile_definitions(bench_pad_pipeline_dev_input PRIVATE TOVRIK_DEV_INPUT=1)
foreach(t bench_pad_pipeline bench_pad_pipeline_dev_input)
  target_compile_definitions(${t} PRIVATE TOVRIK_BENCH_TMP="${PROJECT_BINARY_DIR}/bench-tmp")
endforeach()
