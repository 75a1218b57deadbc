# The launcher core's filters for presented video at 1920 x 1080: frame blending and the flash guard, against a
# plain copy of the frame.
tovrik_add_bench(launcher_video SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_launcher_video.cpp LIBS tovrik::launcher_core)
