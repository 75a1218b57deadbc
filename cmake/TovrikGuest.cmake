# Bare-metal guest programs (tests/guest/programs), built with Debian's MIPS cross compiler and packed into PS-X EXE
# files in ${PROJECT_BINARY_DIR}/guest. The program's demo title and the guest tests both build them, so the rule
# lives here; a program declared twice is built once.
include_guard(GLOBAL)
if(NOT TOVRIK_MIPS_GCC OR NOT TOVRIK_MIPS_OBJCOPY)
  message(FATAL_ERROR "mipsel-linux-gnu-gcc not found: install the Debian packages 'gcc-mipsel-linux-gnu' and "
                      "'binutils-mipsel-linux-gnu' (or run scripts/install-deps)")
endif()

# Cached: the include guard skips this file in every later folder that includes it.
set(TOVRIK_GUEST_SOURCE_DIR ${PROJECT_SOURCE_DIR}/tests/guest CACHE INTERNAL "")
# Debian's cross libgcc is MIPS32r2, so it is never linked: the programs carry everything they use.
# kernel/include holds the calls of our kernel (kcall.h, kcall.S) for the programs it runs.
set(TOVRIK_GUEST_CFLAGS -march=r3000 -mfp32 -msoft-float -mno-abicalls -fno-pic -G0 -ffreestanding -nostdlib
    -fno-builtin -mno-check-zero-division -O2 -I${TOVRIK_GUEST_SOURCE_DIR}/programs
    -I${PROJECT_SOURCE_DIR}/kernel/include CACHE INTERNAL "")
set(TOVRIK_GUEST_DIR ${PROJECT_BINARY_DIR}/guest CACHE INTERNAL "")
set(TOVRIK_GUEST_PROGRAMS "" CACHE INTERNAL "")

# tovrik_guest_program(<name> <sources>... [DEFINES <NAME=value>...] [STACK <address>]): programs/<sources> (or
# absolute paths) into <name>.exe, with the target guest_<name>. STACK is the header's stack address (0: the
# loader's default).
function(tovrik_guest_program name)
  if(TARGET guest_${name})
    return()
  endif()
  cmake_parse_arguments(A "" "STACK" "DEFINES" ${ARGN})
  set(pack_args)
  if(DEFINED A_STACK)
    set(pack_args --stack ${A_STACK})
  endif()
  set(here ${TOVRIK_GUEST_SOURCE_DIR})
  set(defs)
  foreach(d IN LISTS A_DEFINES)
    list(APPEND defs -D${d})
  endforeach()
  file(GLOB headers CONFIGURE_DEPENDS ${here}/programs/*.h)
  set(objs)
  foreach(src IN LISTS A_UNPARSED_ARGUMENTS)
    get_filename_component(stem ${src} NAME_WE)
    if(NOT IS_ABSOLUTE ${src})
      set(src ${here}/programs/${src})
    endif()
    set(obj ${TOVRIK_GUEST_DIR}/obj/${name}_${stem}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVRIK_GUEST_DIR}/obj
      COMMAND ${TOVRIK_MIPS_GCC} ${TOVRIK_GUEST_CFLAGS} ${defs} -c ${src} -o ${obj}
      DEPENDS ${src} ${headers} ${PROJECT_SOURCE_DIR}/kernel/include/kcall.h ${PROJECT_SOURCE_DIR}/kernel/include/kabi.h
      COMMENT "guest: ${src}" VERBATIM)
    list(APPEND objs ${obj})
  endforeach()
  set(elf ${TOVRIK_GUEST_DIR}/${name}.elf)
  set(exe ${TOVRIK_GUEST_DIR}/${name}.exe)
  add_custom_command(OUTPUT ${exe}
    COMMAND ${TOVRIK_MIPS_GCC} ${TOVRIK_GUEST_CFLAGS} -static -Wl,--build-id=none -Wl,-T,${here}/guest.ld
            ${objs} -o ${elf}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/psxexe/psxexe_pack.py ${elf} ${exe} ${pack_args}
    DEPENDS ${objs} ${here}/guest.ld ${PROJECT_SOURCE_DIR}/tools/psxexe/psxexe_pack.py
    COMMENT "guest: ${name}.exe" VERBATIM)
  add_custom_target(guest_${name} ALL DEPENDS ${exe})
  set(TOVRIK_GUEST_PROGRAMS ${TOVRIK_GUEST_PROGRAMS} ${name} CACHE INTERNAL "")
endfunction()
