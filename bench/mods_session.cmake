# The mod session: a commit of a 700 MB disc image (the disc measurement) and a second commit of the same image.
# The session pulls the core in only through the device group (the SPU, the replacement tables), and the core
# comes after the group on the link line: the group is named once more after it.
tovrik_add_bench(mods_session SOURCES bench_mods_session.cpp
                 LIBS tovrik::mods tovrik::cpu tovrik::core tovrik::device_defaults)
set(session_group tovrik_core tovrik_device_default_set)
foreach(sub host_values cpu gpu input cdrom_spu overlay gl present hdtex state mods title debug)
  if(TARGET tovrik_${sub})
    list(APPEND session_group tovrik_${sub})
  endif()
endforeach()
list(JOIN session_group "," session_group)
target_link_libraries(bench_mods_session PRIVATE "$<LINK_GROUP:RESCAN,${session_group}>")
