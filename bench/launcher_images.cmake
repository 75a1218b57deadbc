# The launcher's pictures: refusing an oversized picture from its header against decoding a 2048 x 2048 PNG, and
# the colour-key pass over 2048 x 2048 pixels.
tovrik_add_bench(launcher_images SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_launcher_images.cpp
                 LIBS tovrik::launcher_core ZLIB::ZLIB)
