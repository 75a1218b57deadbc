// The plan's writes into the title's memory: applied at the first dispatch to the boot entry when every expected
// byte is there (else the title boots unmodified), and again after each savestate restore, followed by the plugins'
// savestate callbacks. Main (guest) thread.
#include <cstdio>
#include <map>

#include "core/code_tracking.h"
#include "core/machine_hooks.h"
#include "core/psx_memory.h"
#include "mods/mod_plan_apply.h"
#include "mods/mod_runtime.h"

namespace TovrikV4 {

// Stores one write's bytes in guest memory, then marks the range just stored, in that order for
// each run of bytes. The mark takes the address without its segment bits: 0x80010000 is stored to
// as it stands and marked as 0x00010000.
void apply_main_write(const ModResolution::Write& write) {
  auto store = [](uint64_t address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) psx_host_write_byte(uint32_t(address + i), bytes[i]);
    dirty_ram_mark_executable_range(uint32_t(address) & 0x1FFFFFFFu, uint32_t(bytes.size()));
  };
  if (write.fields.empty()) {
    store(write.address, write.replacement);
  } else {
    // A write with fields touches their bytes alone; what lies between them keeps the value memory
    // has.
    for (const ModResolution::Write::Field& f : write.fields) store(write.address + f.offset, f.bytes);
  }
}

namespace {

// The first main-executable guard byte that memory does not hold, or nothing.
bool main_guard_fails(const ModResolution& plan, const std::map<uint32_t, uint8_t>* written, uint32_t& where) {
  // Stops at the first mismatch, and where is set on that path alone, so callers read it just
  // after a true result.
  for (const ModResolution::Write& w : plan.writes) {
    if (w.target != ModPatchTarget::main_exe) continue;
    for (size_t i = 0; i < w.expected.size(); ++i) {
      const uint32_t address = uint32_t(w.address + i);
      const uint8_t have = uint8_t(psx_read_byte(address));
      if (have == w.expected[i]) continue;
      // Example: expected 0x10, the plan writes 0x20. With the map, 0x10 and 0x20 both pass and
      // 0x30 fails; at boot the map is null and 0x20 fails too.
      if (written) {
        const auto it = written->find(address);
        if (it != written->end() && it->second == have) continue;  // the mod's own byte, saved after it applied
      }
      where = address;
      return true;
    }
  }
  return false;
}

// What the plan's main-executable writes leave at each address (a later write wins).
std::map<uint32_t, uint8_t> bytes_written(const ModResolution& plan) {
  // Must follow the same order and the same fields rule as apply_main_write, or the guard would
  // compare with bytes the plan never leaves behind.
  std::map<uint32_t, uint8_t> out;
  auto put = [&](uint64_t address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) out[uint32_t(address + i)] = bytes[i];
  };
  for (const ModResolution::Write& w : plan.writes) {
    if (w.target != ModPatchTarget::main_exe) continue;
    if (w.fields.empty()) {
      put(w.address, w.replacement);
    } else {
      for (const ModResolution::Write::Field& f : w.fields) put(w.address + f.offset, f.bytes);
    }
  }
  return out;
}

// The whole plugin call context around one callback, put back also when the callback throws.
class PluginCallScope {
 public:
  // Starts the callback with no guest CPU and no pending finish request, so nothing of an
  // interrupted plugin call shows through. The members are saved before they are overwritten,
  // which lets scopes nest.
  explicit PluginCallScope(const ModResolution::Plugin* plugin) : m_(runtime_mods()) {
    mod_runtime_function_entry_context_save(&context_);
    plugin_ = m_.current_plugin;
    cpu_ = m_.current_cpu;
    finish_ = m_.finish_requested;
    m_.current_plugin = plugin;
    m_.current_cpu = nullptr;
    m_.finish_requested = false;
  }
  ~PluginCallScope() {
    mod_runtime_function_entry_context_restore(&context_);
    m_.current_plugin = plugin_;
    m_.current_cpu = cpu_;
    m_.finish_requested = finish_;
  }
  // A copy would put the saved context back a second time, when it may no longer be the current
  // one.
  PluginCallScope(const PluginCallScope&) = delete;
  PluginCallScope& operator=(const PluginCallScope&) = delete;

 private:
  RuntimeMods& m_;
  ModEntryContext context_{};
  const ModResolution::Plugin* plugin_ = nullptr;
  CPUState* cpu_ = nullptr;
  bool finish_ = false;
};

}  // namespace

// Lets the next dispatch to the boot entry decide again; install_plan calls it once the new plan
// is in place. As at the other places that change boot_applied, the sync call follows at once.
void mod_boot_reset() {
  RuntimeMods& m = runtime_mods();
  m.boot_applied = false;
  mod_boot_pending_sync(m);
}

}  // namespace TovrikV4

extern "C" {

void mod_runtime_on_dispatch(uint32_t target) {
  using namespace TovrikV4;
  RuntimeMods& m = runtime_mods();
  // The mask folds the segments together: 0x80010000 and 0xA0010000 both compare as 0x00010000, so
  // boot_entry has to be held in that masked form.
  if (!m.initialized || m.boot_applied || (target & 0x1FFFFFFFu) != m.boot_entry) return;
  // Set before the guard, so one dispatch settles the matter and later jumps to the same address
  // return above.
  m.boot_applied = true;
  mod_boot_pending_sync(m);
  uint32_t where = 0;
  // The guard covers the whole plan before the first byte is stored, so a rejected plan is never
  // half written.
  if (main_guard_fails(m.plan, nullptr, where)) {
    std::fprintf(stderr, "tovrik: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                 m.plan.fingerprint.c_str(), where);
    return;
  }
  if (m.plan.writes.empty()) return;
  for (const ModResolution::Write& w : m.plan.writes)
    if (w.target == ModPatchTarget::main_exe) apply_main_write(w);
  std::printf("tovrik: applied mod plan %s\n", m.plan.fingerprint.c_str());
  std::fflush(stdout);
}

void mod_runtime_on_savestate_loaded(void) {
  using namespace TovrikV4;
  RuntimeMods& m = runtime_mods();
  if (!m.initialized || !m.plan.ok || m.netplay_view_plan) return;
  // The state was loaded before the boot entry was reached, so its memory is tested here. It may
  // have been saved with the plan's bytes already in it, hence the map.
  if (!m.boot_applied) {
    const std::map<uint32_t, uint8_t> written = bytes_written(m.plan);
    uint32_t where = 0;
    if (main_guard_fails(m.plan, &written, where)) {
      std::fprintf(stderr, "tovrik: mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard failed)\n",
                   m.plan.fingerprint.c_str(), where);
      return;
    }
  }
  size_t applied = 0;
  for (const ModResolution::Write& w : m.plan.writes)
    if (w.target == ModPatchTarget::main_exe) {
      apply_main_write(w);
      ++applied;
    }
  // Keeps a later dispatch to the boot entry from applying the plan once more.
  m.boot_applied = true;
  mod_boot_pending_sync(m);
  // After the writes, so that the callbacks find patched memory; they run for a plan without
  // writes as well.
  for (const ModResolution::Plugin& p : m.plan.plugins) {
    PluginCallScope scope(&p);
    mod_invoke_savestate_plugin(p.id);
  }
  if (applied) {
    std::printf("tovrik: reapplied mod plan %s after savestate restore\n", m.plan.fingerprint.c_str());
    std::fflush(stdout);
  }
}

}  // extern "C"
