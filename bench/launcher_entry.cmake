# The launcher entry's start under an X display (xvfb-run -a): from the entry to the window with its GL context, and
# to the first presented frame, from the boot-timing marks of the entry driver the launcher tests also start.
if(NOT TARGET launcher_entry_driver)
  add_executable(launcher_entry_driver ${PROJECT_SOURCE_DIR}/tests/launcher/entry_driver.cpp)
  target_link_libraries(launcher_entry_driver PRIVATE tovrik::launcher_core tovrik::input tovrik::platform SDL2::SDL2)
endif()
tovrik_add_bench(launcher_entry SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_launcher_entry.cpp LIBS tovrik::platform)
add_dependencies(bench_launcher_entry launcher_entry_driver)
target_compile_definitions(bench_launcher_entry PRIVATE LAUNCHER_ENTRY_DRIVER="$<TARGET_FILE:launcher_entry_driver>")
