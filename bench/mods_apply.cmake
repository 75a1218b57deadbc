# Applying a plan: sector reads through the flat disc interface with and without the plan's disc changes, and the
# build of a full-size derived disc by the real xdelta3 (decoding and hashing apart). Linked like the session.
tovrik_add_bench(mods_apply SOURCES bench_mods_apply.cpp
                 LIBS tovrik::mods tovrik::disc tovrik::cpu tovrik::core tovrik::device_defaults)
set(apply_group tovrik_core tovrik_device_default_set)
foreach(sub host_values cpu gpu input cdrom_spu overlay gl present hdtex state mods title debug)
  if(TARGET tovrik_${sub})
    list(APPEND apply_group tovrik_${sub})
  endif()
endforeach()
list(JOIN apply_group "," apply_group)
target_link_libraries(bench_mods_apply PRIVATE "$<LINK_GROUP:RESCAN,${apply_group}>")
