# The demo title: its executable, built with the guest cross compiler against our kernel's call stubs into
# ${PROJECT_BINARY_DIR}/demo/TVRK_000.01 (its name on the disc, target demo_exe), and its disc image
# ${PROJECT_BINARY_DIR}/demo/demo.cue and demo.bin, mastered by our disc tool from SYSTEM.CNF, the executable,
# data/TEX.BIN, the pictures make_assets.py writes, the overlays of overlay/, the effect, the movie and the CD-DA track
# (target demo_disc), and the movie's HD frame pack in ${PROJECT_BINARY_DIR}/demo/fmv_hd (target demo_fmv_hd). Included by the top folder and by the program's build when the demo is its
# title; the rules are made once. (No CMakeLists.txt in demo/: game.toml's paths are relative to the project root,
# which is the first folder above the file with such a marker.)
include_guard(GLOBAL)
include(TovrikGuest)
include(${CMAKE_CURRENT_LIST_DIR}/../tools/media/media.cmake)

set(TOVRIK_DEMO_DIR ${PROJECT_BINARY_DIR}/demo CACHE INTERNAL "")
set(TOVRIK_DEMO_EXE ${TOVRIK_DEMO_DIR}/TVRK_000.01 CACHE INTERNAL "")
# The demo's generated code goes into this many files, so that the build's jobs share its compile where one file
# was minutes of one core (the bodies call each other through the dispatch, so nothing is lost to the split). The
# project's own code generation (tools/codegen/tovrik_cli.py) writes as many files as the build left.
set(TOVRIK_DEMO_SPLIT 8 CACHE INTERNAL "")
set(TOVRIK_DEMO_CUE ${TOVRIK_DEMO_DIR}/demo.cue CACHE INTERNAL "")
# The CD-DA track mastered after the data track (tests that master the disc again pass it to mkdisc too).
set(TOVRIK_DEMO_MUSIC ${TOVRIK_DEMO_DIR}/media/music.wav CACHE INTERNAL "")
# The demo's description as this build runs it: demo/game.toml with the executable, the disc and the seeds named by
# their absolute paths, so it resolves wherever the checkout and the build folder lie (the checked-in one names
# them relative to the checkout, for a build in its build/). What scripts and tests hand to --game.
set(TOVRIK_DEMO_TOML ${TOVRIK_DEMO_DIR}/game.toml CACHE INTERNAL "")

# A function, so that its variables stay out of the including folder.
function(tovrik_demo_rules)
  set(here ${PROJECT_SOURCE_DIR}/demo)
  file(READ ${here}/game.toml toml)
  string(REPLACE "\"build/demo/" "\"${TOVRIK_DEMO_DIR}/" toml "${toml}")
  string(REPLACE "seeds = \"demo/" "seeds = \"${here}/" toml "${toml}")
  file(CONFIGURE OUTPUT ${TOVRIK_DEMO_TOML} CONTENT "${toml}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${here}/game.toml)
  set(demo_sources start.S demo_vsync.S demo_cull.S demo_main.c demo_gpu.c demo_cube.c demo_mesh.c demo_text.c demo_assets.c
      demo_sprites.c demo_scene_cube.c demo_menu.c demo_scene_overlay.c demo_scene_movie.c demo_scene_music.c demo_cdrom.c demo_world.c demo_sound.c demo_card.c demo_crc.c)
  file(GLOB demo_headers CONFIGURE_DEPENDS ${here}/src/*.h)
  set(demo_kernel ${PROJECT_SOURCE_DIR}/kernel/include)
  set(demo_cflags ${TOVRIK_GUEST_CFLAGS} -Wall -Wextra -Werror -I${here}/src)
  set(objs)
  foreach(src IN LISTS demo_sources)
    get_filename_component(stem ${src} NAME_WE)
    set(obj ${TOVRIK_DEMO_DIR}/obj/${stem}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVRIK_DEMO_DIR}/obj
      COMMAND ${TOVRIK_MIPS_GCC} ${demo_cflags} -c ${here}/src/${src} -o ${obj}
      DEPENDS ${here}/src/${src} ${demo_headers} ${demo_kernel}/kcall.h ${demo_kernel}/kabi.h
      COMMENT "demo: ${src}" VERBATIM)
    list(APPEND objs ${obj})
  endforeach()
  set(kcall_obj ${TOVRIK_DEMO_DIR}/obj/kcall.o)
  add_custom_command(OUTPUT ${kcall_obj}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVRIK_DEMO_DIR}/obj
    COMMAND ${TOVRIK_MIPS_GCC} ${demo_cflags} -c ${demo_kernel}/kcall.S -o ${kcall_obj}
    DEPENDS ${demo_kernel}/kcall.S
    COMMENT "demo: kcall.S" VERBATIM)
  set(elf ${TOVRIK_DEMO_DIR}/demo.elf)
  # The header's stack stays 0: Exec then takes the STACK of SYSTEM.CNF.
  add_custom_command(OUTPUT ${TOVRIK_DEMO_EXE}
    COMMAND ${TOVRIK_MIPS_GCC} ${demo_cflags} -static -Wl,--build-id=none -Wl,-T,${here}/demo.ld ${objs} ${kcall_obj}
            -o ${elf}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/psxexe/psxexe_pack.py ${elf} ${TOVRIK_DEMO_EXE} --stack 0
    DEPENDS ${objs} ${kcall_obj} ${here}/demo.ld ${PROJECT_SOURCE_DIR}/tools/psxexe/psxexe_pack.py
    COMMENT "demo: TVRK_000.01" VERBATIM)
  add_custom_target(demo_exe ALL DEPENDS ${TOVRIK_DEMO_EXE})

  # The overlays: each linked alone at the address the overlay scene loads them to, as raw code.
  set(overlay_bins)
  foreach(ov OVLA:ovl_plasma OVLB:ovl_stars)
    string(REPLACE ":" ";" ov "${ov}")
    list(GET ov 0 file)
    list(GET ov 1 src)
    set(ov_obj ${TOVRIK_DEMO_DIR}/obj/${src}.o)
    set(ov_bin ${TOVRIK_DEMO_DIR}/overlay/${file}.BIN)
    add_custom_command(OUTPUT ${ov_bin}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVRIK_DEMO_DIR}/obj ${TOVRIK_DEMO_DIR}/overlay
      COMMAND ${TOVRIK_MIPS_GCC} ${demo_cflags} -c ${here}/overlay/${src}.c -o ${ov_obj}
      COMMAND ${TOVRIK_MIPS_GCC} ${demo_cflags} -static -Wl,--build-id=none -Wl,-T,${here}/overlay/overlay.ld
              -Wl,-Ttext,0x80180000 -Wl,-e,${src} ${ov_obj} -o ${TOVRIK_DEMO_DIR}/overlay/${file}.elf
      COMMAND ${TOVRIK_MIPS_OBJCOPY} -O binary ${TOVRIK_DEMO_DIR}/overlay/${file}.elf ${ov_bin}
      DEPENDS ${here}/overlay/${src}.c ${here}/overlay/overlay.ld ${here}/src/demo_overlay.h
      COMMENT "demo: overlay ${file}.BIN" VERBATIM)
    list(APPEND overlay_bins ${ov_bin})
  endforeach()

  # The sounds: their sources from make_media.py, the effect encoded by our SPU-ADPCM encoder.
  set(media ${TOVRIK_DEMO_DIR}/media)
  add_custom_command(OUTPUT ${TOVRIK_DEMO_MUSIC} ${media}/sfx.wav ${media}/movie.wav ${media}/movie/000.png
    COMMAND ${Python3_EXECUTABLE} ${here}/make_media.py ${media}
    DEPENDS ${here}/make_media.py
    COMMENT "demo: media sources" VERBATIM)
  add_custom_command(OUTPUT ${media}/SFX.BIN
    COMMAND $<TARGET_FILE:tovrik-media> spu-adpcm ${media}/sfx.wav ${media}/SFX.BIN
    DEPENDS ${media}/sfx.wav tovrik-media
    COMMENT "demo: SFX.BIN" VERBATIM)
  add_custom_command(OUTPUT ${media}/MOVIE.STR
    COMMAND $<TARGET_FILE:tovrik-media> movie ${media}/movie ${media}/MOVIE.STR --sound ${media}/movie.wav
    DEPENDS ${media}/movie/000.png ${media}/movie.wav tovrik-media
    COMMENT "demo: MOVIE.STR" VERBATIM)

  set(stage ${TOVRIK_DEMO_DIR}/disc)
  set(mkdisc ${PROJECT_SOURCE_DIR}/tools/mkdisc/mkdisc.py)
  # The folder is made afresh, so a file dropped from the disc's list does not linger on it. The disc carries the
  # region demo/game.toml names in its system area.
  add_custom_command(OUTPUT ${TOVRIK_DEMO_CUE} ${TOVRIK_DEMO_DIR}/demo.bin
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/DATA ${stage}/OVL
    COMMAND ${CMAKE_COMMAND} -E copy ${here}/SYSTEM.CNF ${stage}/SYSTEM.CNF
    COMMAND ${CMAKE_COMMAND} -E copy ${TOVRIK_DEMO_EXE} ${stage}/TVRK_000.01
    COMMAND ${CMAKE_COMMAND} -E copy ${here}/data/TEX.BIN ${stage}/DATA/TEX.BIN
    COMMAND ${Python3_EXECUTABLE} ${here}/make_assets.py ${stage}/DATA
    COMMAND ${CMAKE_COMMAND} -E copy ${overlay_bins} ${stage}/OVL
    COMMAND ${CMAKE_COMMAND} -E copy ${media}/SFX.BIN ${stage}/DATA/SFX.BIN
    COMMAND ${CMAKE_COMMAND} -E copy ${media}/MOVIE.STR ${stage}/MOVIE.STR
    COMMAND ${Python3_EXECUTABLE} ${mkdisc} ${stage} --out ${TOVRIK_DEMO_DIR}/demo --volume TOVRIK_DEMO
            --region NTSC-U --audio ${TOVRIK_DEMO_MUSIC} --mode2 MOVIE.STR
    DEPENDS ${TOVRIK_DEMO_EXE} ${here}/SYSTEM.CNF ${here}/data/TEX.BIN ${here}/make_assets.py ${overlay_bins} ${media}/SFX.BIN ${media}/MOVIE.STR
            ${TOVRIK_DEMO_MUSIC} ${mkdisc}
    COMMENT "demo: demo.cue" VERBATIM)
  add_custom_target(demo_disc ALL DEPENDS ${TOVRIK_DEMO_CUE})
  add_dependencies(demo_disc demo_exe)  # the program is linked once, by its own target, before the disc copies it

  # The movie's HD frame pack, as a player installs one beside the program (fmv_hd/ in its folder): the movie's
  # pictures four times larger, matched by their signatures and the disc sectors each frame's data begins at.
  set(TOVRIK_DEMO_FMV_HD ${TOVRIK_DEMO_DIR}/fmv_hd CACHE INTERNAL "")
  add_custom_command(OUTPUT ${TOVRIK_DEMO_FMV_HD}/MOVIE/index.bin
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${TOVRIK_DEMO_FMV_HD}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVRIK_DEMO_FMV_HD}
    COMMAND $<TARGET_FILE:tovrik-media> fmv-hd ${media}/movie ${media}/MOVIE.STR ${TOVRIK_DEMO_DIR}/demo.bin
            ${TOVRIK_DEMO_FMV_HD} MOVIE --scale 4
    DEPENDS ${TOVRIK_DEMO_CUE} ${media}/movie/000.png ${media}/MOVIE.STR tovrik-media
    COMMENT "demo: fmv_hd/MOVIE" VERBATIM)
  add_custom_target(demo_fmv_hd ALL DEPENDS ${TOVRIK_DEMO_FMV_HD}/MOVIE/index.bin)
  add_dependencies(demo_fmv_hd demo_disc)

  # Where the demo's functions lie, for its presentation plugin (runtime/title): read from the linked ELF.
  find_program(TOVRIK_MIPS_NM mipsel-linux-gnu-nm REQUIRED)
  set(symbols ${TOVRIK_DEMO_DIR}/gen/demo_symbols.h)
  add_custom_command(OUTPUT ${symbols}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVRIK_DEMO_DIR}/gen
    COMMAND ${Python3_EXECUTABLE} ${here}/demo_symbols.py ${TOVRIK_MIPS_NM} ${elf} ${symbols}
    DEPENDS ${TOVRIK_DEMO_EXE} ${here}/demo_symbols.py
    COMMENT "demo: demo_symbols.h" VERBATIM)
  add_custom_target(demo_symbols DEPENDS ${symbols})
  add_dependencies(demo_symbols demo_exe)
endfunction()
tovrik_demo_rules()
