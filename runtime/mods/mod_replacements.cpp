// The function replacement table behind psx_mod_set_function_replacement and psx_mod_try_function_replacement
// (psx_mod_plugin.h): host functions that take over guest functions, asked by the RAM-code dispatcher, the
// interpreter's chained calls and overlay shards on every call. Main (guest) thread; no lock, nothing allocated.
#include <cstdint>

#include "core/code_tracking.h"
#include "core/machine_hooks.h"
#include "mods/psx_mod_plugin.h"

namespace {

constexpr uint32_t kReplacementCapacity = 64;

struct Replacement {
  uint32_t key;  // physical address, a multiple of 4
  PsxModFunctionReplacement function;
};

// Unordered: removal moves the last entry into the gap. 64 entries keep the linear search cheap.
Replacement s_replacements[kReplacementCapacity];
int32_t s_replacement_depth = 0;

}  // namespace

extern "C" {

int psx_mod_set_function_replacement(uint32_t address, PsxModFunctionReplacement function) {
  if (address == 0 || (address & 3u)) return 0;
  const uint32_t key = address & 0x1FFFFFFCu;
  for (uint32_t i = 0; i < g_psx_mod_replacement_count; ++i) {
    if (s_replacements[i].key != key) continue;
    if (function)
      s_replacements[i].function = function;
    else
      s_replacements[i] = s_replacements[--g_psx_mod_replacement_count];
    g_psx_title_path_gen++;
    return 1;
  }
  if (!function) return 1;
  if (g_psx_mod_replacement_count >= kReplacementCapacity) return 0;
  s_replacements[g_psx_mod_replacement_count++] = Replacement{key, function};
  g_psx_title_path_gen++;
  return 1;
}

void psx_mod_clear_function_replacements(void) {
  g_psx_mod_replacement_count = 0;
  g_psx_title_path_gen++;
}

}  // extern "C"

namespace {

// Out of line so the usual call, with no replacement set, tests one word and saves no registers.
__attribute__((noinline)) int try_replacement(CPUState* ctx, uint32_t address) {
  // The unaligned bits stay in the key, so a misaligned target never matches.
  const uint32_t key = address & 0x1FFFFFFFu;
  PsxModFunctionReplacement function = nullptr;
  for (uint32_t i = 0; i < g_psx_mod_replacement_count && !function; ++i)
    if (s_replacements[i].key == key) function = s_replacements[i].function;
  if (!function) return 0;
  // The guest resumes where the call would have returned, whatever the function leaves in ra.
  const uint32_t ra = ctx->gpr[31];
  const int32_t depth = s_replacement_depth++;
  const int handled = function(ctx, address);
  s_replacement_depth = depth;
  if (!handled) return 0;
  ctx->pc = ra;
  return 1;
}

}  // namespace

extern "C" {

int psx_mod_try_function_replacement(CPUState* ctx, uint32_t address) {
  if (__builtin_expect(g_psx_mod_replacement_count == 0, 1) || !ctx) return 0;
  return try_replacement(ctx, address);
}

int psx_mod_function_replacements_any(void) { return g_psx_mod_replacement_count != 0; }

int32_t psx_mod_function_replacement_depth(void) { return s_replacement_depth; }

void psx_mod_function_replacement_restore_depth(int32_t depth) { s_replacement_depth = depth; }

}  // extern "C"
