// dlopen/dlsym/dlclose behind the platform layer; the loader's error text replaces Windows error numbers.
#include "platform/plat_dynlib.h"

#include <dlfcn.h>

#include "platform/plat_crash.h"

void* plat_dynlib_open(const char* path, std::string* err) {
  dlerror();
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!h && err) {
    const char* e = dlerror();
    *err = e ? e : "unknown loader error";
  }
  if (h) plat_maps_note_library_loaded();  // a crash report names modules from the latest mappings
  return h;
}

void* plat_dynlib_symbol(void* lib, const char* name, std::string* err) {
  if (!lib) {
    if (err) *err = "library not loaded";
    return nullptr;
  }
  dlerror();
  void* s = dlsym(lib, name);
  if (!s && err) {
    const char* e = dlerror();
    *err = e ? e : std::string("symbol ") + name + " is null";
  }
  return s;
}

void plat_dynlib_close(void* lib) {
  if (lib) dlclose(lib);
}
