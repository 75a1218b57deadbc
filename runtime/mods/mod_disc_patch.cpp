// The plan's disc changes on sector reads: per-sector indexes of the committed plan's disc writes and overlays, and
// the step that lays file patches, guarded writes and overlays over one sector. Built by plan installation; the
// step runs on every read of the disc reader (main thread) and of the effective reader. Reads allocate nothing.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "disc/iso_flat.h"
#include "mods/mod_hooks.h"
#include "mods/mod_plan_apply.h"
#include "mods/mod_runtime.h"

namespace TovrikV4 {
namespace {

constexpr uint32_t kRawBytes = 2352;
constexpr uint32_t kUserBytes = 2048;
constexpr uint32_t kForm1UserOffset = 24;

// Copies the part of `bytes` at absolute `position` that falls inside the sector [begin, begin + length).
void lay_over(uint64_t position, const std::vector<uint8_t>& bytes, uint64_t begin, uint32_t length, uint8_t* buf) {
  const uint64_t end = begin + length;
  const uint64_t from = std::max(position, begin);
  const uint64_t to = std::min(position + bytes.size(), end);
  if (from >= to) return;
  std::memcpy(buf + (from - begin), bytes.data() + (from - position), size_t(to - from));
}

// A guarded write counts for a sector only when its whole expected range lies inside it.
bool inside_sector(const ModResolution::Write& w, uint64_t begin, uint32_t length) {
  return w.address >= begin && w.address - begin <= length && w.expected.size() <= length - (w.address - begin);
}

// One pass (raw, or user data) over `buf`; false when a guard failed, with the disc side switched off.
bool patch_pass(RuntimeMods& m, uint32_t lba, bool raw, uint8_t* buf, uint32_t length) {
  const uint64_t begin = uint64_t(lba) * length;
  if (!raw)
    for (const RuntimeMods::DerivedDiscPatch& p : m.file_patches) lay_over(p.position, p.bytes, begin, length, buf);
  const auto& writes = raw ? m.raw_write_index : m.user_write_index;
  const auto& overlays = raw ? m.raw_overlay_index : m.user_overlay_index;
  const ModPatchTarget target = raw ? ModPatchTarget::disc_raw : ModPatchTarget::disc_user;
  const auto w = writes.find(lba);
  if (w != writes.end()) {
    for (const uint64_t i : w->second) {
      const ModResolution::Write& x = m.plan.writes[i];
      if (x.target != target || !inside_sector(x, begin, length)) continue;
      if (std::memcmp(buf + (x.address - begin), x.expected.data(), x.expected.size()) != 0) {
        std::fprintf(stderr,
                     "tovrik: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc overlay "
                     "disabled)\n",
                     m.plan.fingerprint.c_str(), lba, size_t(x.address - begin));
        m.disc_overlay_disabled = true;
        return false;
      }
    }
    for (const uint64_t i : w->second) {
      const ModResolution::Write& x = m.plan.writes[i];
      if (x.target != target || !inside_sector(x, begin, length)) continue;
      if (x.fields.empty()) {
        std::memcpy(buf + (x.address - begin), x.replacement.data(), x.replacement.size());
      } else {
        for (const ModResolution::Write::Field& f : x.fields)
          std::memcpy(buf + (x.address - begin + f.offset), f.bytes.data(), f.bytes.size());
      }
    }
  }
  const auto o = overlays.find(lba);
  if (o != overlays.end())
    for (const uint64_t i : o->second) {
      const ModResolution::Overlay& x = m.plan.overlays[i];
      lay_over(x.offset, x.payload, begin, length, buf);
    }
  return true;
}

bool user_side_touches(const RuntimeMods& m, uint32_t lba) {
  return !m.file_patches.empty() || m.user_write_index.count(lba) || m.user_overlay_index.count(lba);
}

}  // namespace

void build_disc_index() {
  RuntimeMods& m = runtime_mods();
  m.raw_write_index.clear();
  m.user_write_index.clear();
  m.raw_overlay_index.clear();
  m.user_overlay_index.clear();
  for (uint64_t i = 0; i < m.plan.writes.size(); ++i) {
    const ModResolution::Write& w = m.plan.writes[i];
    if (w.target == ModPatchTarget::main_exe) continue;
    const uint64_t size = w.target == ModPatchTarget::disc_raw ? kRawBytes : kUserBytes;
    const uint64_t lba = w.address / size;
    if (lba > UINT32_MAX) continue;  // beyond any disc: no read can ask for it
    (w.target == ModPatchTarget::disc_raw ? m.raw_write_index : m.user_write_index)[uint32_t(lba)].push_back(i);
  }
  for (uint64_t i = 0; i < m.plan.overlays.size(); ++i) {
    const ModResolution::Overlay& o = m.plan.overlays[i];
    if (o.payload.empty()) continue;
    const bool raw = o.target == ModPatchTarget::disc_raw;
    const uint64_t size = raw ? kRawBytes : kUserBytes;
    const uint64_t first = o.offset / size, last = (o.offset + o.payload.size() - 1) / size;
    auto& index = raw ? m.raw_overlay_index : m.user_overlay_index;
    for (uint64_t lba = first; lba <= last && lba <= UINT32_MAX; ++lba) index[uint32_t(lba)].push_back(i);
  }
}

bool patch_disc_sector_held(uint32_t lba, int raw, uint8_t* sector, uint32_t length) {
  RuntimeMods& m = runtime_mods();
  if (!m.initialized || length == 0 || length > kRawBytes || !sector || m.disc_overlay_disabled) return false;
  // Mode 2 Form 1 is judged on the sector as read, before any write of this call.
  const bool form1 = raw && length >= kForm1UserOffset + kUserBytes && sector[15] == 2 && !(sector[18] & 0x20);
  const bool touched = raw ? m.raw_write_index.count(lba) || m.raw_overlay_index.count(lba) ||
                                 (form1 && user_side_touches(m, lba))
                           : user_side_touches(m, lba);
  if (!touched) return false;
  // Patched on a copy so a guard that fails part-way leaves the reader's sector as it came from the disc.
  uint8_t copy[kRawBytes];
  std::memcpy(copy, sector, length);
  if (raw) {
    if (!patch_pass(m, lba, true, copy, length)) return false;
    if (form1 && !patch_pass(m, lba, false, copy + kForm1UserOffset, kUserBytes)) return false;
  } else if (!patch_pass(m, lba, false, copy, length)) {
    return false;
  }
  std::memcpy(sector, copy, length);
  return true;
}

bool patch_committed_disc_sector(uint32_t lba, int raw, uint8_t* sector, uint32_t length) {
  // The file patches change while activation runs, and the effective reader may be on another thread.
  std::shared_lock<std::shared_mutex> read(mod_disc_lists_lock());
  return patch_disc_sector_held(lba, raw, sector, length);
}

}  // namespace TovrikV4

extern "C" {

int mod_runtime_patch_disc_sector(int32_t lba, int raw, uint8_t* sector, int32_t length) {
  TovrikV4::RuntimeMods& m = TovrikV4::runtime_mods();
  if (!m.disc_patches_enabled || lba < 0 || length <= 0) return 0;
  return TovrikV4::patch_committed_disc_sector(uint32_t(lba), raw, sector, uint32_t(length)) ? 1 : 0;
}

void mod_runtime_enable_disc_patches(void) {
  TovrikV4::runtime_mods().disc_patches_enabled = true;
  g_iso_flat_mod_hooks = IsoFlatModHooks{mod_runtime_cdda_track_count, mod_runtime_cdda_track_start,
                                         mod_runtime_disc_extent_start, mod_runtime_disc_sector_count,
                                         mod_runtime_patch_disc_sector, mod_runtime_read_cdda_sector,
                                         mod_runtime_read_disc_extent};
}

}  // extern "C"
