# SIO0: a guest-style STAT polling loop through the bus, and the port's device service with nothing pending.
tovrik_add_bench(input SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_input.cpp
                 LIBS tovrik::test_support tovrik::core tovrik::device_defaults)
