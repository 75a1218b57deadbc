tovrik_add_bench(host_frame SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_host_frame.cpp
                 LIBS tovrik::host tovrik::guest_session tovrik::cpu tovrik::core tovrik::machine SDL2::SDL2)
