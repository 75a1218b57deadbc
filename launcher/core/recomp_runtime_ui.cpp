// The runtime menu model: the section list built once from the item table, pages walked from the table on every
// query, navigation, value changes through the owner's callbacks, the two-press confirmation, the status line and
// the toast. Called by the host's fallback disc menu and the in-game menu provider, on whichever thread the owner
// serialises its calls on.
//
// Contents: texts and paths; page walk; life cycle; navigation; values and texts; status, toast and backdrop; view.
#include "recomp_runtime_ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// ---- Texts and paths ------------------------------------------------------------------------------------------------
constexpr uint32_t kSavedFrames = 90, kPromptFrames = 180;
// The byte taken off sizeof is the terminator's, so a folder path that passes the check against
// kMaxFolder still ends in a NUL inside the array.
constexpr size_t kMaxDepth = 8, kMaxFolder = sizeof(RecompRuntimeUi::folder) - 1;

// Copies at most cap - 1 bytes of src (null is "") into dst, always terminated.
void copy(char* dst, size_t cap, const char* src) {
  if (!dst || cap == 0) return;
  size_t n = src ? std::strlen(src) : 0;
  if (n > cap - 1) n = cap - 1;
  if (n) std::memcpy(dst, src, n);
  dst[n] = 0;
}

// For text that does not end at its own NUL: folder names are slices of an item's path, so the
// length comes with the pointer and src must have n readable bytes.
void copy_n(char* dst, size_t cap, const char* src, size_t n) {
  if (!dst || cap == 0) return;
  if (n > cap - 1) n = cap - 1;
  if (n) std::memcpy(dst, src, n);
  dst[n] = 0;
}

// The item's path, "Settings" for none.
const char* item_path(const RecompRuntimeUiItem& it) { return it.path && *it.path ? it.path : "Settings"; }

// No empty component: no leading, doubled or trailing "/".
bool path_valid(const char* p) { return p[0] != '/' && !std::strstr(p, "//") && p[std::strlen(p) - 1] != '/'; }

// Whether two items are one for the confirmation: equal ids, or the same item when either has none.
bool same_item(const RecompRuntimeUiItem* a, const RecompRuntimeUiItem* b) {
  // A null on either side matches nothing, so a press while no confirmation is pending cannot pass
  // for the second one.
  if (!a || !b) return false;
  return a->id && b->id ? std::strcmp(a->id, b->id) == 0 : a == b;
}

// ---- Page walk ------------------------------------------------------------------------------------------------------
// Where `path` lies relative to the page of `section` and `folder`: 1 on the page itself, 2 below it (the next
// component's name and length in *name and *len), 0 elsewhere. Components are compared whole, so section Display
// does not take a path of Display2.
int place(const char* path, const char* section, const char* folder, const char** name, size_t* len) {
  // With section "Display" and an empty folder, "Display/HDR/Peak" answers 2 with the name "HDR"
  // and length 3. With folder "HDR" it answers 2 with "Peak", and "Display/HDR" itself answers 1.
  // The name points into the path given, so it lives only as long as that string.
  const size_t sl = std::strlen(section);
  if (std::strncmp(path, section, sl) != 0) return 0;
  path += sl;
  if (*folder) {
    if (*path != '/') return 0;
    ++path;
    const size_t fl = std::strlen(folder);
    if (std::strncmp(path, folder, fl) != 0) return 0;
    path += fl;
  }
  // The prefixes matched as plain characters, so the next one decides: the end means this very
  // page, "/" something below it, and anything else a longer component, such as the "2" of
  // Display2.
  if (*path == 0) return 1;
  if (*path != '/') return 0;
  ++path;
  const char* end = std::strchr(path, '/');
  *name = path;
  *len = end ? size_t(end - path) : std::strlen(path);
  return 2;
}

struct Entry {
  const RecompRuntimeUiItem* item;  // null for a folder
  const char* name;                 // the folder's name, not terminated
  size_t len;
};

// The entries of the current page in table order: items placed on it, and one folder entry per folder below it,
// where its first item sits. With `out`, stops at entry `want` and fills *out (the answer is then want + 1);
// otherwise, or when there is no such entry, the answer is the number of entries.
size_t walk(const RecompRuntimeUi* ui, size_t want, Entry* out) {
  if (ui->section >= ui->section_count) return 0;
  const char* section = ui->sections[ui->section];
  const RecompRuntimeUiItem* items = ui->desc.items;
  size_t n = 0;
  for (size_t i = 0; i < ui->desc.item_count; ++i) {
    const char* p = item_path(items[i]);
    // An item with such a path appears on no page, just as creation makes no section for it; this
    // also keeps empty folder names out of the results.
    if (!path_valid(p)) continue;
    const char* name = nullptr;
    size_t len = 0;
    const int k = place(p, section, ui->folder, &name, &len);
    if (k == 0) continue;
    if (k == 2) {
      // A folder is listed by its first item only, so the earlier items are searched for one that
      // yields the same component. Names are compared by length and bytes because they are not
      // terminated. Nothing is cached, which makes a walk quadratic in the table size at worst.
      bool seen = false;
      for (size_t j = 0; j < i && !seen; ++j) {
        const char* q = item_path(items[j]);
        const char* qn = nullptr;
        size_t ql = 0;
        seen = path_valid(q) && place(q, section, ui->folder, &qn, &ql) == 2 && ql == len &&
               std::memcmp(qn, name, len) == 0;
      }
      if (seen) continue;
    }
    // Answering n + 1 tells a hit from a miss: on a page of 3 entries, asking for entry 2 answers
    // 3, while asking for entry 3 runs to the end and also answers 3, which is not the 4 a hit
    // would give.
    if (out && n == want) {
      *out = Entry{k == 1 ? &items[i] : nullptr, name, len};
      return n + 1;
    }
    ++n;
  }
  return n;
}

size_t entry_count(const RecompRuntimeUi* ui) { return walk(ui, 0, nullptr); }

// Entry `index` of the current page; false when the page has no such entry.
bool entry_at(const RecompRuntimeUi* ui, size_t index, Entry* out) {
  *out = Entry{nullptr, nullptr, 0};
  // The comparison with index + 1 is what detects a miss, since walk then answers the plain count,
  // which is at most index.
  return walk(ui, index, out) == index + 1 && (out->item || out->name);
}

// A folder counts as usable even when every item in it is disabled; only items are put to the
// owner's enabled callback.
bool usable(const RecompRuntimeUi* ui, const Entry& e) { return !e.item || recomp_runtime_ui_item_enabled(ui, e.item); }

// Row 0, or with flag bit 0 the first folder or enabled item.
void select_first_row(RecompRuntimeUi* ui) {
  // Set first, so that an empty page, or one with nothing usable, still leaves the row at 0.
  ui->row = 0;
  if (!(ui->desc.flags & 1u)) return;
  const size_t n = entry_count(ui);
  Entry e;
  for (size_t i = 0; i < n; ++i)
    if (entry_at(ui, i, &e) && usable(ui, e)) {
      ui->row = i;
      return;
    }
}

// Text and depth must change together: the depth says how many entries of folder_rows count, and
// the text has one component for each. The old rows may stay, since depth 0 puts them out of use.
void clear_folder(RecompRuntimeUi* ui) {
  ui->folder[0] = 0;
  ui->folder_depth = 0;
}

// The section index is left alone, so the section list comes back with the same section selected.
void reset_focus(RecompRuntimeUi* ui) {
  ui->in_items = 0;
  ui->row = 0;
  clear_folder(ui);
}

// Enters the folder named by `e` from the current row; false beyond 8 levels or 191 characters.
bool push_folder(RecompRuntimeUi* ui, const Entry& e) {
  if (ui->folder_depth >= kMaxDepth) return false;
  // The extra byte is the "/" between components. From "HDR" into "Peak", have is 3 and add is 5:
  // the slash goes to index 3, the name to 4..7 and the terminator to 8.
  const size_t have = std::strlen(ui->folder), add = e.len + (have ? 1 : 0);
  if (have + add > kMaxFolder) return false;
  // The row must be saved before select_first_row overwrites it; recomp_runtime_ui_leave_folder
  // puts it back.
  ui->folder_rows[ui->folder_depth++] = ui->row;
  if (have) ui->folder[have] = '/';
  std::memcpy(ui->folder + have + (have ? 1 : 0), e.name, e.len);
  ui->folder[have + add] = 0;
  select_first_row(ui);
  return true;
}

// Leaves pending_confirm alone, so each caller decides whether the message opens, keeps or ends a
// confirmation. The fraction is zeroed so that a new message does not inherit part of a frame from
// the one before.
void show_status(RecompRuntimeUi* ui, const char* text, uint32_t frames) {
  copy(ui->status, sizeof ui->status, text);
  ui->status_frames = frames;
  ui->status_fraction = 0;
}

// The 0-based position of `item` in the menu's table, or -1 when it is not one of its rows.
long item_index(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item) {
  // The position is needed because confirm_texts runs parallel to the item table. An item from
  // outside the table gets -1 and is run without a prompt from there.
  const RecompRuntimeUiItem* base = ui->desc.items;
  if (item < base || item >= base + ui->desc.item_count) return -1;
  return long(item - base);
}

// An item with a prompt takes two presses: the first only shows the prompt, and the second acts if
// the same item is still pending and the status has frames left. Once the prompt has expired, a
// press shows it again. The caller has already checked that the action callback exists.
void run_action(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item) {
  const long index = item_index(ui, item);
  const char* prompt = ui->confirm_texts && index >= 0 ? ui->confirm_texts[index] : nullptr;
  if (prompt) {
    if (!(same_item(ui->pending_confirm, item) && ui->status_frames)) {
      show_status(ui, prompt, kPromptFrames);
      ui->pending_confirm = item;
      return;
    }
    // Cleared before the callback runs, so the confirmation is used up even when the action
    // reports failure, and the next press asks again.
    ui->pending_confirm = nullptr;
  }
  // An action may ask for its own confirmation through recomp_runtime_ui_confirm. It must then
  // answer 0 on the first press: a nonzero answer would replace the prompt with "Done" and drop
  // the pending item.
  if (ui->desc.action(ui->desc.user, item)) {
    show_status(ui, "Done", kSavedFrames);
    ui->pending_confirm = nullptr;
  }
}

// The value a left/right/accept step gives, false when there is none.
bool stepped(const RecompRuntimeUiItem& it, int value, int delta, int repeat, int* out) {
  // Only the sign of delta counts, and 0 steps forward.
  const int dir = delta < 0 ? -1 : 1;
  switch (it.kind) {
    case RECOMP_RUNTIME_UI_TOGGLE:
      // A held key would otherwise flip the value on every repeat.
      if (repeat) return false;
      *out = !value;
      return true;
    case RECOMP_RUNTIME_UI_RANGE: {
      // Steps of 0, 1 or less all move by 1. The sum is made in long long so that a value near the
      // int limits cannot overflow before it is clamped: 95 with step 10 and max 100 gives 105,
      // then 100.
      const long long step = it.step < 2 ? 1 : it.step;
      long long v = (long long)value + dir * step;
      if (v < it.min) v = it.min;
      if (v > it.max) v = it.max;
      *out = int(v);
      return true;
    }
    case RECOMP_RUNTIME_UI_CHOICE: {
      // Without an explicit count the choices are the integers min..max, so min 1 and max 4 give 4
      // of them. An empty range has no step.
      const long long n = it.choice_count ? (long long)it.choice_count : (long long)it.max - it.min + 1;
      if (n < 1) return false;
      if (it.choice_values) {
        // A value missing from the list is treated as the first entry, so a step right gives the
        // second one. Adding n before the remainder lets a step left from index 0 wrap: with 3
        // choices, (0 + 3 - 1) % 3 is 2.
        long long index = 0;
        for (long long i = 0; i < n; ++i)
          if (it.choice_values[i] == value) {
            index = i;
            break;
          }
        *out = it.choice_values[(index + n + dir) % n];
      } else {
        // The remainder is taken twice because % keeps the sign in C++. With min 1 and 4 choices,
        // a step left from 1 gives -1 % 4 = -1, then (-1 + 4) % 4 = 3, so the value becomes 4. A
        // value outside the range is brought back into it the same way.
        const long long off = (((long long)value - it.min + dir) % n + n) % n;
        *out = int(it.min + off);
      }
      return true;
    }
    default:
      return false;
  }
}

// The value text of a non-text item (96 bytes): ">" for an action, "?" when the value cannot be read or has no label.
void item_value(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* it, char* buf, size_t cap) {
  if (it->kind == RECOMP_RUNTIME_UI_ACTION) return copy(buf, cap, ">");
  int v = 0;
  if (!ui->desc.get_value || !ui->desc.get_value(ui->desc.user, it, &v)) return copy(buf, cap, "?");
  if (it->kind == RECOMP_RUNTIME_UI_TOGGLE) return copy(buf, cap, v ? "On" : "Off");
  if (it->kind == RECOMP_RUNTIME_UI_CHOICE && it->choice_labels) {
    // Labels go by position, not by value: the position is looked up in choice_values when there
    // is such a list, and is otherwise the distance from min. It stays -1 for a value that fits
    // neither, which shows as "?".
    long long index = -1;
    if (it->choice_values) {
      const size_t n = it->choice_count ? it->choice_count : size_t((long long)it->max - it->min + 1);
      for (size_t i = 0; i < n; ++i)
        if (it->choice_values[i] == v) {
          index = (long long)i;
          break;
        }
    } else if (v >= it->min && (long long)v - it->min < (long long)it->choice_count) {
      index = (long long)v - it->min;
    }
    return copy(buf, cap, index >= 0 && it->choice_labels[index] ? it->choice_labels[index] : "?");
  }
  // Reached by ranges and by choices without labels.
  std::snprintf(buf, cap, "%d", v);
}

}  // namespace

extern "C" {

// ---- Life cycle -----------------------------------------------------------------------------------------------------
RecompRuntimeUi* recomp_runtime_ui_create(const RecompRuntimeUiDesc* desc) {
  if (!desc || !desc->items || desc->item_count == 0) return nullptr;
  // Zeroed memory is the starting state the rest relies on: closed, section 0, no folder, no
  // pending confirmation, and null owned pointers that destroy can pass to free.
  auto* ui = static_cast<RecompRuntimeUi*>(std::calloc(1, sizeof(RecompRuntimeUi)));
  if (!ui) return nullptr;
  // A shallow copy: the item table and the strings it points to are not duplicated and must
  // outlive the menu. pending_confirm and the rows handed out point into that table as well.
  ui->desc = *desc;
  // Each item adds at most one section, so item_count pointers are enough.
  ui->sections = static_cast<char**>(std::calloc(desc->item_count, sizeof(char*)));
  if (!ui->sections) {
    std::free(ui);
    return nullptr;
  }
  for (size_t i = 0; i < desc->item_count; ++i) {
    const char* p = item_path(desc->items[i]);
    if (!path_valid(p)) continue;
    const char* slash = std::strchr(p, '/');
    const size_t len = slash ? size_t(slash - p) : std::strlen(p);
    bool known = false;
    // Sections keep the order of their first item. "Display/HDR" and "Display" both give
    // "Display", which is added once; the lengths are compared too, so "Display2" stays separate.
    for (size_t s = 0; s < ui->section_count && !known; ++s)
      known = std::strlen(ui->sections[s]) == len && std::memcmp(ui->sections[s], p, len) == 0;
    if (known) continue;
    char* name = static_cast<char*>(std::malloc(len + 1));
    if (!name) continue;  // left out of the list
    std::memcpy(name, p, len);
    name[len] = 0;
    ui->sections[ui->section_count++] = name;
  }
  ui->backdrop_dim = 150.0f / 255.0f;
  ui->backdrop_opacity = 1.0f;
  return ui;
}

void recomp_runtime_ui_destroy(RecompRuntimeUi* ui) {
  if (!ui) return;
  // An owner that was told the menu opened is also told it closed, while the state is still whole.
  if (ui->open && ui->desc.visibility) ui->desc.visibility(ui->desc.user, 0);
  for (size_t s = 0; s < ui->section_count; ++s) std::free(ui->sections[s]);
  std::free(ui->sections);
  std::free(ui->owned_items);
  std::free(ui->owned_choice_labels);
  std::free(ui->owned_choice_values);
  // Only the array is freed here, not the prompt strings it points to.
  std::free(ui->confirm_texts);
  std::free(ui);
}

int recomp_runtime_ui_is_open(const RecompRuntimeUi* ui) { return ui ? ui->open : 0; }

void recomp_runtime_ui_open(RecompRuntimeUi* ui) {
  if (!ui) return;
  // Done even when the menu is already open, so opening again returns to the section list; the
  // owner hears of visibility only on a real change.
  reset_focus(ui);
  if (ui->open) return;
  ui->open = 1;
  if (ui->desc.visibility) ui->desc.visibility(ui->desc.user, 1);
}

void recomp_runtime_ui_close(RecompRuntimeUi* ui) {
  if (!ui) return;
  // Editing and a pending confirmation end even if the menu is already closed, which is why the
  // open test comes later.
  ui->text_editing = 0;
  if (ui->pending_confirm) {
    ui->pending_confirm = nullptr;
    // The prompt goes with its confirmation; left standing, it would ask for a second press that
    // no longer counts.
    show_status(ui, "", 0);
  }
  if (!ui->open) return;
  clear_folder(ui);
  ui->in_items = 0;
  // The state is settled before the callback, so an owner that queries the menu from inside it
  // finds it closed.
  ui->open = 0;
  if (ui->desc.visibility) ui->desc.visibility(ui->desc.user, 0);
}

// ---- Navigation ---------------------------------------------------------------------------------------------------
int recomp_runtime_ui_handle_input(RecompRuntimeUi* ui, int code, int pressed, int repeat) {
  // The answer says whether the menu took the input. Closed, it takes only a fresh press of the
  // menu key; open, it takes everything, including releases and unknown codes, so none of it
  // reaches whatever lies behind the menu.
  if (!ui) return 0;
  if (!ui->open) {
    if (code != RECOMP_RUNTIME_UI_INPUT_MENU || !pressed || repeat) return 0;
    recomp_runtime_ui_open(ui);
    return 1;
  }
  if (!pressed || code < 0 || code > RECOMP_RUNTIME_UI_INPUT_ACCEPT) return 1;
  switch (code) {
    case RECOMP_RUNTIME_UI_INPUT_MENU:
      if (!repeat) recomp_runtime_ui_close(ui);
      break;
    case RECOMP_RUNTIME_UI_INPUT_BACK:
      // Each press goes back one level: out of a folder, then out of the section, then out of the
      // menu. Repeats are dropped so that a held key does not run through all of them.
      if (repeat) break;
      if (!ui->in_items)
        recomp_runtime_ui_close(ui);
      else if (!recomp_runtime_ui_leave_folder(ui))
        recomp_runtime_ui_leave_section(ui);
      break;
    case RECOMP_RUNTIME_UI_INPUT_UP:
    case RECOMP_RUNTIME_UI_INPUT_DOWN: {
      const bool down = code == RECOMP_RUNTIME_UI_INPUT_DOWN;
      if (!ui->in_items) {
        const size_t n = ui->section_count;
        // Adding n before subtracting keeps the unsigned index from wrapping below zero: from
        // section 0 of 5, up gives (0 + 5 - 1) % 5 = 4.
        if (n) ui->section = down ? (ui->section + 1) % n : (ui->section + n - 1) % n;
        break;
      }
      const size_t n = entry_count(ui);
      if (!n) break;
      // A row past the end of the page counts as row 0.
      size_t r = ui->row < n ? ui->row : 0;
      // With flag bit 0 set, unusable rows are skipped. The search takes at most n steps, the last
      // of which returns to the starting row, so a page with nothing usable leaves the selection
      // where it was and the loop still ends.
      for (size_t step = 0; step < n; ++step) {
        r = down ? (r + 1) % n : (r + n - 1) % n;
        Entry e;
        if (!(ui->desc.flags & 1u) || (entry_at(ui, r, &e) && usable(ui, e))) {
          ui->row = r;
          break;
        }
      }
      break;
    }
    case RECOMP_RUNTIME_UI_INPUT_LEFT:
    case RECOMP_RUNTIME_UI_INPUT_RIGHT:
      if (ui->in_items)
        recomp_runtime_ui_adjust_current(ui, code == RECOMP_RUNTIME_UI_INPUT_LEFT ? -1 : 1, 0, repeat);
      break;
    case RECOMP_RUNTIME_UI_INPUT_ACCEPT:
      // Repeats are passed on rather than dropped here, because a held accept may step a range or
      // a choice; toggles, texts, actions and folders refuse them further down.
      if (ui->in_items)
        recomp_runtime_ui_adjust_current(ui, 1, 1, repeat);
      else if (!repeat && ui->section < ui->section_count)
        recomp_runtime_ui_enter_section(ui, ui->section);
      break;
  }
  return 1;
}

void recomp_runtime_ui_adjust_current(RecompRuntimeUi* ui, int delta, int accept, int repeat) {
  Entry e;
  if (!entry_at(ui, ui->row, &e)) return;
  if (!e.item) {
    if (accept && !repeat) push_folder(ui, e);
    return;
  }
  const RecompRuntimeUiItem* it = e.item;
  // Asked at the moment of use, since without flag bit 0 the selection can rest on a disabled row,
  // and the owner's answer may have changed since the row was chosen.
  if (!recomp_runtime_ui_item_enabled(ui, it)) return;
  switch (it->kind) {
    case RECOMP_RUNTIME_UI_TEXT:
      if (!accept || repeat) return;
      // Editing starts from the current text, or from an empty one when there is no callback or it
      // fails. The last byte is then set to 0, whatever the callback wrote.
      ui->text[0] = 0;
      if (ui->desc.get_text && !ui->desc.get_text(ui->desc.user, it, ui->text, sizeof ui->text)) ui->text[0] = 0;
      ui->text[sizeof ui->text - 1] = 0;
      ui->text_editing = 1;
      return;
    case RECOMP_RUNTIME_UI_ACTION:
      if (accept && !repeat && ui->desc.action) run_action(ui, it);
      return;
    default: {
      if (!ui->desc.set_value) return;
      int value = 0, next = 0;
      if (!recomp_runtime_ui_current_value(ui, it, &value)) return;
      // A range already at its limit steps to the same value. Stopping here means no write, no
      // "Saved" and no change notice for it.
      if (!stepped(*it, value, accept ? 1 : delta, repeat, &next) || next == value) return;
      // A refused value leaves the status and any pending confirmation as they were; only an
      // accepted one goes on to the message and the owner's changed callback.
      if (!ui->desc.set_value(ui->desc.user, it, next)) return;
      show_status(ui, "Saved", kSavedFrames);
      ui->pending_confirm = nullptr;
      if (ui->desc.changed) ui->desc.changed(ui->desc.user);
      return;
    }
  }
}

void recomp_runtime_ui_enter_section(RecompRuntimeUi* ui, size_t index) {
  if (!ui || index >= ui->section_count) return;
  ui->section = index;
  ui->in_items = 1;
  // The folder must be cleared before the first row is chosen, because select_first_row walks the
  // page that section and folder name at that moment.
  clear_folder(ui);
  select_first_row(ui);
}

int recomp_runtime_ui_open_section(RecompRuntimeUi* ui, const char* name) {
  if (!ui || !name) return 0;
  for (size_t s = 0; s < ui->section_count; ++s) {
    if (std::strcmp(ui->sections[s], name) != 0) continue;
    // Opening must come first: it resets the focus, and after the other call it would throw the
    // player back to the section list.
    recomp_runtime_ui_open(ui);
    recomp_runtime_ui_enter_section(ui, s);
    return 1;
  }
  return 0;
}

void recomp_runtime_ui_leave_section(RecompRuntimeUi* ui) {
  if (ui) reset_focus(ui);
}

int recomp_runtime_ui_enter_folder(RecompRuntimeUi* ui, size_t row) {
  if (!ui) return 0;
  Entry e;
  if (!entry_at(ui, row, &e) || e.item) return 0;
  // push_folder stores the current row as the one to return to, so the folder's own row is made
  // current first. If the push is refused, the old selection is put back.
  const size_t was = ui->row;
  ui->row = row;
  if (push_folder(ui, e)) return 1;
  ui->row = was;
  return 0;
}

int recomp_runtime_ui_leave_folder(RecompRuntimeUi* ui) {
  if (!ui || ui->folder_depth == 0) return 0;
  // Drops the last component: "HDR/Peak" becomes "HDR", and "HDR" becomes the empty path of the
  // section's own page. The saved row is restored without asking whether it is still enabled.
  char* slash = std::strrchr(ui->folder, '/');
  if (slash)
    *slash = 0;
  else
    ui->folder[0] = 0;
  ui->row = ui->folder_rows[--ui->folder_depth];
  return 1;
}

void recomp_runtime_ui_page_title(const RecompRuntimeUi* ui, char* buf, size_t cap) {
  if (!buf || cap == 0) return;
  buf[0] = 0;
  if (!ui || ui->section >= ui->section_count) return;
  // Section and folder are joined as a path first, so one loop turns every "/" into " > ":
  // "Display" with folder "HDR/Peak" reads "Display > HDR > Peak". A title too long for the buffer
  // is cut, without splitting a separator.
  char prefix[256];
  if (ui->folder[0])
    std::snprintf(prefix, sizeof prefix, "%s/%s", ui->sections[ui->section], ui->folder);
  else
    copy(prefix, sizeof prefix, ui->sections[ui->section]);
  size_t w = 0;
  // Each piece is at most 3 bytes, so 5 left always hold it and the terminator.
  for (const char* p = prefix; *p && cap - w >= 5; ++p) {
    if (*p == '/') {
      std::memcpy(buf + w, " > ", 3);
      w += 3;
    } else {
      buf[w++] = *p;
    }
  }
  buf[w] = 0;
}

size_t recomp_runtime_ui_page_entry_count(const RecompRuntimeUi* ui) { return ui ? entry_count(ui) : 0; }

const RecompRuntimeUiItem* recomp_runtime_ui_page_entry(const RecompRuntimeUi* ui, size_t index, char* name_buf,
                                                        size_t cap) {
  if (name_buf && cap) name_buf[0] = 0;
  Entry e;
  if (!ui || !entry_at(ui, index, &e)) return nullptr;
  // A null answer has two meanings, told apart by the buffer: a folder leaves its name there, a
  // missing entry leaves it empty.
  if (!e.item) copy_n(name_buf, cap, e.name, e.len);
  return e.item;
}

size_t recomp_runtime_ui_section_item_count(const RecompRuntimeUi* ui, size_t section) {
  if (!ui || section >= ui->section_count) return 0;
  size_t n = 0;
  // Counts only items whose whole path is the section name. Those in folders are left out, so this
  // can be less than the page's entry count, which includes folders.
  for (size_t i = 0; i < ui->desc.item_count; ++i) n += std::strcmp(item_path(ui->desc.items[i]), ui->sections[section]) == 0;
  return n;
}

const RecompRuntimeUiItem* recomp_runtime_ui_section_item(const RecompRuntimeUi* ui, size_t section, size_t n) {
  if (!ui || section >= ui->section_count) return nullptr;
  // n is counted down only on a match, because && tests the path first; the item found is
  // therefore the n-th of those recomp_runtime_ui_section_item_count counts, from 0.
  for (size_t i = 0; i < ui->desc.item_count; ++i)
    if (std::strcmp(item_path(ui->desc.items[i]), ui->sections[section]) == 0 && n-- == 0) return &ui->desc.items[i];
  return nullptr;
}

// ---- Values and texts -----------------------------------------------------------------------------------------------
int recomp_runtime_ui_item_enabled(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item) {
  // Without a callback every item is enabled. Any nonzero answer is brought to 1.
  return ui->desc.enabled ? (ui->desc.enabled(ui->desc.user, item) != 0) : 1;
}

int recomp_runtime_ui_current_value(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, int* out) {
  return ui->desc.get_value && out && ui->desc.get_value(ui->desc.user, item, out) ? 1 : 0;
}

void recomp_runtime_ui_current_text(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, char* buf,
                                    size_t cap) {
  if (!buf || cap == 0) return;
  // The buffer holds a valid string on every way out: empty when there is no callback or it fails,
  // and terminated at the last byte even if the callback filled it completely.
  buf[0] = 0;
  if (ui && ui->desc.get_text && !ui->desc.get_text(ui->desc.user, item, buf, cap)) buf[0] = 0;
  buf[cap - 1] = 0;
}

int recomp_runtime_ui_commit_text(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, const char* text) {
  // The owner may refuse the text; then nothing is announced and a pending confirmation stands.
  // Success ends with the same steps as a changed value in recomp_runtime_ui_adjust_current.
  if (!ui || !ui->desc.set_text || !ui->desc.set_text(ui->desc.user, item, text)) return 0;
  show_status(ui, "Saved", kSavedFrames);
  ui->pending_confirm = nullptr;
  if (ui->desc.changed) ui->desc.changed(ui->desc.user);
  return 1;
}

int recomp_runtime_ui_wants_text_input(const RecompRuntimeUi* ui) { return ui && ui->open && ui->text_editing; }

int recomp_runtime_ui_confirm(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, const char* prompt) {
  if (!ui) return 0;
  // Shares pending_confirm and the status countdown with the built-in prompts, so only one
  // confirmation can be open at a time and asking about another item replaces it. A null item
  // never confirms.
  if (same_item(ui->pending_confirm, item) && ui->status_frames) {
    ui->pending_confirm = nullptr;
    return 1;
  }
  show_status(ui, prompt ? prompt : "Press again to confirm", kPromptFrames);
  ui->pending_confirm = item;
  return 0;
}

// ---- Status, toast and backdrop -------------------------------------------------------------------------------------
void recomp_runtime_ui_set_status(RecompRuntimeUi* ui, const char* text) {
  if (!ui) return;
  show_status(ui, text, text && *text ? kPromptFrames : 0);
  // The new text has replaced any prompt, so its confirmation ends too; otherwise a press could
  // confirm something no longer on screen.
  ui->pending_confirm = nullptr;
}

void recomp_runtime_ui_set_toast(RecompRuntimeUi* ui, const char* title, const char* body) {
  if (!ui) return;
  // Null or empty strings clear their part, and the toast counts as visible while either part has
  // text; clearing both hides it.
  copy(ui->toast_title, sizeof ui->toast_title, title);
  copy(ui->toast_body, sizeof ui->toast_body, body);
}

int recomp_runtime_ui_toast_visible(const RecompRuntimeUi* ui) {
  return ui && (ui->toast_title[0] || ui->toast_body[0]) ? 1 : 0;
}

void recomp_runtime_ui_set_backdrop(RecompRuntimeUi* ui, float dim, float opacity) {
  if (!ui) return;
  // Written so that NaN fails both tests and becomes 0.
  auto clamp01 = [](float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; };
  ui->backdrop_dim = clamp01(dim);
  ui->backdrop_opacity = clamp01(opacity);
}

// ---- View -------------------------------------------------------------------------------------------------------------
size_t recomp_runtime_ui_view_row_count(const RecompRuntimeUi* ui) {
  if (!ui) return 0;
  // The view shows one of two lists, sections or the current page. This function, the selected row
  // and recomp_runtime_ui_view_row must all switch on in_items, or the highlight would belong to
  // the other list.
  return ui->in_items ? entry_count(ui) : ui->section_count;
}

size_t recomp_runtime_ui_view_selected_row(const RecompRuntimeUi* ui) {
  if (!ui) return 0;
  return ui->in_items ? ui->row : ui->section;
}

int recomp_runtime_ui_view_row(const RecompRuntimeUi* ui, size_t index, RecompRuntimeUiRow* out) {
  if (!out) return 0;
  // The row is filled with defaults before anything can fail, so a bad index or a null menu still
  // gives the caller an empty, enabled row rather than old contents.
  std::memset(out, 0, sizeof *out);
  out->enabled = 1;
  if (!ui) return 0;
  if (!ui->in_items) {
    if (index >= ui->section_count) return 0;
    copy(out->label, sizeof out->label, ui->sections[index]);
    return 1;
  }
  Entry e;
  if (!entry_at(ui, index, &e)) return 0;
  // A folder row has a label but a null item and an empty value, which is how the caller can tell
  // it from an item.
  if (!e.item) {
    copy_n(out->label, sizeof out->label, e.name, e.len);
    return 1;
  }
  out->item = e.item;
  copy(out->label, sizeof out->label, e.item->label);
  out->enabled = recomp_runtime_ui_item_enabled(ui, e.item);
  // Text items are read through get_text, the others through get_value; item_value does not handle
  // texts.
  if (e.item->kind == RECOMP_RUNTIME_UI_TEXT)
    recomp_runtime_ui_current_text(ui, e.item, out->value, sizeof out->value);
  else
    item_value(ui, e.item, out->value, sizeof out->value);
  return 1;
}
}
