tovrik_add_bench(host_session SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_host_session.cpp LIBS tovrik::platform)
add_dependencies(bench_host_session tovrik-game)
target_compile_definitions(bench_host_session PRIVATE TOVRIK_GAME="$<TARGET_FILE:tovrik-game>"
                           TOVRIK_BIOS_DIR="${PROJECT_BINARY_DIR}/bios")
