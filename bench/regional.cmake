# The regional hand-off's identification of a disc: serial, payload size and a SHA-256 of the whole payload for each
# profile that passes the first two, on a 700 MB image.
tovrik_add_bench(regional SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_regional.cpp
                 LIBS tovrik::host tovrik::guest_session tovrik::cpu tovrik::core tovrik::machine)
target_include_directories(bench_regional PRIVATE ${PROJECT_SOURCE_DIR}/tests/disc)
