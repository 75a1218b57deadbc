# Build-time generation of a title module: tovrik_codegen_title(<out_var> NAME <name> EXE <file.exe>
#   [DESC <title.json>] [DEPENDS <targets...>] [SPLIT <n>])
# Writes the module's sources into ${PROJECT_BINARY_DIR}/codegen/<name> (never into the source tree) and sets
# <out_var> to the list of C sources to compile into the program that links the module.
file(GLOB TOVRIK_CODEGEN_TOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/codegen.py
     ${CMAKE_CURRENT_LIST_DIR}/tovrik_codegen/*.py)
set(TOVRIK_CODEGEN_TOOL_SOURCES ${TOVRIK_CODEGEN_TOOL_SOURCES} CACHE INTERNAL "")
set(TOVRIK_CODEGEN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/codegen.py CACHE INTERNAL "")

function(tovrik_codegen_title out_var)
  cmake_parse_arguments(A "" "NAME;EXE;SPLIT;DESC" "DEPENDS" ${ARGN})
  set(desc_args)
  if(A_DESC)
    set(desc_args --desc ${A_DESC})
  endif()
  if(NOT A_SPLIT)
    set(A_SPLIT 1)
  endif()
  set(dir ${PROJECT_BINARY_DIR}/codegen/${A_NAME})
  set(srcs ${dir}/psx_game_dispatch.c)
  math(EXPR last "${A_SPLIT} - 1")
  foreach(k RANGE ${last})
    string(SUBSTRING "00${k}" 0 -1 padded)
    string(LENGTH "${padded}" len)
    math(EXPR from "${len} - 3")
    string(SUBSTRING "${padded}" ${from} 3 padded)
    list(APPEND srcs ${dir}/psx_game_funcs_${padded}.c)
  endforeach()
  add_custom_command(OUTPUT ${srcs} ${dir}/psx_codegen_module.h
    COMMAND ${Python3_EXECUTABLE} ${TOVRIK_CODEGEN_SCRIPT} title ${A_EXE} --out ${dir} --split ${A_SPLIT} ${desc_args}
    DEPENDS ${A_EXE} ${A_DESC} ${A_DEPENDS} ${TOVRIK_CODEGEN_TOOL_SOURCES}
    COMMENT "codegen: ${A_NAME}" VERBATIM)
  set(${out_var} ${srcs} PARENT_SCOPE)
  set(${out_var}_DIR ${dir} PARENT_SCOPE)
endfunction()
