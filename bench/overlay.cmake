# Overlay shards and BIOS modules against the code they stand beside, in ns per guest call: a shard function (our
# CRC-32 of the overlay tests, generated in overlay mode, gcc and tcc) against the same code in the title flavour and
# interpreted, PGXP off and on; and a BIOS function through a module (our test ROM, built by our builder) against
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
                   LIBS tovrik::test_support tovrik::codegen_host tovrik::machine tovrik::disc ${CMAKE_DL_LIBS})
  target_include_directories(bench_overlay PRIVATE ${ov} ${PROJECT_SOURCE_DIR}/tests)
  add_dependencies(bench_overlay overlay_test_window overlay_window_kseg0_gcc bios_module_test_modules)
  set(defs WINDOW_BIN="${ov}/ov_window.bin" SHARD_GCC="${ov}/window_kseg0_gcc.so" BIOS_ROM="${rom_dir}/test_bios.bin"
      MODULE_GCC="${rom_dir}/module_gcc.so")
  if(TARGET overlay_window_kseg0_tcc)
    add_dependencies(bench_overlay overlay_window_kseg0_tcc)
    list(APPEND defs SHARD_TCC="${ov}/window_kseg0_tcc.so")
  endif()
  target_compile_definitions(bench_overlay PRIVATE ${defs})
endif()
