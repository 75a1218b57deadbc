// Stand-ins for the mod runtime's services to the resident pack, weak so that the mod runtime's own definitions
// replace them (and this file goes once it lands). Without a mod runtime no plan is committed: the disc is the stock
// one the run mounts (what session_disc_path last returned), read with the ISO9660 reader; the fingerprint and the
// game cache root are empty, so the pack cache is off. Main thread, the reads on any thread.
#include "disc/launch/resident_neighbours.h"

#include "core/defaults/tovrik_default.h"
#include "core/psx_memory.h"
#include "disc/iso_reader.h"
#include "disc/launch/cached_path.h"

#include <exception>

namespace {

constexpr uint32_t kMaxDiscFileBytes = 737280000;  // the user data of 360000 sectors

// The reader for this call: the session's shared one when a session is open on this thread (opened again when the
// mounted disc changed), else `local`. Null when the disc does not open.
PS1::ISOReader* open_mounted(const std::string& path, std::unique_ptr<PS1::ISOReader>& local) {
  TovrikV4::ModDiscReadSessionState& st = TovrikV4::mod_disc_read_session_state();
  std::unique_ptr<PS1::ISOReader>& slot = st.depth > 0 ? st.cached_reader : local;
  if (st.depth > 0 && slot && st.cached_path == path) return slot.get();
  slot = std::make_unique<PS1::ISOReader>();
  if (st.depth > 0) st.cached_path = path;
  if (!slot->Open(path)) {
    slot.reset();
    if (st.depth > 0) st.cached_path.clear();
    return nullptr;
  }
  return slot.get();
}

// The file entry of `name` on the mounted disc, or the reason it has none.
const char* find_disc_file(const std::string& name, std::unique_ptr<PS1::ISOReader>& local, PS1::ISOReader** reader,
                           PS1::ISOFileEntry* entry) {
  const std::string path = session_mounted_disc_path();
  if (path.empty()) return "no disc mounted";
  *reader = open_mounted(path, local);
  if (!*reader) return "cannot open disc";
  if (!(*reader)->FindFile(name, entry) || entry->is_directory) return "not found on the disc";
  return nullptr;
}

}  // namespace

extern "C" {

TOVRIK_DEFAULT int psx_mod_disc_file_extent(const char* name, uint32_t* lba, uint32_t* size) {
  if (lba) *lba = 0;
  if (size) *size = 0;
  if (!name || !*name || !lba || !size) return 0;
  try {
    std::unique_ptr<PS1::ISOReader> local;
    PS1::ISOReader* reader = nullptr;
    PS1::ISOFileEntry e;
    if (find_disc_file(name, local, &reader, &e) || e.size < 1 || e.size > kMaxDiscFileBytes) return 0;
    *lba = e.lba;
    *size = e.size;
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}


}  // extern "C"

namespace TovrikV4 {

TOVRIK_DEFAULT const std::string& mod_runtime_fingerprint() {
  static const std::string kNoPlan;
  return kNoPlan;
}

TOVRIK_DEFAULT std::filesystem::path mod_runtime_game_cache_root() { return {}; }

TOVRIK_DEFAULT bool mod_runtime_read_disc_file_sectors(const std::string& name, uint32_t max_bytes,
                                                       std::vector<uint8_t>& out, uint32_t& lba, uint32_t& length,
                                                       std::string* error) {
  out.clear();
  lba = 0;
  length = 0;
  std::string reason;
  try {
    std::unique_ptr<PS1::ISOReader> local;
    PS1::ISOReader* reader = nullptr;
    PS1::ISOFileEntry e;
    if (const char* why = find_disc_file(name, local, &reader, &e)) {
      reason = why;
    } else if (e.size < 1 || e.size > kMaxDiscFileBytes || (max_bytes && e.size > max_bytes)) {
      reason = "unsupported size " + std::to_string(e.size);
    } else {
      const uint32_t sectors = uint32_t((uint64_t(e.size) + 2047) / 2048);
      out.assign(size_t(sectors) * 2048, 0);
      for (uint32_t k = 0; k < sectors && reason.empty(); ++k)
        if (!reader->ReadSector(e.lba + k, out.data() + size_t(k) * 2048))
          reason = "unreadable sector " + std::to_string(e.lba + k);
      if (reason.empty()) {
        lba = e.lba;
        length = e.size;
        return true;
      }
    }
  } catch (const std::exception& ex) {
    reason = ex.what();
  }
  out.clear();
  if (error) *error = name + ": " + reason;
  return false;
}

TOVRIK_DEFAULT ModDiscReadSessionState& mod_disc_read_session_state() {
  thread_local ModDiscReadSessionState state;
  return state;
}

TOVRIK_DEFAULT ModDiscReadSession::ModDiscReadSession() { ++mod_disc_read_session_state().depth; }

TOVRIK_DEFAULT ModDiscReadSession::~ModDiscReadSession() {
  ModDiscReadSessionState& st = mod_disc_read_session_state();
  if (st.depth > 0 && --st.depth == 0) {
    st.cached_reader.reset();
    st.cached_path.clear();
  }
}

}  // namespace TovrikV4
