// Loading a test shard the way the loader does (dlopen with every symbol resolved, the four exports looked up),
// and the shards this build made. Test thread only.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prelude_probe.h"
#include "psx_overlay_abi.h"

struct LoadedShard {
  void* lib = nullptr;
  PsxOverlayAbiFn abi = nullptr;
  PsxOverlayInitFn init = nullptr;
  PsxOverlayFlushFn flush = nullptr;
  PsxOverlayPairIdFn pair_id = nullptr;
  uint32_t (*call)(int, CPUState*, uint32_t, uint32_t, uint32_t, uint32_t) = nullptr;
  void (*data)(ProbeData*) = nullptr;
  void (*set_pending)(uint32_t) = nullptr;
  void (*body)(uint32_t, ProbeBody*) = nullptr;

  // Every test case runs in a process of its own, so a shard opened here starts from its load-time state.
  bool open(const std::string& path) {
    lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    abi = reinterpret_cast<PsxOverlayAbiFn>(dlsym(lib, "overlay_abi"));
    init = reinterpret_cast<PsxOverlayInitFn>(dlsym(lib, "overlay_init"));
    flush = reinterpret_cast<PsxOverlayFlushFn>(dlsym(lib, "overlay_flush_cycles"));
    pair_id = reinterpret_cast<PsxOverlayPairIdFn>(dlsym(lib, "overlay_pair_id"));
    call = reinterpret_cast<decltype(call)>(dlsym(lib, "probe_call"));
    data = reinterpret_cast<decltype(data)>(dlsym(lib, "probe_data"));
    set_pending = reinterpret_cast<decltype(set_pending)>(dlsym(lib, "probe_set_pending"));
    body = reinterpret_cast<decltype(body)>(dlsym(lib, "probe_body"));
    return abi && init && flush && pair_id;
  }
  PsxGuestFn fn(const char* name) const { return reinterpret_cast<PsxGuestFn>(dlsym(lib, name)); }
  ProbeData view() const {
    ProbeData d{};
    data(&d);
    return d;
  }
  ~LoadedShard() {
    if (lib) dlclose(lib);
  }
};

// The probe shards of this build: gcc always, tcc when the machine has it.
inline std::vector<std::string> probe_shards() {
  std::vector<std::string> v{PROBE_SHARD_GCC};
#ifdef PROBE_SHARD_TCC
  v.push_back(PROBE_SHARD_TCC);
#endif
  return v;
}

inline std::string shard_label(const std::string& path) {
  return path.find("_tcc") != std::string::npos ? "tcc" : "gcc";
}
