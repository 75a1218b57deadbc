// The standard runtime menu: the common settings and actions of a running game generated from a 64-bit item mask
// in a fixed order, with the owner's own items behind them. Called by the in-game menu provider when it builds its
// menu; any thread the owner serialises on.
#include <cstdlib>
#include <cstring>

#include "recomp_runtime_ui.h"

namespace {

// Turns a 64-bit item mask into a ready menu: the set bits pick rows from a constant table, and
// the rows become runtime items in table order, followed by the owner's extra items. Up to four
// heap arrays are built on the way: items, confirmation texts, and the labels and values of the
// view-mode row. They are filled before the menu is created and handed to it only once creation
// succeeds; on failure they are freed here. No state is kept between calls.
const char* const kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
// The table repeats each array's length as choice_count, with max one less: the four FMV labels go
// with 4 and 3. A new label needs both changed.
const char* const kTextureFilterChoices[] = {"Nearest", "Linear"};
const char* const kFmvFilterChoices[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

enum : int32_t { kToggle = RECOMP_RUNTIME_UI_TOGGLE, kRange = RECOMP_RUNTIME_UI_RANGE,
                 kChoice = RECOMP_RUNTIME_UI_CHOICE, kAction = RECOMP_RUNTIME_UI_ACTION };

// Upper bounds that come from the record rather than the table.
enum Bound { kFixed, kWindowScale, kResolutionScale, kStateSlot };

// One table row. `bit` is the position tested in item_mask, and `max` doubles as the fallback when
// `bound` names a limit the record leaves unset. `choices` stays null for the view-mode row, whose
// labels are built per call.
struct Standard {
  int bit;
  const char* id;
  const char* section;
  const char* label;
  const char* help;
  int32_t kind, min, max, step;
  Bound bound;
  const char* const* choices;
  size_t choice_count;
  // Non-null only in the rows of bits 17 and 18, the two bits for which the confirmation array is
  // allocated. A text on another row needs that test widened too, or the fill loop writes through
  // a null pointer.
  const char* confirm;
};

// In table order, which is the order of sections and rows on screen. Bit 19 places two items.
const Standard kStandard[] = {
    {0, "display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", kChoice, 0, 2, 1,
     kFixed, kFullscreenChoices, 3, nullptr},
    {1, "display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.", kRange, 1, 8, 1,
     kWindowScale, nullptr, 0, nullptr},
    {2, "display.view_mode", "Display", "View mode", "Native, fixed widescreen, or live window aspect.", kChoice, 0, 2,
     1, kFixed, nullptr, 0, nullptr},
    {3, "display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.", kToggle, 0, 1, 1,
     kFixed, nullptr, 0, nullptr},
    {19, "display.menu_dim", "Display", "Game dimming", "How dark the game gets behind a menu.", kRange, 0, 100, 10,
     kFixed, nullptr, 0, nullptr},
    {19, "display.menu_opacity", "Display", "Menu opacity", "How solid the menus' backgrounds are.", kRange, 0, 100, 10,
     kFixed, nullptr, 0, nullptr},
    {4, "graphics.integer_scale", "Graphics", "Integer scaling", "Snap output to whole native-pixel multiples.",
     kToggle, 0, 1, 1, kFixed, nullptr, 0, nullptr},
    {5, "graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.", kToggle, 0, 1, 1, kFixed,
     nullptr, 0, nullptr},
    {6, "graphics.texture_filter", "Graphics", "Texture filtering", "Choose nearest or linear sampling.", kChoice, 0, 1,
     1, kFixed, kTextureFilterChoices, 2, nullptr},
    {16, "graphics.fmv_filter", "Graphics", "FMV filtering", "Choose how full-motion video is scaled up.", kChoice, 0,
     3, 1, kFixed, kFmvFilterChoices, 4, nullptr},
    {7, "graphics.resolution_scale", "Graphics", "Resolution scale", "Set the internal rendering resolution.", kRange,
     1, 8, 1, kResolutionScale, nullptr, 0, nullptr},
    {8, "graphics.color_correction", "Graphics", "Color correction", "Use display-aware handheld color correction.",
     kToggle, 0, 1, 1, kFixed, nullptr, 0, nullptr},
    {9, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.", kToggle, 0, 1, 1,
     kFixed, nullptr, 0, nullptr},
    {10, "audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", kToggle, 0, 1, 1, kFixed, nullptr, 0,
     nullptr},
    {11, "audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", kRange, 0, 100, 5, kFixed, nullptr, 0,
     nullptr},
    {12, "system.resume", "System", "Resume game", "Close settings and return to the game.", kAction, 0, 0, 0, kFixed,
     nullptr, 0, nullptr},
    {21, "system.state_slot", "System", "State slot", "The slot Save state and Load state use.", kRange, 1, 10, 1,
     kStateSlot, nullptr, 0, nullptr},
    {13, "system.save_state", "System", "Save state", "Save the current state.", kAction, 0, 0, 0, kFixed, nullptr, 0,
     nullptr},
    {14, "system.load_state", "System", "Load state", "Load the current state slot.", kAction, 0, 0, 0, kFixed, nullptr,
     0, nullptr},
    {20, "system.pause_in_menu", "System", "Pause in menu", "Hold the game while a menu is open.", kToggle, 0, 1, 1,
     kFixed, nullptr, 0, nullptr},
    {15, "system.reset", "System", "Reset game", "Reset the emulated machine.", kAction, 0, 0, 0, kFixed, nullptr, 0,
     nullptr},
    {17, "system.return_to_launcher", "System", "Return to launcher", "Close the game, open the launcher. Press twice.",
     kAction, 0, 0, 0, kFixed, nullptr, 0, "Press again for the launcher"},
    {18, "system.quit", "System", "Quit game", "Close the game. Press twice.", kAction, 0, 0, 0, kFixed, nullptr, 0,
     "Press again to quit"},
};

int32_t bound(const RecompRuntimeUiStandard& s, const Standard& d) {
  int32_t v = d.max;
  switch (d.bound) {
    case kWindowScale: v = s.window_scale_max; break;
    case kResolutionScale: v = s.resolution_scale_max; break;
    case kStateSlot: v = s.state_slot_max; break;
    case kFixed: return d.max;
  }
  // A record limit below 1 counts as unset: window_scale_max 0 gives the table's 8, while 5 gives
  // 5. The table does not cap a larger value, so 12 stays 12.
  return v < 1 ? d.max : v;
}

}  // namespace

extern "C" RecompRuntimeUi* recomp_runtime_ui_create_standard(const RecompRuntimeUiStandard* s) {
  if (!s) return nullptr;
  const uint64_t mask = s->item_mask;
  // Bit 19 adds one more because it places two rows: bits 0 and 19 alone give 2 + 1 = 3. Extras
  // count only when their pointer is set.
  size_t count = size_t(__builtin_popcountll(mask)) + ((mask >> 19) & 1u) + (s->extra_items ? s->extra_count : 0);
  if (count == 0) return nullptr;
  // Zeroed memory matters: fields the loop leaves unset, such as choice_values outside the
  // view-mode row, stay null.
  auto* items = static_cast<RecompRuntimeUiItem*>(std::calloc(count, sizeof(RecompRuntimeUiItem)));
  const char** confirms = nullptr;
  const char** labels = nullptr;
  int* values = nullptr;
  bool ok = items != nullptr;
  // Sized like items because both share an index; rows without a confirmation keep a null entry.
  if (ok && (mask & (3ull << 17))) ok = (confirms = static_cast<const char**>(std::calloc(count, sizeof(char*))));
  if (ok && (mask & (1ull << 2))) {
    labels = static_cast<const char**>(std::calloc(3, sizeof(char*)));
    values = static_cast<int*>(std::calloc(3, sizeof(int)));
    ok = labels && values;
  }
  // Whichever allocation failed, all four pointers can be freed, since free ignores null.
  if (!ok) {
    std::free(items);
    std::free(confirms);
    std::free(labels);
    std::free(values);
    return nullptr;
  }

  size_t view_count = 0;
  if (labels) {
    // Native is present whatever view_modes holds. The others close up behind it and keep their
    // own values: view_modes 4 gives Native and Adaptive with values 0 and 2, so a label's index
    // is not its value.
    labels[view_count] = s->native_label ? s->native_label : "Native";
    values[view_count++] = 0;
    if (s->view_modes & 2u) {
      labels[view_count] = s->fixed_label ? s->fixed_label : "16:9 fixed";
      values[view_count++] = 1;
    }
    if (s->view_modes & 4u) {
      labels[view_count] = s->adaptive_label ? s->adaptive_label : "Adaptive";
      values[view_count++] = 2;
    }
  }

  size_t at = 0;
  for (const Standard& d : kStandard) {
    if (!(mask >> d.bit & 1u)) continue;
    RecompRuntimeUiItem& it = items[at];
    it.id = d.id;
    it.path = d.section;
    it.label = d.label;
    it.help = d.help;
    it.kind = d.kind;
    it.min = d.min;
    it.max = bound(*s, d);
    it.step = d.step;
    if (d.bit == 2) {
      it.choice_labels = labels;
      it.choice_count = view_count;
      it.choice_values = values;
    } else {
      it.choice_labels = d.choices;
      it.choice_count = d.choice_count;
    }
    if (d.confirm) confirms[at] = d.confirm;
    ++at;
  }
  if (s->extra_items && s->extra_count) {
    // The copy is shallow: strings and arrays the extras point to still belong to the owner.
    std::memcpy(items + at, s->extra_items, s->extra_count * sizeof(RecompRuntimeUiItem));
    at += s->extra_count;
  }

  // Set bits that place no item (22 to 63) leave zeroed entries at the end, which the menu never sees.
  RecompRuntimeUiDesc desc = s->base;
  desc.items = items;
  // The number of rows filled, not `count`, which can be larger. Items set in the base description
  // are replaced.
  desc.item_count = at;
  RecompRuntimeUi* ui = recomp_runtime_ui_create(&desc);
  if (!ui) {
    std::free(items);
    std::free(confirms);
    std::free(labels);
    std::free(values);
    return nullptr;
  }
  // From here the menu holds the arrays, so they must not be freed here. The view-mode item points
  // into labels and values. These fields are set after creation, so recomp_runtime_ui_create
  // cannot read the confirmation texts.
  ui->owned_items = items;
  ui->owned_choice_labels = labels;
  ui->owned_choice_values = values;
  ui->confirm_texts = confirms;
  return ui;
}
