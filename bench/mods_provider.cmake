# The launcher's mod page through the provider table: one refresh of 100 packages with 10 features of two options
# each (every package, feature and option record). Linked as the session benchmark is (the core after the group).
tovrik_add_bench(mods_provider SOURCES bench_mods_provider.cpp
                 LIBS tovrik::mods tovrik::cpu tovrik::core tovrik::device_defaults)
set(provider_group tovrik_core tovrik_device_default_set)
foreach(sub host_values cpu gpu input cdrom_spu overlay gl present hdtex state mods title debug)
  if(TARGET tovrik_${sub})
    list(APPEND provider_group tovrik_${sub})
  endif()
endforeach()
list(JOIN provider_group "," provider_group)
target_link_libraries(bench_mods_provider PRIVATE "$<LINK_GROUP:RESCAN,${provider_group}>")
