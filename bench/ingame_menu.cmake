# The in-game menu's ImGui draw over a 1280 x 720 frame on llvmpipe (the GL fixture's window). Reported, not gated.
if(TARGET tovrik_gl_test_support)
  tovrik_add_bench(ingame_menu SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_ingame_menu.cpp
                   LIBS tovrik::launcher_ingame tovrik::launcher_core tovrik::gl_test_support tovrik::renderer
                        tovrik::test_support tovrik::core tovrik::machine)
endif()
