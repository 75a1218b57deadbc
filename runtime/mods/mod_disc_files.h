// The disc as the title will see it once the plan is applied: a sector reader that lays the appended extents and
// the plan's disc changes over the image, the ISO9660 path lookup built on it, and the image the reads choose. The
// plugin calls (psx_mod_plugin.h) and the resident pack's reads of the disc's files stand on these.
// Any thread: each read takes the disc lists' lock (shared) for one sector; readers are per caller or per thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "disc/iso_reader.h"

namespace TovrikV4 {

// The largest file the effective view reads or replaces: the user data of 360000 sectors.
constexpr uint32_t kModDiscFileMaxBytes = 737280000;

// The session disc: the derived image when the plan built one, else the player's source disc (empty before a
// commit or start-up named one). Appends and replacements measure this image.
const std::filesystem::path& mod_session_disc_path();

// The image the read calls use: the mounted disc the front end reports (its derived image when it is the source
// disc and one was built), else the session disc. Empty when there is none.
std::string mounted_disc_path();

// A reader open on `path`: inside the thread's read session the session's cached one (opened again for another
// path), else `own` opened on it. Null when the image does not open.
PS1::ISOReader* mod_disc_read_reader(const std::string& path, PS1::ISOReader& own);

// The 2048 user bytes of `lba` as the title will read them: from an appended extent, else the image's Mode 1 or
// Mode 2 Form 1 sector (a Form 2 sector fails), with the plan's changes laid over. False after a guard failure.
bool read_effective_user_sector(const PS1::ISOReader& reader, uint32_t lba, uint8_t* out);

// Looks `path` up through the effective view ('/' or '\' separated, empty parts skipped, letter case ignored, the
// records' ";N" suffixes cut). `record_position`, when given, receives the user-data position of the entry's
// directory record. False when a component is missing or a record is malformed.
bool find_effective_file(const PS1::ISOReader& reader, const std::string& path, uint32_t* lba, uint32_t* size,
                         bool* is_directory, uint64_t* record_position);

// The CD-ROM EDC of one Mode 2 Form 1 sector without sync and header: bytes 0-2055 (subheader and data).
uint32_t mod_disc_edc(const uint8_t* bytes, size_t length);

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
