# The launcher views on the machine's OpenGL (llvmpipe here): the font and style rebuild at UI scales 1 and 2 with
# the shipped fonts, one idle pass of the frame loop, the built-in browser's listing of a 10,000-entry folder,
# one frame of the shell on the dashboard and on the mods page over 1,000 features, the artwork catalogue's scan
# of a 1,000-file folder, the cover gallery's first frame for a serial with 8 covers, and the lobby room's snapshot
# and frame for a full room over the test lobby table.
tovrik_add_bench(launcher_views SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_launcher_views.cpp
                 LIBS tovrik::launcher_views tovrik::launcher_core tovrik::mods tovrik::disc_launch tovrik::cpu
                      tovrik::core tovrik::machine tovrik::platform SDL2::SDL2 OpenGL::GL)
add_dependencies(bench_launcher_views launcher_assets)
target_include_directories(bench_launcher_views PRIVATE ${PROJECT_SOURCE_DIR}/tests/launcher/views/support)
target_compile_definitions(bench_launcher_views PRIVATE TOVRIK_VIEWS_ASSETS="${PROJECT_BINARY_DIR}/assets")
