# The widescreen projection refresh the host frame runs every vblank, with nothing changed.
tovrik_add_bench(projection SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_projection.cpp
                 LIBS tovrik::host tovrik::guest_session tovrik::cpu tovrik::core tovrik::machine SDL2::SDL2)
