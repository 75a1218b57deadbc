# The memory-card manager: one frame of its window over two full cards (CPU only, no GL) and a Save Card of one card
# with both backups.
tovrik_add_bench(card_manager SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_card_manager.cpp
                 LIBS tovrik::launcher_views tovrik::launcher_core tovrik::mods tovrik::disc_launch tovrik::cpu
                      tovrik::core tovrik::machine tovrik::platform SDL2::SDL2)
