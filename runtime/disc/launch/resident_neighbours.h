// What the resident pack needs of the mod runtime: named counters, the committed plan's fingerprint, the per-game
// cache folder, the guest byte read, and the disc's files as the mods present them (with a per-thread read session
// that shares one opened image). The mod runtime defines these. Main thread, except where noted.
#pragma once
#include "disc/iso_reader.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern "C" {
// Adds `amount` to the counter named `name` (a static text; names compare by text). Null or empty is ignored.
void psx_mod_counter_add(const char* name, uint32_t amount);
// Clears both outputs; 1 with the first sector and length of the disc file `name` as the mods present it when the
// name is not empty, both outputs are given, the mounted disc opens and holds the file with a length from 1 to
// 737280000; otherwise 0. Never raises errors.
int psx_mod_disc_file_extent(const char* name, uint32_t* lba, uint32_t* size);
// The guest byte at `address` (the bus byte read, or a side-effect-free peek inside the mod runtime's host output
// scope). Guest thread.
uint8_t psx_mod_read_byte(uint32_t address);
}

namespace TovrikV4 {

// The committed mod plan's fingerprint; empty when no plan is committed (which switches the pack cache off).
const std::string& mod_runtime_fingerprint();

// The per-game cache folder beside the mods root, created and proven writable; empty when there is none.
std::filesystem::path mod_runtime_game_cache_root();

// Reads the disc file `name` as the mods present it: `out` receives its whole sectors (2048 bytes of user data
// each, the length rounded up to a multiple of 2048), `lba` its first sector and `length` its length. Clears the
// outputs first. False on failure with `*error` (when given) set to the name, ": " and one of "no disc mounted",
// "cannot open disc", "not found on the disc", "unsupported size <n>" (below 1, above 737280000 or above a non-zero
// `max_bytes`), "unreadable sector <lba>" or an internal error's message. Uses the thread's open read session.
bool mod_runtime_read_disc_file_sectors(const std::string& name, uint32_t max_bytes, std::vector<uint8_t>& out,
                                        uint32_t& lba, uint32_t& length, std::string* error);

// One per thread: while `depth` is above 0 the mod runtime's disc reads on that thread share `cached_reader`,
// opened on `cached_path`.
struct ModDiscReadSessionState {
  uint32_t depth = 0;
  std::string cached_path;
  std::unique_ptr<PS1::ISOReader> cached_reader;
};
// The calling thread's session state.
ModDiscReadSessionState& mod_disc_read_session_state();

// Scope object: opening raises the thread's depth; closing lowers it and, at 0, releases the cached reader and
// clears the cached path. Any thread; each thread has its own.
class ModDiscReadSession {
 public:
  ModDiscReadSession();
  ~ModDiscReadSession();
  ModDiscReadSession(const ModDiscReadSession&) = delete;
  ModDiscReadSession& operator=(const ModDiscReadSession&) = delete;
};

}  // namespace TovrikV4
