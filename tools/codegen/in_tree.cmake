# The build folder laid out as the demo's code-generation project, so the program's own generate and rebuild
# actions work from a checkout: game.toml (the demo's, its paths relative to this folder), tovrik/ with the CLI, the
# rebuild helper, the disc-set tool and our kernel's image and description (links into the source and build
# trees), generated/ with the title's sources (written by the program's own build, runtime/host) and
# tovrik/generated/ with our kernel's as OpenBIOS_full.c and OpenBIOS_dispatch.c. The demo's configuration names
# "." as its build folder, so the product is this folder's tovrik-game. Included by tools/CMakeLists.txt.
if(NOT TOVRIK_TITLE_EXE STREQUAL "demo")
  return()
endif()
set(proj ${PROJECT_BINARY_DIR})
# The marker that makes this folder the root game.toml's paths are read against (and keeps it out of git).
file(CONFIGURE OUTPUT ${proj}/.gitignore CONTENT "*\n")
file(READ ${PROJECT_SOURCE_DIR}/demo/game.toml demo_toml)
string(REPLACE "\"build/demo/" "\"demo/" demo_toml "${demo_toml}")
string(REPLACE "seeds = \"demo/title.json\"" "seeds = \"${PROJECT_SOURCE_DIR}/demo/title.json\"" demo_toml
       "${demo_toml}")
file(CONFIGURE OUTPUT ${proj}/game.toml CONTENT "${demo_toml}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/demo/game.toml)

file(MAKE_DIRECTORY ${proj}/tovrik/tools/new_project_layout ${proj}/tovrik/generated)
foreach(pair "tovrik_cli.py:tovrik/tovrik_cli.py" "deferred_rebuild.py:tovrik/deferred_rebuild.py"
             "tools/new_project_layout/update_disc_set.py:tovrik/tools/new_project_layout/update_disc_set.py")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/tools/codegen/${from} ${proj}/${to} SYMBOLIC)
endforeach()
file(CREATE_LINK ${TOVRIK_OPENBIOS_DIR} ${proj}/tovrik/kernel SYMBOLIC)

# Our kernel's sources as the project's own generation writes them (all bodies in OpenBIOS_full.c, as
# tovrik_cli.py names them), generated from the image and description the program's build generates its split copy
# in kernel/gen from.
set(kgen ${TOVRIK_OPENBIOS_DIR}/gen_project)
set(tgen ${proj}/tovrik/generated)
add_custom_command(OUTPUT ${tgen}/OpenBIOS_full.c ${tgen}/OpenBIOS_dispatch.c ${tgen}/psx_codegen_module.h
  COMMAND ${Python3_EXECUTABLE} ${TOVRIK_CODEGEN_SCRIPT} bios ${TOVRIK_OPENBIOS_DIR}/openbios.bin
          --desc ${TOVRIK_OPENBIOS_DIR}/openbios.json --out ${kgen}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${kgen}/psx_bios_funcs_000.c ${tgen}/OpenBIOS_full.c
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${kgen}/psx_bios_dispatch.c ${tgen}/OpenBIOS_dispatch.c
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${kgen}/psx_codegen_module.h ${tgen}/psx_codegen_module.h
  DEPENDS ${TOVRIK_OPENBIOS_DIR}/openbios.bin ${TOVRIK_OPENBIOS_DIR}/openbios.json ${TOVRIK_CODEGEN_TOOL_SOURCES}
  COMMENT "in-tree project: tovrik/generated/OpenBIOS_*.c" VERBATIM)
add_custom_target(in_tree_project ALL DEPENDS ${tgen}/OpenBIOS_full.c ${tgen}/OpenBIOS_dispatch.c)
add_dependencies(in_tree_project openbios_rom)
add_dependencies(tovrik-game in_tree_project)
