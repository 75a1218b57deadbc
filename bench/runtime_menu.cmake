# The runtime menu's software renderer: one full redraw at 640 x 480 and 1920 x 1080.
tovrik_add_bench(runtime_menu SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_runtime_menu.cpp LIBS tovrik::launcher_core)
