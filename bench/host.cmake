tovrik_add_bench(host SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_host.cpp
                 LIBS tovrik::host tovrik::guest_session tovrik::cpu tovrik::core tovrik::machine)
