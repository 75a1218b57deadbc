// Instruction and memory-address hooks: host code just before one guest instruction, and rewrites of one load's or
// store's effective address. A hook fires only while the guest word at its address is still the instruction it was
// registered for, so code that an overlay later loads into the same RAM is never hooked by mistake. The interpreter
// calls per executed instruction and access while any hook is active. Main (guest) thread.
#include <cstdio>
#include <cstdlib>

#include "core/machine_hooks.h"
#include "mods/mod_hooks.h"
#include "mods/mod_plugin_call.h"
#include "mods/mod_runtime.h"
#include "psx_contract.h"

using namespace TovrikV4;

namespace {

size_t first_at(const std::vector<ActiveInstructionHook>& table, uint32_t phys) {
  size_t lo = 0, hi = table.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (table[mid].address < phys)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

bool hooks_off(const CPUState* cpu, uint32_t pc) {
  return pc > 0xBFFFFFFFu || !cpu || g_psx_mod_instruction_hooks == 0 ||
         (runtime_mods().netplay_view_plan && psx_mod_local_view_scope() == 0);
}

[[noreturn]] void pc_changed(const ActiveInstructionHook& h, uint32_t pc, uint32_t new_pc) {
  std::fprintf(stderr, "tovrik: plugin %s changed pc in its instruction hook at %08X (pc %08X); stopping\n",
               h.plugin ? h.plugin->id.c_str() : "?", pc, new_pc);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

extern "C" {

void mod_runtime_instruction(CPUState* cpu, uint32_t pc, uint32_t word) {
  if (hooks_off(cpu, pc)) return;
  const std::vector<ActiveInstructionHook>& table = active_instruction_hooks();
  const uint32_t phys = pc & 0x1FFFFFFFu;
  for (size_t i = first_at(table, phys); i < table.size() && table[i].address == phys; ++i) {
    const ActiveInstructionHook h = table[i];
    if (!h.instruction || h.word != word || psx_mod_read_word(pc) != word) continue;
    const uint32_t noted = cpu->pc;
    run_plugin_call(h.plugin, nullptr, [&] { h.instruction(cpu, pc); });
    if (cpu->pc != noted) pc_changed(h, pc, cpu->pc);
    cpu->gpr[0] = 0;
  }
}

uint32_t psx_mod_memory_address(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t address) {
  if (hooks_off(cpu, pc)) return address;
  const std::vector<ActiveInstructionHook>& table = active_instruction_hooks();
  const uint32_t phys = pc & 0x1FFFFFFFu;
  for (size_t i = first_at(table, phys); i < table.size() && table[i].address == phys; ++i) {
    const ActiveInstructionHook h = table[i];
    if (!h.memory_address || h.word != word || psx_mod_read_word(pc) != word) continue;
    uint32_t result = address;
    run_plugin_call(h.plugin, nullptr, [&] { result = h.memory_address(cpu, pc, word, address); });
    if ((result & 3u) == (address & 3u))
      address = result;
    else
      psx_mod_counter_add("mod.memory_address.bad_alignment", 1);
  }
  return address;
}

}  // extern "C"
