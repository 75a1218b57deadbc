# Lays out overlay_toolchain/ beside the program: what the overlay compiler runs and the BIOS module builder use.
#   cmake -DSRC=<source root> -DOUT=<folder> -DHASH=<codegen hash> -DCC=<C compiler> [-DTCC=<tcc>]
#         -DPYTHON=<python3> -P stage_toolchain.cmake
# The tools and headers are copied (the folder is what a release ships); python3, tcc and the C compiler stay the
# system's, named by links and compiler.txt. Rewritten whole each time, so nothing stale survives.
foreach(v SRC OUT HASH CC PYTHON)
  if(NOT ${v})
    message(FATAL_ERROR "stage_toolchain: -D${v}= is required")
  endif()
endforeach()
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/include ${OUT}/python/bin)
file(COPY ${SRC}/tools/overlay/compile_overlays.py ${SRC}/tools/overlay/shard_build.py
     ${SRC}/tools/overlay/overlay_config_hash.py ${SRC}/tools/codegen/bios_module_build.py DESTINATION ${OUT})
file(COPY ${SRC}/tools/codegen/codegen.py ${SRC}/tools/codegen/tovrik_codegen DESTINATION ${OUT}/codegen
     PATTERN __pycache__ EXCLUDE)
file(GLOB headers ${SRC}/runtime/include/*.h)
file(COPY ${headers} ${SRC}/shard/overlay_prelude.c ${SRC}/shard/overlay_prelude.h DESTINATION ${OUT}/include)
file(WRITE ${OUT}/include/overlay_codegen_hash.h
     "/* The code generator version tag this toolchain compiles for; the runtime refuses a folder naming another. */\n"
     "#define PSX_OVERLAY_CODEGEN_HASH ${HASH}\n")
file(CREATE_LINK ${PYTHON} ${OUT}/python/bin/python3 SYMBOLIC)
if(TCC)
  file(MAKE_DIRECTORY ${OUT}/tcc)
  file(CREATE_LINK ${TCC} ${OUT}/tcc/tcc SYMBOLIC)
endif()
file(WRITE ${OUT}/compiler.txt "${CC}\n")
