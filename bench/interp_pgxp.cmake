# The interpreter's speed on a straight-line ALU/load/store loop: PGXP off and on, widescreen margin 0 and positive,
# and a second copy of the interpreter with the PGXP hooks compiled out, so one run shows what the hooks cost.
add_library(bench_interp_nohooks_obj OBJECT ${PROJECT_SOURCE_DIR}/runtime/cpu/interp_exec.cpp)
target_compile_definitions(bench_interp_nohooks_obj PRIVATE TOVRIK_INTERP_NO_PGXP_HOOKS)
target_link_libraries(bench_interp_nohooks_obj PRIVATE tovrik::cpu)
set(nohooks_object ${CMAKE_CURRENT_BINARY_DIR}/interp_exec_nohooks.o)
add_custom_command(
  OUTPUT ${nohooks_object}
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOBJCOPY=${CMAKE_OBJCOPY} "-DINPUT=$<TARGET_OBJECTS:bench_interp_nohooks_obj>"
          -DOUTPUT=${nohooks_object} -DPREFIX=nohooks_ -P ${CMAKE_CURRENT_SOURCE_DIR}/support/prefix_object.cmake
  DEPENDS bench_interp_nohooks_obj $<TARGET_OBJECTS:bench_interp_nohooks_obj>
          ${CMAKE_CURRENT_SOURCE_DIR}/support/prefix_object.cmake
  COMMAND_EXPAND_LISTS VERBATIM)
set_source_files_properties(${nohooks_object} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
tovrik_add_bench(interp_pgxp SOURCES bench_interp_pgxp.cpp ${nohooks_object}
                 LIBS tovrik::cpu tovrik::core tovrik::machine)
