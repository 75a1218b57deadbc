// The memory-card manager's card files: the input is opened as a card image (.mcd) in slot 1 and imported as a
// single save (.mcs) into a blank card in slot 2, through the launcher's own card service. A card that opens shows
// at most 15 blocks of saves, never one block twice; when its structure is sound, every save exported and imported
// into a blank card comes back with its name and block count and leaves that card sound. An import that is
// accepted leaves the card sound with the one save; a refused one leaves the card as it was.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "card_service.h"
#include "fuzz/fuzz_support.h"

namespace {

const RecompLauncherCCardOps* s_ops = launcher_card_service_ops();

bool run(void* svc, int32_t op, int32_t slot, const std::string& path, uint64_t index = 0, std::string* why = nullptr) {
  RecompLauncherCCardRequest r{};
  r.op = op;
  r.slot = slot;
  r.index = index;
  r.path = path.c_str();
  r.confirmed = 1;
  const RecompLauncherCCardState* st = s_ops->card_state(svc, slot);
  r.revision = st ? st->revision : 0;
  char msg[512] = "";
  const bool ok = s_ops->run(svc, &r, msg, sizeof msg) == 1;
  if (why) *why = msg;
  return ok;
}

// A blank card in `slot`: a card file that does not exist yet.
void blank(void* svc, int32_t slot, const std::filesystem::path& dir) {
  std::filesystem::remove(dir / "blank.mcd");
  std::string why;
  if (!run(svc, RECOMP_CARD_OP_OPEN, slot, (dir / "blank.mcd").string(), 0, &why)) fuzz::fail("a blank card", why);
}

void check_sound(const RecompLauncherCCardState* st, const char* what) {
  uint32_t blocks = 0;
  for (uint64_t i = 0; i < st->save_count; ++i) blocks += st->saves[i].block_count;
  if (blocks > 15 || st->free_blocks < 0 || blocks + uint32_t(st->free_blocks) > 15)
    fuzz::fail(what, "more blocks than a card has: " + std::to_string(blocks));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto dir = fuzz::scratch() / "cards";
  static const bool made = std::filesystem::create_directories(dir) || true;
  (void)made;
  // No backup folders of the player's: the service reads its list below the configuration folder.
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  fuzz::write_file(dir / "input.bin", data, size);
  void* svc = s_ops->open();

  if (run(svc, RECOMP_CARD_OP_OPEN, 0, (dir / "input.bin").string())) {
    const RecompLauncherCCardState* card = s_ops->card_state(svc, 0);
    check_sound(card, "an opened card");
    if (card->dirty) fuzz::fail("a card just opened is changed", "");
    if (card->structure_ok) {
      const uint64_t n = card->save_count;
      for (uint64_t i = 0; i < n; ++i) {
        card = s_ops->card_state(svc, 0);
        const std::string name = card->saves[i].file_name;
        const uint32_t count = card->saves[i].block_count;
        std::string why;
        if (!run(svc, RECOMP_CARD_OP_EXPORT, 0, (dir / "save.mcs").string(), i, &why))
          fuzz::fail("a save of a sound card does not export", why);
        blank(svc, 1, dir);
        if (!run(svc, RECOMP_CARD_OP_IMPORT, 1, (dir / "save.mcs").string(), 0, &why))
          fuzz::fail("an exported save does not import into a blank card", why);
        const RecompLauncherCCardState* into = s_ops->card_state(svc, 1);
        if (!into->structure_ok || into->save_count != 1) fuzz::fail("an import broke the card", into->note ? into->note : "");
        if (into->saves[0].file_name != name || into->saves[0].block_count != count)
          fuzz::fail("an imported save is not the exported one", name);
      }
    }
  }

  blank(svc, 1, dir);
  const uint64_t before = s_ops->card_state(svc, 1)->revision;
  if (run(svc, RECOMP_CARD_OP_IMPORT, 1, (dir / "input.bin").string())) {
    const RecompLauncherCCardState* into = s_ops->card_state(svc, 1);
    check_sound(into, "a card after an import");
    if (!into->structure_ok || into->save_count != 1)
      fuzz::fail("an accepted import left the card unsound", into->note ? into->note : "");
    if (uint64_t(into->saves[0].block_count) * 8192 + 128 != size) fuzz::fail("an import of another size", "");
  } else if (s_ops->card_state(svc, 1)->revision != before) {
    fuzz::fail("a refused import changed the card", "");
  }
  s_ops->close(svc);
  return 0;
}
