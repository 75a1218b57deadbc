# Overlay shards and BIOS modules against the code they stand beside, in ns per guest call: a shard function (our
# CRC-32 of the overlay tests, generated in overlay mode, gcc and tcc) against the same code in the title flavour and
# interpreted, PGXP off and on, with the gcc shard's stripped measurement aids beside them; and a BIOS function through a module (our test ROM, built by our builder) against
# the same ROM compiled in. Needs the overlay and BIOS module tests' window, shards, ROM and modules.
if(TARGET overlay_test_window AND TARGET bios_module_test_modules)
  include(${PROJECT_SOURCE_DIR}/tools/codegen/codegen.cmake)
  set(ov ${TOVRIK_OVERLAY_TEST_DIR})
  set(rom_dir ${TOVRIK_BIOS_MODULE_TEST_ROM_DIR})
  tovrik_codegen_title(ov_title NAME bench_overlay_title EXE ${ov}/ov_window.exe DESC ${ov}/ov_window_title.json
                       DEPENDS overlay_test_window)
  # The module test ROM in the linked flavour, generated here for this program.
  set(builtin_dir ${CMAKE_CURRENT_BINARY_DIR}/bench_overlay_builtin)
  set(builtin_srcs ${builtin_dir}/psx_bios_funcs_000.c ${builtin_dir}/psx_bios_dispatch.c)
  add_custom_command(OUTPUT ${builtin_srcs} ${builtin_dir}/psx_codegen_module.h
    COMMAND ${Python3_EXECUTABLE} ${TOVRIK_CODEGEN_SCRIPT} bios ${rom_dir}/test_bios.bin --desc ${rom_dir}/test_bios.json
            --out ${builtin_dir}
    DEPENDS bios_module_test_rom ${TOVRIK_CODEGEN_TOOL_SOURCES}
    COMMENT "codegen: the BIOS module test ROM for the benchmark" VERBATIM)
  set_source_files_properties(${builtin_srcs} PROPERTIES INCLUDE_DIRECTORIES ${builtin_dir})
  set_source_files_properties(${ov_title} PROPERTIES INCLUDE_DIRECTORIES ${ov_title_DIR})
  tovrik_add_bench(overlay SOURCES bench_overlay.cpp ${ov_title} ${builtin_srcs}
                   LIBS tovrik::test_support tovrik::codegen_host tovrik::bios_modules tovrik::machine tovrik::disc
                        ${CMAKE_DL_LIBS})
  target_include_directories(bench_overlay PRIVATE ${ov} ${PROJECT_SOURCE_DIR}/tests)
  add_dependencies(bench_overlay overlay_test_window overlay_window_kseg0_gcc bios_module_test_modules)
  set(defs WINDOW_BIN="${ov}/ov_window.bin" SHARD_GCC="${ov}/window_kseg0_gcc.so" BIOS_ROM="${rom_dir}/test_bios.bin"
      MODULE_GCC="${rom_dir}/module_gcc.so")
  # Measurement aids: the gcc shard stripped of one more of its remaining costs each (overlay_prelude.h: the cache
  # fetches, then the safe points, then the load-delay steps), built here for this benchmark alone and never into a
  # cache the program reads.
  set(aid_dir ${CMAKE_CURRENT_BINARY_DIR}/overlay_measurement_aids)
  set(aid_defines "")
  set(aid_name aid_no)
  foreach(aid FETCH SAFE_POINTS STEPS)
    list(APPEND aid_defines PSX_SHARD_AID_NO_${aid})
    string(TOLOWER ${aid} part)
    string(APPEND aid_name _${part})
    tovrik_overlay_shard(overlay_${aid_name} OUTPUT ${aid_dir}/window_kseg0_gcc_${aid_name}.so COMPILER gcc
                         PAIR_ID 0x00000000000A11D0 SOURCES ${ov}/kseg0/psx_overlay_shard.c DEFINES ${aid_defines})
    add_dependencies(overlay_${aid_name} overlay_test_window)
    add_dependencies(bench_overlay overlay_${aid_name})
    list(APPEND defs AID_NO_${aid}="${aid_dir}/window_kseg0_gcc_${aid_name}.so")
  endforeach()
  if(TARGET overlay_window_kseg0_tcc)
    add_dependencies(bench_overlay overlay_window_kseg0_tcc)
    list(APPEND defs SHARD_TCC="${ov}/window_kseg0_tcc.so")
  endif()
  target_compile_definitions(bench_overlay PRIVATE ${defs})
endif()
