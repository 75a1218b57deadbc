// The save panel's two memory-card slots: the card path of each, inspection through the runtime's memcard_inspect,
// new blank cards, and the used-block mask the panel draws. UI thread.
#include <cstring>

#include "launcher_players.h"
#include "launcher_util.h"
#include "recompui_memcard.h"

using namespace launcher_core;

namespace {

bool valid_slot(const LauncherModel* m, int32_t slot) { return m && (slot == 0 || slot == 1); }

}  // namespace

extern "C" {

void lm_inspect_memcard(LauncherModel* m, int slot) {
  if (!valid_slot(m, slot)) return;
  m->memcard_inspect_ok[slot] = m->memcard_inspected[slot] = 0;
  const char* path = m->settings.memcard_path[slot];
  if (!m->memcard_inspect || !path[0]) return;
  RecompLauncherCMemcard card;
  std::memset(&card, 0, sizeof card);
  if (!m->memcard_inspect(path, &card)) return;
  uint16_t mask = 0;
  for (int i = 0; i < 15; ++i)
    if (card.block_used[i]) mask = uint16_t(mask | (1u << i));
  m->memcard_used_mask[slot] = mask;
  m->memcard_inspect_ok[slot] = card.valid ? 1 : 0;
  m->memcard_inspected[slot] = 1;
}

void launcher_model_set_memcard_path(LauncherModel* m, int32_t slot, const char* path) {
  if (!valid_slot(m, slot)) return;
  // The slot keeps its card and the player is told.
  if (refuse_long_path(path, sizeof m->settings.memcard_path[slot] - 1, slot ? "memory card 2" : "memory card 1",
                       m->job_detail, sizeof m->job_detail))
    return;
  copy_text(m->settings.memcard_path[slot], path);
  m->memcard_created[slot] = 0;
  lm_inspect_memcard(m, slot);
}

void launcher_model_toggle_memcard(LauncherModel* m, int32_t slot) {
  if (valid_slot(m, slot)) m->settings.memcard_enabled[slot] = m->settings.memcard_enabled[slot] ? 0 : 1;
}

int32_t launcher_model_new_memcard(LauncherModel* m, int32_t slot, const char* path) {
  if (!valid_slot(m, slot) || empty(path)) return -1;
  // A card the slot could only name by a cut path would be created and then lost.
  if (std::strlen(path) >= sizeof m->settings.memcard_path[slot]) return -1;
  const int32_t r = recompui_memcard_format_file(path);
  if (r != 0) return r;
  copy_text(m->settings.memcard_path[slot], path);
  lm_inspect_memcard(m, slot);
  m->memcard_created[slot] = 1;
  return 0;
}

int32_t launcher_model_memcard_blocks_used(const LauncherModel* m, int32_t slot) {
  if (!valid_slot(m, slot)) return 0;
  if (m->memcard_inspected[slot]) return m->memcard_used_mask[slot];
  // The runtime answers for its cards: one it could not read shows no saves rather than made-up ones.
  if (m->memcard_created[slot] || m->memcard_inspect) return 0;
  if (m->profile && m->profile->memcard_blocks_fn && m->profile->memcard_blocks_fn(m, slot))
    return m->memcard_used_mask[slot];
  return slot == 0 ? 0x25 : 0x09;
}

}  // extern "C"
