# Build-time generation of a title module: tovrik_codegen_title(<out_var> NAME <name> EXE <file.exe>
#   [DESC <title.json>] [DEPENDS <targets...>] [SPLIT <n>] [OUT_DIR <dir>] [PREFIX <file prefix>])
# Writes the module's sources into OUT_DIR (default ${PROJECT_BINARY_DIR}/codegen/<name>; never into the source
# tree), named PREFIX_dispatch.c and PREFIX_funcs_NNN.c (default psx_game), and sets <out_var> to the list of C
# sources to compile into the program that links the module.
file(GLOB TOVRIK_CODEGEN_TOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/codegen.py
     ${CMAKE_CURRENT_LIST_DIR}/tovrik_codegen/*.py)
set(TOVRIK_CODEGEN_TOOL_SOURCES ${TOVRIK_CODEGEN_TOOL_SOURCES} CACHE INTERNAL "")
set(TOVRIK_CODEGEN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/codegen.py CACHE INTERNAL "")

# tovrik_generated_c(<sources>...): gives generated C sources the options every compile of generated code takes
# (TOVRIK_GENERATED_CODE_OPTIONS, the top CMakeLists.txt), for the targets of the calling folder.
function(tovrik_generated_c)
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${TOVRIK_GENERATED_CODE_OPTIONS})
endfunction()

function(tovrik_codegen_title out_var)
  cmake_parse_arguments(A "" "NAME;EXE;SPLIT;DESC;OUT_DIR;PREFIX" "DEPENDS" ${ARGN})
  set(desc_args)
  if(A_DESC)
    set(desc_args --desc ${A_DESC})
  endif()
  if(NOT A_SPLIT)
    set(A_SPLIT 1)
  endif()
  set(dir ${PROJECT_BINARY_DIR}/codegen/${A_NAME})
  if(A_OUT_DIR)
    set(dir ${A_OUT_DIR})
  endif()
  if(NOT A_PREFIX)
    set(A_PREFIX psx_game)
  endif()
  # One rule per generated file: a second rule for the same folder stops Ninja ("multiple rules generate") and
  # races the first under a parallel make, so the second title is refused here and named.
  get_property(first GLOBAL PROPERTY TOVRIK_CODEGEN_RULE_${dir})
  if(first)
    message(FATAL_ERROR "tovrik_codegen_title(NAME ${A_NAME}): ${dir} is generated already, for ${first}; give "
                        "this title a NAME or OUT_DIR of its own")
  endif()
  set_property(GLOBAL PROPERTY TOVRIK_CODEGEN_RULE_${dir} "${A_NAME} in ${CMAKE_CURRENT_SOURCE_DIR}")
  set(srcs ${dir}/${A_PREFIX}_dispatch.c)
  math(EXPR last "${A_SPLIT} - 1")
  foreach(k RANGE ${last})
    string(SUBSTRING "00${k}" 0 -1 padded)
    string(LENGTH "${padded}" len)
    math(EXPR from "${len} - 3")
    string(SUBSTRING "${padded}" ${from} 3 padded)
    list(APPEND srcs ${dir}/${A_PREFIX}_funcs_${padded}.c)
  endforeach()
  add_custom_command(OUTPUT ${srcs} ${dir}/psx_codegen_module.h
    COMMAND ${Python3_EXECUTABLE} ${TOVRIK_CODEGEN_SCRIPT} title ${A_EXE} --out ${dir} --split ${A_SPLIT}
            --prefix ${A_PREFIX} ${desc_args}
    DEPENDS ${A_EXE} ${A_DESC} ${A_DEPENDS} ${TOVRIK_CODEGEN_TOOL_SOURCES}
    COMMENT "codegen: ${A_NAME}" VERBATIM)
  # The SLP vectoriser packs neighbouring guest register stores through vector registers (four movd and three
  # shuffles for four stores), which costs more than the stores.
  set_source_files_properties(${srcs} PROPERTIES COMPILE_OPTIONS -fno-tree-slp-vectorize)
  tovrik_generated_c(${srcs})
  set(${out_var} ${srcs} PARENT_SCOPE)
  set(${out_var}_DIR ${dir} PARENT_SCOPE)
endfunction()

# Build-time compilation of an overlay shard, as the outside overlay compiler builds one: the prelude beside
# generated (or test) sources, into a shared library that imports nothing from the program.
#   tovrik_overlay_shard(<target> OUTPUT <file.so> SOURCES <c files...> COMPILER gcc|tcc PAIR_ID <hex>
#                        [DEPENDS <files or targets...>] [INCLUDES <dirs...>] [DEFINES <NAME[=value]...>])
# gcc builds with -fvisibility=hidden (only the exports and the func_ bodies are visible), linked
# -Wl,--no-undefined; tcc with -shared -Wl,-Bsymbolic (the shard's own names bind to itself first). No flag of the
# program's build reaches the shard (a sanitizer build loads plain shards, as it would in use).
find_program(TOVRIK_TCC tcc)
set(TOVRIK_SHARD_PRELUDE ${PROJECT_SOURCE_DIR}/shard/overlay_prelude.c CACHE INTERNAL "")
function(tovrik_overlay_shard target)
  cmake_parse_arguments(A "" "OUTPUT;COMPILER;PAIR_ID" "SOURCES;DEPENDS;INCLUDES;DEFINES" ${ARGN})
  set(incs -I${PROJECT_SOURCE_DIR}/runtime/include -I${PROJECT_SOURCE_DIR}/shard)
  foreach(d IN LISTS A_INCLUDES)
    list(APPEND incs -I${d})
  endforeach()
  foreach(d IN LISTS A_DEFINES)
    list(APPEND incs -D${d})
  endforeach()
  set(srcs ${TOVRIK_SHARD_PRELUDE} ${A_SOURCES})
  set(deps ${srcs} ${PROJECT_SOURCE_DIR}/shard/overlay_prelude.h ${PROJECT_SOURCE_DIR}/runtime/include/psx_overlay_abi.h
      ${PROJECT_SOURCE_DIR}/runtime/include/cpu_state.h ${A_DEPENDS})
  if(A_COMPILER STREQUAL "tcc")
    if(NOT TOVRIK_TCC)
      message(FATAL_ERROR "tovrik_overlay_shard(${target}): no tcc on this machine")
    endif()
    set(cmd ${TOVRIK_TCC} -shared -O2 -Wl,-Bsymbolic ${incs} -DPSX_OVERLAY_PAIR_ID=${A_PAIR_ID}ULL -o ${A_OUTPUT} ${srcs})
  else()
    set(cmd ${CMAKE_C_COMPILER} -std=gnu11 -O2 -fPIC -fvisibility=hidden -shared -Wl,--no-undefined ${incs}
        -DPSX_OVERLAY_PAIR_ID=${A_PAIR_ID}ULL -o ${A_OUTPUT} ${srcs})
  endif()
  get_filename_component(out_dir ${A_OUTPUT} DIRECTORY)
  add_custom_command(OUTPUT ${A_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${cmd}
    DEPENDS ${deps}
    COMMENT "shard: ${target} (${A_COMPILER})" VERBATIM)
  add_custom_target(${target} DEPENDS ${A_OUTPUT})
endfunction()
