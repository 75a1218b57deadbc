// Shared libraries loaded at run time: overlay shards, BIOS modules, optional system libraries.
// Any thread; the handles themselves are not synchronised.
#pragma once
#include <string>

// Platform file suffix of shared libraries and the one architecture tag of cache paths on this platform.
constexpr const char* PLAT_DYNLIB_SUFFIX = ".so";
constexpr const char* PLAT_ARCH_TAG = "linux-x64";

// Loads the library at `path` with every symbol bound now and kept local to it. Returns null on failure with
// the loader's own error text in `err`.
void* plat_dynlib_open(const char* path, std::string* err);

// The address of exported symbol `name`, or null with the loader's error text in `err`.
void* plat_dynlib_symbol(void* lib, const char* name, std::string* err);

// Unloads a library opened by plat_dynlib_open; null is ignored.
void plat_dynlib_close(void* lib);
