// The memory-card manager window: two card panes drawn from what the card service reports, every change sent to the
// service as one request that quotes the draft revision it was made against, confirmations for save and delete, the
// unsaved-changes guard of a card switch, a window close or a launcher quit, and one pending file dialog that the
// frame loop runs between frames (zenity, from an argument vector). Main thread.
//
// Index: state · file dialogs · operations · guard and prompts · panes · window · frame-loop seams
#include "card_manager_ui.h"

#include <imgui.h>

#include <cmath>
#include <cstring>

#include "launcher_imgui.h"
#include "pick_request.h"
#include "platform/plat_dialog.h"
#include "platform/plat_process.h"

namespace fs = std::filesystem;

namespace card_manager_ui {
namespace {

// ---- State ---------------------------------------------------------------------------------------------------------
struct Picker {
  // A pick waiting for the frame loop. `pick` fills it, `service_picker` takes it out and runs the
  // dialog, and `done` receives the chosen path; a cancelled or failed dialog drops `done` without
  // calling it.
  bool pending = false;
  cardpicker::Kind kind = cardpicker::kOpenCard;
  fs::path start;
  std::function<void(const fs::path&)> done;
};
// An action that may have to wait for unsaved drafts. `next` says what to do once nothing stands
// in the way, `slot` is the card to load or the dirty card being asked about, and `path` and
// `then` serve only open and reload. `shown` records that the popup was opened, so ImGui is told
// once per prompt.
struct Guard {
  Next next = Next::none;
  int32_t slot = 0;
  fs::path path;
  std::function<void()> then;
  bool shown = false;
};
// A save waiting for its confirmation. An empty `path` means save in place, any other path means
// Save As. `revision` is the draft the user was asked about; if the draft has moved on when Save
// is pressed, nothing is written.
struct SavePrompt {
  bool requested = false, shown = false;
  int32_t slot = 0;
  uint64_t revision = 0;
  fs::path path;
};
// A delete waiting for its confirmation. The names are copies, so the prompt keeps showing the
// save that was picked; `index` means something only together with `revision`, because an index
// into a changed list could name another save.
struct DeletePrompt {
  bool requested = false, shown = false;
  int32_t slot = -1;
  int64_t index = 0;
  uint64_t revision = 0;
  std::string file_name, title;
};

// What the panes draw: a copy of the service's state, rebuilt by `refresh` after each successful
// command. `selected` is the exception, it belongs to the window and survives a refresh while it
// still fits the list.
cardview::View cards[2];
std::string s_notice;
bool s_open = false, details = false, exit_ready = false;
int32_t details_slot = 0;
// Both are null outside a session and after a failed start; `command` refuses to run without them.
// The service comes from `api->open` and must go back through `api->close` of the same table.
const RecompLauncherCCardOps* api = nullptr;
void* service = nullptr;
Picker picker;
Guard guard;
SavePrompt save_prompt;
DeletePrompt delete_prompt;

bool has_selection(const cardview::View& v) { return v.selected >= 0 && size_t(v.selected) < v.card.saves.size(); }
// Enough to edit or export a draft. It leaves out `writable` on purpose: a card whose file is
// read-only can still be changed as a draft and written elsewhere with Save Card As.
bool sound(const cardview::View& v) { return v.loaded && v.card.structure_ok; }
const char* copy_label(int slot) { return slot == 0 ? "Copy to Card 2" : "Copy to Card 1"; }

// Both backup folders chosen: a save in place needs them, so without them a card is not writable whatever its file.
bool backups_chosen() {
  // A missing function, a null pointer and an empty string each count as a folder not chosen, and
  // one such folder is enough to answer no.
  for (int which = 0; which < 2; ++which) {
    const char* f = api->backup_folder ? api->backup_folder(service, which) : nullptr;
    if (!f || !*f) return false;
  }
  return true;
}

// Rebuilds one pane's view from the service. A null state leaves the old view standing. Strings
// and icon pixels are copied, so the view does not lean on the service's buffers after this
// returns.
void refresh(int slot) {
  const RecompLauncherCCardState* st = api->card_state(service, slot);
  if (!st) return;
  cardview::View& v = cards[slot];
  v.path = fs::path(st->path ? st->path : "");
  const bool backups = backups_chosen();
  // The service reports one "not writable"; it is split here by cause, so at most one of the two
  // flags is set. With a folder missing the blame goes to the backups, even if the file is
  // read-only as well; the read-only hint appears once both folders are chosen.
  v.read_only = !st->writable && backups;
  v.backups_missing = !st->writable && !backups;
  v.reason = st->error ? st->error : "";
  v.loaded = st->loaded, v.dirty = st->dirty, v.writable = st->writable;
  v.revision = st->revision;
  cardview::Card c;
  c.valid = st->valid, c.structure_ok = st->structure_ok, c.free_blocks = st->free_blocks;
  if (st->note && *st->note) c.notes.push_back(st->note);
  // Bit 0 is the first of 15 blocks. A mask of 5 (binary 101) marks entries 0 and 2, which the
  // pane names Block 1 and Block 3.
  for (int b = 0; b < 15; ++b) c.used[b] = st->used_mask >> b & 1;
  for (uint64_t k = 0; k < st->save_count; ++k) {
    const RecompLauncherCCardSave& s = st->saves[k];
    auto str = [](const char* p) { return std::string(p ? p : ""); };
    cardview::Save out{str(s.file_name), str(s.title), str(s.region), str(s.game_id), str(s.raw_title), s.size,
                       s.block_count, {}};
    // Each frame is 256 pixels, 16 by 16, and at most three are taken even if the count says more.
    for (uint32_t f = 0; f < s.frame_count && f < 3; ++f) out.frames.emplace_back(s.icon[f], s.icon[f] + 256);
    c.saves.push_back(std::move(out));
  }
  v.card = std::move(c);
  // The selection is an index, not the identity of a save. With four saves left, a selection of 4
  // becomes -1 (none), while 2 stays 2 and names whatever now sits there.
  if (v.selected >= 0 && size_t(v.selected) >= v.card.saves.size()) v.selected = -1;
}

// Why Save Card is disabled for a draft with changes, as a sentence; empty when it is enabled.
std::string save_card_blocked(const cardview::View& v) {
  // The order matters: missing backup folders also make `writable` false, so testing `writable`
  // before them would blame the file for a setting.
  if (!v.loaded || !v.card.structure_ok) return "Save Card is disabled: the card has errors or unsupported features.";
  if (v.backups_missing) return "Save Card is disabled until both backup folders are chosen (Backup locations).";
  if (!v.writable) return "Save Card is disabled: the card file is read-only; use Save Card As.";
  return "";
}

// A draft changed: the notice that says Save Card writes it, and why it cannot yet when it cannot.
void notice_changed(int slot, const std::string& text) {
  const std::string blocked = save_card_blocked(cards[slot & 1]);
  s_notice = blocked.empty() ? text : text + " " + blocked;
}

}  // namespace

bool is_open() { return s_open; }
// Starts a launcher quit. The window is opened because the unsaved-changes prompt is drawn inside
// it; with two clean drafts `continue_guard` closes it again in this same call and raises
// `exit_ready`.
void guard_exit() {
  guard = Guard{Next::exit, 0, {}, {}, false};
  s_open = true;
  continue_guard();
}
// Reading the flag clears it, so one approved quit is reported once.
bool take_exit_ready() {
  const bool r = exit_ready;
  exit_ready = false;
  return r;
}
const std::string& notice() { return s_notice; }
const cardview::View& view(int slot) { return cards[slot & 1]; }

// ---- Operations ----------------------------------------------------------------------------------------------------
bool command(int op, int slot, uint64_t index, int target, const fs::path& path, bool confirmed, uint64_t revision,
             std::string* why) {
  // Gives callers that pass no `why` a place to write, so the failure paths below can assign
  // without a test. They use the comma operator: set the message, then return false.
  std::string dummy;
  if (!why) why = &dummy;
  if (!api || !service) return *why = "No card service", false;
  const std::string p = path.string();
  // ~0 stands for "the revision the view has now". Callers that fixed an index earlier, such as a
  // drag, an export or a delete prompt, pass the revision from that moment, so the service gets
  // the list the index was taken from. `p` has to stay alive until `run` returns, since the
  // request holds only its pointer.
  RecompLauncherCCardRequest r{op, slot, target, confirmed ? 1u : 0u, index,
                               revision == ~0ull ? cards[slot & 1].revision : revision, p.c_str()};
  char msg[1024] = {};
  if (!api->run(service, &r, msg, sizeof msg)) return *why = msg, false;
  // Both cards, whatever the request's slot: a copy changes the target rather than the source
  // named in `slot`, and a new backup folder bears on both. After a failure neither view is
  // touched.
  refresh(0);
  refresh(1);
  return true;
}

// Serves first loads, Open and Refresh alike. The selection is dropped on success because an index
// from the previous list says nothing about the new one.
bool load(int slot, const fs::path& path) {
  std::string why;
  if (command(RECOMP_CARD_OP_OPEN, slot, 0, 0, path, false, ~0ull, &why)) {
    cards[slot].selected = -1;
    return true;
  }
  s_notice = why;
  // A slot with no card shows the failed path and the reason in its pane. A slot that already
  // holds a card keeps its view, and the failure appears only in the notice line.
  if (!cards[slot].loaded) cards[slot].reason = why, cards[slot].path = path;
  return false;
}

// Writes at once, without asking: the callers are buttons of the confirmation or guard prompts, or
// the guard's Save As dialog. An empty path selects the save in place. On failure the service's
// message becomes the notice and the false result keeps a waiting guard from going on.
bool save_now(int slot, const fs::path& path) {
  std::string why;
  if (!command(path.empty() ? RECOMP_CARD_OP_SAVE : RECOMP_CARD_OP_SAVE_AS, slot, 0, 0, path, true, ~0ull, &why))
    return s_notice = why, false;
  s_notice = "Memory Card " + std::to_string(slot + 1) + " saved. Backups verified.";
  return true;
}

// The request names the source card in its slot and quotes the source's revision from when the
// drag or click was made. The notice looks at the target instead, because that is the draft now
// waiting to be saved.
void copy_entry(const cardview::Drag& drag, int target) {
  std::string why;
  if (command(RECOMP_CARD_OP_COPY, drag.slot, drag.index, target, {}, false, drag.revision, &why))
    notice_changed(target, "Save copied to the other card draft. Use Save Card to write it.");
  else
    s_notice = why;
}

// With no card in the other pane, the copy first asks for one. It then travels as `then`: the file
// dialog, `request_replace`, `continue_guard`, `load`, and after a successful load `copy_entry`.
// The index and revision are captured by value here, before that detour.
void copy_selected(LauncherModel*, int slot) {
  const cardview::View& v = cards[slot];
  if (!has_selection(v)) return;
  const cardview::Drag drag{slot, uint64_t(v.selected), v.revision};
  const int other = 1 - slot;
  if (!cards[other].loaded)
    request_open(other, [drag, other] { copy_entry(drag, other); });
  else
    copy_entry(drag, other);
}

// Nothing is loaded yet: the dialog runs between frames, and the chosen path still has to pass the
// guard. If another pick is pending, this request is dropped together with `then`.
void request_open(int slot, std::function<void()> then) {
  pick(cardpicker::kOpenCard, cards[slot].path,
       [slot, then](const fs::path& p) { request_replace(slot, Next::open, p, then); });
}

// A clean card goes on immediately. For a dirty one the guard stays set, and `dialogs` asks about
// it in the next drawn frame.
void request_replace(int slot, Next next, const fs::path& path, std::function<void()> then) {
  guard = Guard{next, slot, path, std::move(then), false};
  if (!cards[slot].dirty) continue_guard();
}

// Tries the waiting action again after each answer. For close and exit both drafts must be clean:
// with both dirty it points the prompt at card 1, and once that one is saved or discarded the next
// call points it at card 2, and the call after that closes the window.
void continue_guard() {
  switch (guard.next) {
    case Next::close:
    case Next::exit:
      if (!cards[0].dirty && !cards[1].dirty) {
        exit_ready = guard.next == Next::exit;
        s_open = false, details = false;
        guard.next = Next::none;
      } else {
        guard.slot = cards[0].dirty ? 0 : 1;
      }
      break;
    case Next::open:
    case Next::reload: {
      // Copied out, and `next` is cleared before the call, so that a `then` which starts a guard
      // of its own neither destroys the function being run nor has its new guard wiped afterwards.
      std::function<void()> then = guard.then;
      if (load(guard.slot, guard.path)) {
        guard.next = Next::none;
        if (then) then();
      }
      break;
    }
    case Next::none:
      break;
  }
}

// Both ways end in the confirmation prompt. Save As asks for the file first and reads the revision
// when the dialog has returned, so the prompt stands for the draft as it is at that point.
void request_save(int slot, bool as) {
  if (!as) {
    save_prompt = SavePrompt{true, false, slot, cards[slot].revision, {}};
    return;
  }
  pick(cardpicker::kSaveCardAs, cards[slot].path,
       [slot](const fs::path& p) { save_prompt = SavePrompt{true, false, slot, cards[slot].revision, p}; });
}

// The export proposes the save's own file name in the card's folder. That name comes from the card, so only its
// last component is used: a name like "../../x" must not point the dialog (or a hasty Enter) outside the folder.
namespace {
// Both slash kinds count as separators, whatever the platform. "a\b" becomes "b.mcs" in the card's
// folder; "a/" leaves an empty name and, like "." and "..", becomes "save.mcs".
fs::path export_target(const cardview::View& v, const std::string& file_name) {
  std::string name = file_name.substr(file_name.find_last_of("/\\") == std::string::npos
                                          ? 0
                                          : file_name.find_last_of("/\\") + 1);
  if (name.empty() || name == "." || name == "..") name = "save";
  return v.path.parent_path() / (name + ".mcs");
}
}  // namespace

void request_export(int slot) {
  // A copy, not a reference: the callback runs after the dialog, when the live view may have been
  // rebuilt. Index and revision both come from this copy and so belong together.
  const cardview::View v = cards[slot];
  if (!has_selection(v)) return;
  const uint64_t k = uint64_t(v.selected);
  pick(cardpicker::kExportSave, export_target(v, v.card.saves[k].file_name), [slot, k, v](const fs::path& p) {
    std::string why;
    if (command(RECOMP_CARD_OP_EXPORT, slot, k, 0, p, false, v.revision, &why))
      s_notice = "MCS exported. No card changed and no backup created.";
    else
      s_notice = why;
  });
}

void request_import(int slot) {
  // Starts in the card's folder with no name proposed. Unlike the export, the import holds no
  // index into the list, so it quotes the revision current when the dialog returns.
  pick(cardpicker::kImportSave, cards[slot].path.parent_path(), [slot](const fs::path& p) {
    std::string why;
    if (command(RECOMP_CARD_OP_IMPORT, slot, 0, 0, p, false, ~0ull, &why))
      notice_changed(slot, "Save imported into the draft. Use Save Card to write changes.");
    else
      s_notice = why;
  });
}

void request_delete(int slot) {
  const cardview::View& v = cards[slot];
  if (!has_selection(v)) return;
  const cardview::Save& s = v.card.saves[size_t(v.selected)];
  delete_prompt = DeletePrompt{true, false, slot, v.selected, v.revision, s.file_name, s.title};
}

// ---- Guard and prompts ---------------------------------------------------------------------------------------------
void dialogs() {
  const ImVec2 D = ImGui::GetIO().DisplaySize;
  // The three prompts share one pattern: a request sets its flag, the popup is opened once and
  // `shown` remembers it, and the answer clears both. They nest inside the manager's own popup, so
  // this function has to run before that popup's EndPopup.
  if (save_prompt.requested) {
    if (!save_prompt.shown) {
      ImGui::OpenPopup("Save Card confirmation");
      // At most 600 pixels wide, less on a narrow display: 500 pixels leave 468. A height of 0
      // lets ImGui fit the text.
      ImGui::SetNextWindowSize(ImVec2(std::min(D.x - 32, 600.0f), 0), ImGuiCond_Always);
      save_prompt.shown = true;
    }
    if (ImGui::BeginPopupModal("Save Card confirmation", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      const int slot = save_prompt.slot;
      ImGui::Text("Save Memory Card %d?", slot + 1);
      ImGui::TextWrapped("%s", (save_prompt.path.empty() ? cards[slot].path : save_prompt.path).string().c_str());
      ImGui::TextWrapped("Write this complete card draft after validation and verified backups? Existing Save As "
                         "targets are never overwritten.");
      if (ImGui::Button("Cancel")) save_prompt.requested = false;
      ImGui::SameLine();
      if (ImGui::Button("Save")) {
        // The draft may have changed since the question was put; a mismatch writes nothing and
        // asks the user to start over.
        if (cards[slot].revision == save_prompt.revision)
          save_now(slot, save_prompt.path);
        else
          s_notice = "Draft changed after confirmation was opened; review and save again.";
        save_prompt.requested = false;
      }
      if (!save_prompt.requested) {
        save_prompt.shown = false;
        ImGui::CloseCurrentPopup();
      }
      ImGui::EndPopup();
    }
  }
  if (delete_prompt.requested) {
    if (!delete_prompt.shown) {
      ImGui::OpenPopup("Delete save from draft");
      delete_prompt.shown = true;
    }
    if (ImGui::BeginPopupModal("Delete save from draft", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      const int slot = delete_prompt.slot;
      ImGui::Text("Delete from Memory Card %d draft?", slot + 1);
      ImGui::TextWrapped("%s\n%s", delete_prompt.title.c_str(), delete_prompt.file_name.c_str());
      ImGui::TextWrapped("The disk file stays unchanged until Save Card.");
      bool done = ImGui::Button("Cancel");
      ImGui::SameLine();
      if (ImGui::Button("Delete")) {
        done = true;
        std::string why;
        if (cards[slot].revision != delete_prompt.revision)
          s_notice = "Save selection changed; select it again";
        else if (command(RECOMP_CARD_OP_DELETE, slot, uint64_t(delete_prompt.index), 0, {}, true,
                         delete_prompt.revision, &why))
          notice_changed(slot, "Save removed from the draft. Use Save Card to write changes.");
        else
          s_notice = why;
      }
      if (done) {
        delete_prompt.requested = delete_prompt.shown = false;
        ImGui::CloseCurrentPopup();
      }
      ImGui::EndPopup();
    }
  }
  // Also entered with nothing waiting while the popup is still marked as shown. The guard can be
  // settled outside this function, for instance by a Save As dialog between frames, and the popup
  // then needs one more pass to be closed.
  if (guard.next != Next::none || guard.shown) {
    if (guard.next != Next::none && !guard.shown) {
      ImGui::OpenPopup("Unsaved card changes");
      ImGui::SetNextWindowSize(ImVec2(std::min(D.x - 32, 650.0f), 0), ImGuiCond_Always);
      guard.shown = true;
    }
    if (ImGui::BeginPopupModal("Unsaved card changes", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      if (guard.next == Next::none) {
        guard.shown = false;
        ImGui::CloseCurrentPopup();
      } else {
        const int slot = guard.slot;
        ImGui::Text("Memory Card %d has unsaved changes.", slot + 1);
        ImGui::TextWrapped("%s", cards[slot].path.string().c_str());
        ImGui::TextWrapped("Save the draft before closing or opening another card?");
        // Drops the waiting action altogether: a quit, close or open must be asked for again.
        if (ImGui::Button("Keep Editing")) {
          guard.next = Next::none;
          guard.shown = false;
          ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        // After the discard `continue_guard` either finishes the action or moves the prompt to the
        // other dirty card. If the service refuses, the guard keeps waiting and the reason goes to
        // the notice line.
        if (ImGui::Button("Discard Changes")) {
          std::string why;
          if (command(RECOMP_CARD_OP_DISCARD, slot, 0, 0, {}, true, ~0ull, &why)) {
            cards[slot].selected = -1;
            continue_guard();
          } else {
            s_notice = why;
          }
        }
        ImGui::SameLine();
        const cardview::View& v = cards[slot];
        ImGui::BeginDisabled(!(v.card.structure_ok && v.loaded && v.writable));
        // The `&&` stops here when the save fails, so a draft that could not be written is not
        // closed or replaced.
        if (ImGui::Button("Save and Continue") && save_now(slot, {})) continue_guard();
        ImGui::EndDisabled();
        // The prompt stays up while the dialog is pending; the guard moves on from the callback,
        // and only after a successful save. A cancelled dialog leaves the prompt as it was.
        if (ImGui::Button("Save As and Continue"))
          pick(cardpicker::kSaveCardAs, v.path, [slot](const fs::path& p) {
            if (save_now(slot, p)) continue_guard();
          });
      }
      ImGui::EndPopup();
    } else if (guard.next == Next::none) {
      guard.shown = false;
    }
  }
}

// ---- Panes ---------------------------------------------------------------------------------------------------------
std::string fit(const std::string& text, float width) {
  // Text that fits comes back unchanged. Otherwise whole characters are cut from the end until the
  // rest plus "..." fits; the measured width includes the dots.
  if (ImGui::CalcTextSize(text.c_str()).x <= width) return text;
  std::string t = text;
  while (!t.empty()) {
    // Drop the last character whole: continuation bytes first, then the byte that starts it.
    while (!t.empty() && (uint8_t(t.back()) & 0xC0) == 0x80) t.pop_back();
    // For "é" (bytes C3 A9) the loop above has taken A9 and this takes C3. For a plain letter the
    // loop does nothing and this takes the letter.
    if (!t.empty()) t.pop_back();
    if (ImGui::CalcTextSize((t + "...").c_str()).x <= width) return t + "...";
  }
  // Reached when even the bare dots are too wide; they are returned anyway.
  return "...";
}

namespace {

// A toolbar button that moves to the next row when the rest of this one is too narrow. `first`
// starts a row without looking at the previous item. The width is capped at the pane's, so a long
// label cannot force the pane wider, and a disabled button returns false.
bool wrap_button(const char* label, bool enabled, float pane_width, bool first) {
  const ImGuiStyle& st = ImGui::GetStyle();
  const float w = std::min(ImGui::CalcTextSize(label, nullptr, true).x + 2 * st.FramePadding.x, pane_width);
  if (!first) {
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < w) ImGui::NewLine();
  }
  ImGui::BeginDisabled(!enabled);
  const bool hit = ImGui::Button(label, ImVec2(w, 0));
  ImGui::EndDisabled();
  return hit;
}

void draw_icon(ImDrawList* dl, ImVec2 at, const cardview::Save& s) {
  dl->AddRectFilled(at, ImVec2(at.x + 32, at.y + 32), ImGui::GetColorU32(ImGuiCol_FrameBg), 4);
  if (s.frames.empty()) return;
  // Two frames change every 0.32 s, other counts every 0.22 s. At t = 0.5 s a two-frame icon shows
  // frame 1 (0.5 / 0.32 = 1.56) and a three-frame icon frame 2 (0.5 / 0.22 = 2.27); a single frame
  // stays at 0.
  const double t = ImGui::GetTime(), period = s.frames.size() == 2 ? 0.32 : 0.22;
  const std::vector<uint32_t>& f = s.frames[size_t(t / period) % s.frames.size()];
  for (int p = 0; p < 256; ++p) {
    const uint32_t c = f[size_t(p)];
    // The top byte is alpha. Fully transparent pixels are skipped, so the background square shows
    // through.
    if (!(c >> 24)) continue;
    // Each icon pixel covers 2 by 2 screen pixels, which fills the 32-pixel square. Pixel 17 is
    // column 1, row 1, and lands 2 right and 2 down.
    const ImVec2 a(at.x + 2 * (p % 16), at.y + 2 * (p / 16));
    dl->AddRectFilled(a, ImVec2(a.x + 2, a.y + 2), c);
  }
}

}  // namespace

void pane(LauncherModel* m, int i, float width, float height) {
  cardview::View& V = cards[i];
  // Both panes use the same labels; the card number in the id stack keeps their widgets apart.
  ImGui::PushID(i);
  ImGui::BeginChild("card_pane", ImVec2(width, height), true, ImGuiWindowFlags_NoScrollbar);
  const ImGuiStyle& st = ImGui::GetStyle();
  const float pw = ImGui::GetContentRegionAvail().x;
  // Rows the bottom toolbar needs at this width.
  int rows = 1;
  // The toolbar's height is needed before the body above it is laid out, so the wrapping of
  // `wrap_button` is worked out in advance. In a 200-pixel pane with spacing 8, widths 60, 60,
  // 120, 60, 60 break before the third and the fifth button: three rows. Labels and order must
  // match the buttons at the end of this function, or the body gets the wrong height.
  float x = 0;
  for (const char* l : {"Export", "Import", copy_label(i), "Delete", "Details"}) {
    const float w = std::min(ImGui::CalcTextSize(l).x + 2 * st.FramePadding.x, pw);
    if (x > 0 && x + st.ItemSpacing.x + w > pw) ++rows, x = 0;
    x += (x > 0 ? st.ItemSpacing.x : 0) + w;
  }
  // Kept at 1 or more because ImGui reads a child height of 0 or less as "use the remaining
  // space".
  const float body_h = std::max(1.0f, ImGui::GetContentRegionAvail().y - 2 * st.WindowPadding.y -
                                          rows * ImGui::GetFrameHeightWithSpacing());
  ImGui::BeginChild("card_body", ImVec2(0, body_h), false);
  ImGui::Text("Memory Card %d%s", i + 1, V.dirty ? "  * Unsaved changes" : "");
  const std::string file = V.path.filename().string();
  ImGui::TextUnformatted(fit(file.empty() ? "No card selected" : file, ImGui::GetContentRegionAvail().x).c_str());
  if (ImGui::IsItemHovered() && !V.path.empty()) ImGui::SetTooltip("%s", V.path.string().c_str());
  if (wrap_button("Open Card", true, pw, true)) request_open(i, {});
  // A reload takes the same guard as opening another card, since it would also replace the draft.
  // The leading spaces in the label leave room for the arrow drawn below.
  if (wrap_button("   Refresh", true, pw, false)) request_replace(i, Next::reload, V.path, {});
  {
    // Draws the round arrow over the Refresh button, using the rectangle of the last item. It must
    // follow that button directly; draw-list shapes are not items, so the hover test after this
    // block still means the button.
    const ImVec2 mn = ImGui::GetItemRectMin();
    const float r = 0.27f * ImGui::GetFontSize(), c = mn.x + st.FramePadding.x + r,
                mid = mn.y + ImGui::GetFrameHeight() / 2;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
    dl->PathArcTo(ImVec2(c, mid), r, -2.1f, 2.5f, 16);
    dl->PathStroke(col, 0, 1.5f);
    dl->AddTriangleFilled(ImVec2(c + r, mid - r), ImVec2(c + r + 2, mid + 1), ImVec2(c - 1, mid - r), col);
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Read the card again. No backup is created.");
  if (wrap_button("Save Card", V.dirty && V.card.structure_ok && V.loaded && V.writable, pw, false))
    request_save(i, false);
  if (wrap_button("Save Card As", sound(V), pw, false)) request_save(i, true);

  // A reason takes the place of the whole card display, even when the view is loaded.
  if (!V.reason.empty()) {
    ImGui::TextWrapped("Unavailable: %s", V.reason.c_str());
  } else if (V.loaded) {
    // `valid` decides this label only; the buttons go by `structure_ok`.
    if (V.card.valid)
      ImGui::TextColored(ImVec4(0.35f, 0.85f, 0.55f, 1), "Valid card");
    else
      ImGui::TextColored(ImVec4(1, 0.4f, 0.35f, 1), "Damaged card");
    ImGui::SameLine(0, 0);
    ImGui::Text(" | %d / 15 blocks free", V.card.free_blocks);
    if (V.read_only) ImGui::TextDisabled("Disk file is read-only: use Save Card As.");
    if (V.backups_missing) {
      ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
      ImGui::TextWrapped("Save Card needs both backup folders: choose them above.");
      ImGui::PopStyleColor();
    }
    for (const std::string& n : V.card.notes) ImGui::TextWrapped("%s", n.c_str());
    // Fifteen squares with fourteen gaps of 3 pixels, hence the 42. A width of 342 gives squares
    // of 20; 600 would give 37 and is held at 22. The gap in the SameLine below must stay in step
    // with the 42.
    const float S = std::clamp((ImGui::GetContentRegionAvail().x - 42) / 15, 2.0f, 22.0f);
    for (int b = 0; b < 15; ++b) {
      if (b) ImGui::SameLine(0, 3);
      const ImVec2 p = ImGui::GetCursorScreenPos();
      // Reserves the square as an item, so the hover test after the drawing has something to refer
      // to.
      ImGui::Dummy(ImVec2(S, S));
      ImGui::GetWindowDrawList()->AddRectFilled(
          p, ImVec2(p.x + S, p.y + S), V.card.used[b] ? IM_COL32(60, 160, 130, 255) : ImGui::GetColorU32(ImGuiCol_FrameBg), 3);
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("Block %d: %s", b + 1, V.card.used[b] ? "Used" : "Free / deleted");
    }
    const float th = std::max(90.0f, ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing());
    if (ImGui::BeginTable("saves", 3,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY,
                          ImVec2(0, th))) {
      ImGui::TableSetupScrollFreeze(0, 1);
      ImGui::TableSetupColumn("Icon", ImGuiTableColumnFlags_WidthFixed, 38);
      ImGui::TableSetupColumn("Save / PS1 file", ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableSetupColumn("Blocks", ImGuiTableColumnFlags_WidthFixed, ImGui::CalcTextSize("Blocks").x);
      ImGui::TableHeadersRow();
      // Room for two lines of text, and for the 32-pixel icon when the font is small.
      const float row_h = std::max(36.0f, 2 * ImGui::GetTextLineHeightWithSpacing());
      for (size_t k = 0; k < V.card.saves.size(); ++k) {
        const cardview::Save& s = V.card.saves[k];
        ImGui::PushID(int(k));
        ImGui::TableNextRow(0, row_h);
        ImGui::TableSetColumnIndex(0);
        draw_icon(ImGui::GetWindowDrawList(), ImGui::GetCursorScreenPos(), s);
        ImGui::TableSetColumnIndex(1);
        // Taken before the Selectable moves the cursor. The Selectable has no visible text; title
        // and file name are drawn over it from this point.
        const ImVec2 cell = ImGui::GetCursorScreenPos();
        const float cw = ImGui::GetContentRegionAvail().x;
        if (ImGui::Selectable("##save", V.selected == int(k), ImGuiSelectableFlags_SpanAllColumns, ImVec2(0, row_h)))
          V.selected = int(k);
        // Belongs to the Selectable just submitted. ImGui copies the payload's bytes, so `Drag`
        // has to stay a plain struct without owning members.
        if (sound(V) && ImGui::BeginDragDropSource()) {
          const cardview::Drag d{i, k, V.revision};
          ImGui::SetDragDropPayload("PS1_CARD_SAVE", &d, sizeof d);
          ImGui::TextWrapped("%s", s.title.c_str());
          ImGui::Text("Copy %zu block(s)", size_t(s.blocks));
          ImGui::EndDragDropSource();
        }
        if (ImGui::BeginPopupContextItem("save_actions")) {
          // The menu's actions work on the pane's selection, so the row under the menu becomes the
          // selected one first.
          V.selected = int(k);
          ImGui::BeginDisabled(!sound(V));
          if (ImGui::MenuItem(copy_label(i))) copy_selected(m, i);
          if (ImGui::MenuItem("Export")) request_export(i);
          if (ImGui::MenuItem("Delete from draft")) request_delete(i);
          ImGui::EndDisabled();
          if (ImGui::MenuItem("Details")) details = true, details_slot = i;
          ImGui::EndPopup();
        }
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddText(cell, ImGui::GetColorU32(ImGuiCol_Text), fit(s.title, cw).c_str());
        dl->AddText(ImVec2(cell.x, cell.y + ImGui::GetTextLineHeightWithSpacing()),
                    ImGui::GetColorU32(ImGuiCol_TextDisabled), fit(s.file_name, cw).c_str());
        ImGui::TableSetColumnIndex(2);
        ImGui::Text("%d", int(s.blocks));
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    if (V.card.valid && V.card.saves.empty()) ImGui::TextDisabled("No saves. Drop a save from the other card here.");
  }
  ImGui::EndChild();
  // The target is the body child that just ended, so a save can be dropped anywhere on it, not
  // just on the table.
  if (sound(V) && ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("PS1_CARD_SAVE"))
      if (p->IsDelivery() && p->DataSize == int(sizeof(cardview::Drag))) {
        cardview::Drag d;
        std::memcpy(&d, p->Data, sizeof d);
        copy_entry(d, i);
      }
    ImGui::EndDragDropTarget();
  }
  // Read once for the whole toolbar. Export, copy and delete need a selected save on a sound card,
  // import needs just the sound card, and Details works on a damaged card too.
  const bool sel = has_selection(V);
  if (wrap_button("Export", sel && sound(V), pw, true)) request_export(i);
  if (wrap_button("Import", sound(V), pw, false)) request_import(i);
  if (wrap_button(copy_label(i), sel && sound(V), pw, false)) copy_selected(m, i);
  if (wrap_button("Delete", sel && sound(V), pw, false)) request_delete(i);
  if (wrap_button("Details", sel, pw, false)) details = true, details_slot = i;
  ImGui::EndChild();
  ImGui::PopID();
}

// ---- Window --------------------------------------------------------------------------------------------------------
void start_session(LauncherModel* m) {
  // Does nothing while a session is open, so a second call cannot throw away drafts being edited.
  if (s_open || !m) return;
  s_notice.clear();
  details = exit_ready = false;
  // Closes a service left from an earlier session before `api` and `service` are overwritten
  // below.
  shutdown();
  // Any other version of the table counts as no service at all, so its functions are not called.
  api = m->card_ops && m->card_ops->version == 1 ? m->card_ops : nullptr;
  service = api ? api->open() : nullptr;
  if (!service) {
    s_notice = "Cannot create card service";
    return;
  }
  // A card that fails to load does not stop the window from opening; its pane shows the reason,
  // and the other card can still be used.
  load(0, fs::path(m->settings.memcard_path[0]));
  load(1, fs::path(m->settings.memcard_path[1]));
  s_open = true;
}

void shutdown() {
  // Drafts not saved by now are gone, as no question is asked here. The close needs `api`, so it
  // comes before the pointers are cleared. A repeated call finds them null and just resets the
  // state again.
  if (api && service) api->close(service);
  api = nullptr, service = nullptr;
  cards[0] = cardview::View{}, cards[1] = cardview::View{};
  s_open = details = exit_ready = false;
  s_notice.clear();
  picker = Picker{};
  guard = Guard{};
  save_prompt = SavePrompt{};
  delete_prompt = DeletePrompt{};
}

void draw(LauncherModel* m) {
  // Sizes below are written for a 16-pixel font and grow with it: a 32-pixel font doubles them, up
  // to the display less 24 pixels.
  const float s = ImGui::GetFontSize() / 16.0f;
  const ImVec2 D = ImGui::GetIO().DisplaySize, max(D.x - 24, D.y - 24);
  ImGui::OpenPopup("Memory Card Manager");
  ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(max.x, 620 * s), std::min(max.y, 330 * s)), max);
  ImGui::SetNextWindowSize(ImVec2(std::min(max.x, 1280 * s), std::min(max.y, 840 * s)), ImGuiCond_Appearing);
  bool keep = true;
  if (!ImGui::BeginPopupModal("Memory Card Manager", &keep,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings)) {
    // The close button: the window goes only when no draft is unsaved (it opens again next frame otherwise).
    if (!keep) {
      guard = Guard{Next::close, 0, {}, {}, false};
      continue_guard();
    }
    return;
  }
  const ImGuiStyle& st = ImGui::GetStyle();
  ImGui::TextWrapped("Drag or copy saves between card drafts. Disk files change only when you choose Save Card.");
  if (ImGui::CollapsingHeader("Backup locations (required before Save)")) {
    ImGui::TextWrapped("Choose two folders on distinct local volumes. Opening cards creates no backups. Existing "
                       "backup versions are verified and reused.");
    for (int which = 0; which < 2; ++which) {
      ImGui::PushID(which);
      const char* f = api ? api->backup_folder(service, which) : nullptr;
      ImGui::TextWrapped("%s: %s", which ? "Secondary" : "Primary", f && *f ? f : "Not configured");
      if (ImGui::Button("Choose backup folder"))
        ui_pick_folder(m, "Memory card backup folder", [which](const char* folder) {
          // A null or empty folder leaves the setting alone.
          if (!folder || !*folder) return;
          std::string why;
          if (!command(which ? RECOMP_CARD_OP_SET_BACKUP_SECONDARY : RECOMP_CARD_OP_SET_BACKUP_PRIMARY, 0, 0, 0,
                       fs::path(folder), false, ~0ull, &why))
            s_notice = why;
        });
      ImGui::PopID();
    }
  }
  const float canvas_h = std::max(70.0f, ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing() -
                                             st.ItemSpacing.y);
  ImGui::BeginChild("cards_canvas", ImVec2(0, canvas_h), false, ImGuiWindowFlags_HorizontalScrollbar);
  float W = ImGui::GetContentRegionAvail().x, H = ImGui::GetContentRegionAvail().y;
  // Each pane keeps at least 280 scaled pixels. With s = 1 and spacing 8, a 400-pixel canvas is
  // laid out 568 wide and scrolls sideways, and the scrollbar's height comes off the panes.
  if (W < 560 * s + st.ItemSpacing.x) W = 560 * s + st.ItemSpacing.x, H -= st.ScrollbarSize;
  const float pw = (W - st.ItemSpacing.x) / 2, ph = std::max(60.0f, H);
  pane(m, 0, pw, ph);
  ImGui::SameLine();
  pane(m, 1, pw, ph);
  ImGui::EndChild();
  if (!s_notice.empty()) {
    ImGui::TextUnformatted(fit(s_notice, ImGui::GetContentRegionAvail().x).c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s_notice.c_str());
  }
  // Shows the live selection of the card it was opened for. Without a selection just the Close
  // button appears.
  if (details) {
    ImGui::OpenPopup("Save details");
    ImGui::SetNextWindowSize(ImVec2(std::min(D.x - 40, 700.0f), std::min(D.y - 40, 570.0f)), ImGuiCond_Appearing);
    if (ImGui::BeginPopupModal("Save details", &details)) {
      const cardview::View& v = cards[details_slot & 1];
      if (has_selection(v)) {
        const cardview::Save& sv = v.card.saves[size_t(v.selected)];
        ImGui::TextWrapped("%s", sv.title.c_str());
        ImGui::Separator();
        ImGui::Text("Memory Card: %d", details_slot + 1);
        ImGui::TextWrapped("Path: %s", v.path.string().c_str());
        ImGui::Text("PS1 file: %s", sv.file_name.c_str());
        ImGui::Text("Game ID: %s", sv.game_id.c_str());
        ImGui::Text("Region: %s", sv.region.c_str());
        ImGui::Text("Size: %zu bytes | %zu blocks | %zu icon frames", size_t(sv.size), size_t(sv.blocks),
                    sv.frames.size());
        ImGui::Text("Structure: %s",
                    v.card.structure_ok ? "Valid chain and directory" : "Card has errors / unsupported features");
        ImGui::TextDisabled("PS1 cards do not store per-save modification dates.");
        if (ImGui::CollapsingHeader("Raw Shift-JIS title (unchanged)")) ImGui::TextUnformatted(sv.raw_title.c_str());
      }
      if (ImGui::Button("Close")) details = false;
      ImGui::EndPopup();
    }
  }
  dialogs();
  // The guard may have ended the session's window during this frame. CloseCurrentPopup acts on the
  // popup being built, so it has to come before EndPopup.
  if (!s_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// ---- File dialogs --------------------------------------------------------------------------------------------------
bool pick(cardpicker::Kind kind, const fs::path& start, std::function<void(const fs::path&)> done) {
  // One dialog at a time: a second request is refused with a notice and the first stays in place.
  if (picker.pending) return s_notice = "A file selection is already pending", false;
  picker = Picker{true, kind, start, std::move(done)};
  return true;
}

void service_picker(cardpicker::DialogFn dialog) {
  if (!picker.pending) return;
  // Moved out and cleared before anything runs, so a callback may ask for another file without
  // being refused or having its request erased.
  Picker p = std::move(picker);
  picker = Picker{};
  const cardpicker::Result r = cardpicker::choose({p.kind, p.start}, dialog);
  // A cancelled dialog has neither error nor path and so changes nothing, not even the notice.
  if (!r.error.empty())
    s_notice = r.error;
  else if (!r.path.empty() && p.done)
    p.done(r.path);
}

}  // namespace card_manager_ui

namespace cardpicker {

std::vector<std::string> dialog_args(const Request& r) {
  static const char* titles[] = {"Open Card", "Save Card As", "Export PS1 save", "Import PS1 save"};
  const bool save = r.kind == kSaveCardAs || r.kind == kExportSave;
  const bool cards = r.kind == kOpenCard || r.kind == kSaveCardAs;
  std::vector<std::string> a = {"--file-selection"};
  if (save) a.push_back("--save"), a.push_back("--confirm-overwrite");
  // The titles stand in the order of the `Kind` values; the mask keeps the index within the four.
  a.push_back(std::string("--title=") + titles[r.kind & 3]);
  std::error_code ec;
  if (!r.path.empty()) {
    // A folder opens in it with no name proposed; a file is proposed in its own folder.
    const std::string p = r.path.string();
    // The error code keeps `is_directory` from throwing; a path that does not exist counts as a
    // file. A folder "/cards" is passed as "/cards/", and "/cards/a.mcd" goes as it is.
    a.push_back("--filename=" + (fs::is_directory(r.path, ec) && p.back() != '/' ? p + "/" : p));
  }
  if (cards)
    a.push_back(zenity_filter("PS1 memory cards", "*.mcd;*.mcr;*.mc;*.srm"));
  else
    a.push_back(zenity_filter("PS1 single saves", "*.mcs"));
  a.push_back(zenity_filter("All files", "*.*"));
  return a;
}

namespace {
// Starts zenity from a list of arguments, so spaces and quotes in a path need no escaping. The
// first output line is the chosen path, later lines are ignored. A start failure returns -1 and
// leaves `out` alone.
int run_zenity(const std::vector<std::string>& args, std::string* out) {
  std::vector<std::string> argv = {"zenity"};
  argv.insert(argv.end(), args.begin(), args.end());
  PlatSpawnOptions opt;
  opt.capture_stderr = false;
  opt.stdin_null = true;
  std::string first;
  bool have = false;
  const PlatRunResult r = plat_run(argv, opt, [&](std::string_view l) {
    if (!have) first = std::string(l), have = true;
  }, nullptr, -1);
  if (!r.error.empty() || r.exit_code == PLAT_EXIT_CANNOT_START) return -1;
  if (!first.empty() && first.back() == '\r') first.pop_back();
  *out = first;
  return int(r.exit_code);
}
}  // namespace

// Turns the dialog's exit code into a result: 0 with a line of output is a path, 1 is a cancel and
// leaves both fields empty, and any other code, including the -1 of a failed start, becomes an
// error. A null `dialog` means zenity.
Result choose(const Request& r, DialogFn dialog) {
  Result res;
  std::string out;
  const int status = (dialog ? dialog : run_zenity)(dialog_args(r), &out);
  if (status == 0 && !out.empty()) {
    fs::path p(out);
    // A save name given without an extension gets the kind's own.
    if ((r.kind == kSaveCardAs || r.kind == kExportSave) && !p.has_extension())
      p += r.kind == kSaveCardAs ? ".mcd" : ".mcs";
    res.path = p;
  } else if (status != 0 && status != 1) {
    res.error = "The file dialog failed (code " + std::to_string(status) + "). No card was changed.";
  }
  return res;
}

}  // namespace cardpicker

// ---- Frame-loop seams ----------------------------------------------------------------------------------------------
bool card_manager_open() { return card_manager_ui::is_open(); }
// True when either draft has unsaved changes, whether or not the window is open.
bool card_manager_dirty() {
  return card_manager_ui::view(0).dirty || card_manager_ui::view(1).dirty;
}
void card_manager_guard_exit() { card_manager_ui::guard_exit(); }
void card_manager_draw(LauncherModel* m, const LauncherTheme&) { card_manager_ui::draw(m); }
void card_manager_service_picker() { card_manager_ui::service_picker(); }
bool card_manager_exit_ready() { return card_manager_ui::take_exit_ready(); }
void card_manager_shutdown() { card_manager_ui::shutdown(); }
