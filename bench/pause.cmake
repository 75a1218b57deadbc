# The pause loops' per-present costs: the overlay and HUD draw hooks with nothing installed, and one frozen-frame
# present on the software presenter at 1280 x 960.
tovrik_add_bench(pause SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_pause.cpp
                 LIBS tovrik::host tovrik::guest_session tovrik::cpu tovrik::core tovrik::machine SDL2::SDL2)
