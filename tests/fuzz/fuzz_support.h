// Shared by the parser fuzz targets: a scratch folder of the process, writing an input to a file in it, and the
// check that a loader threw only what it documents. Single-threaded, as libFuzzer runs a target.
#pragma once
#include <toml.hpp>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace fuzz {

// A folder of this process below the temporary folder, made on first use and left for the next run to reuse.
inline const std::filesystem::path& scratch() {
  static const std::filesystem::path dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::filesystem::path d = std::filesystem::path(base && *base ? base : "/tmp") /
                              ("tovrik-fuzz-" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

inline void write_file(const std::filesystem::path& p, const void* data, size_t size) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The C library's standard error stream sent to /dev/null for the scope: a reader's own lines (refusals,
// warnings) stay out of the fuzzer's log, while what the sanitizers and libFuzzer write to the descriptor itself
// (reports, the crashing input's name) and fail() below still reach it.
struct QuietStderr {
  FILE* saved = stderr;
  FILE* null = std::fopen("/dev/null", "w");
  QuietStderr() {
    if (null) stderr = null;
  }
  ~QuietStderr() {
    stderr = saved;
    if (null) std::fclose(null);
  }
};

[[noreturn]] inline void fail(const char* what, const std::string& detail) {
  ::dprintf(2, "fuzz invariant broken: %s: %s\n", what, detail.c_str());
  std::abort();
}

// Runs a configuration loader that documents std::runtime_error for its own refusals and the TOML library's type
// and not-found errors (toml::type_error, std::out_of_range). Any other kind of exception is a fault.
template <class F>
void expect_documented_errors(const char* loader, F&& load) {
  try {
    load();
  } catch (const std::runtime_error&) {
  } catch (const toml::type_error&) {
  } catch (const std::out_of_range&) {
  } catch (const std::exception& e) {
    fail(loader, std::string("undocumented exception: ") + e.what());
  }
}

}  // namespace fuzz
