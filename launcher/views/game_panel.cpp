// The dashboard's "game" panel (the registry's draw callback) and the disc verdict block it shares with the setup
// wizard: cover, verdict headline and checklist, the chosen file, the browse buttons with the picker's status, and
// the BIOS reminder. Reads the model each frame and changes it only through its operations and the pick requests.
// Main thread, inside the frame loop.
#include "game_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "builtin_picker.h"
#include "launcher_bios.h"
#include "launcher_imgui.h"
#include "launcher_panels.h"
#include "launcher_picker.h"
#include "launcher_widgets.h"
#include "pick_request.h"

bool g_game_fill_h = false;
float g_game_visible_h = 0.0f;

namespace {

// The one headline colour that does not come from the theme; verdict 3 alone uses it.
const ImVec4 kVerdictRed(0.945f, 0.322f, 0.322f, 1.0f);
const char kDash[] = "\xE2\x80\x94";

// Returned untranslated, because button labels pass it through tr() while dialog titles take it
// raw. A null or empty media_noun gives "ROM".
const char* noun_of(const LauncherModel* m) { return (m->media_noun && m->media_noun[0]) ? m->media_noun : "ROM"; }

// A missing profile counts as no disc media, which gives the single box art and no verdict block.
bool disc_media(const LauncherModel* m) { return m->profile && m->profile->disc_media == 1; }

// The game record's filter when it names patterns, else the console profile's, else none.
struct FileFilter {
  // Borrowed pointers into the model or its profile; nothing here copies or frees them.
  const char* const* patterns = nullptr;
  int count = 0;
  const char* label = nullptr;
};
FileFilter file_filter(const LauncherModel* m) {
  FileFilter f;
  // The list and its count must both be present: a list with count 0 falls through to the profile.
  // The three fields are filled from one source, so a label never describes the other source's
  // patterns.
  if (m->rom_filter_patterns && m->rom_filter_count > 0) {
    f.patterns = m->rom_filter_patterns;
    f.count = m->rom_filter_count;
    f.label = m->rom_filter_label;
  } else if (m->profile && m->profile->media_patterns && m->profile->media_pattern_count > 0) {
    f.patterns = m->profile->media_patterns;
    f.count = m->profile->media_pattern_count;
    f.label = m->profile->media_filter_text;
  }
  return f;
}

// Once a native picker failure is flagged, availability is no longer asked.
bool picker_line_shown() { return g_native_picker_failed || !launcher_native_file_picker_available(); }

// Icon, 6 px and the text centred as one line in `width`.
void verdict_headline(const LauncherModel* m, const LauncherTheme& th, float width) {
  const char* text = "No disc selected";
  ImVec4 col = th_color(th.text_dim);
  LauncherTexture icon = launcher_views::g_verdict_none;
  if (m->rom_loaded) {
    // Read only with a disc loaded. Any value outside 1 to 3, 0 included, gives "Disc not
    // recognized".
    switch (m->disc_verdict) {
      case 1: text = "Disc verified"; col = th_color(th.green); icon = launcher_views::g_verdict_ok; break;
      case 2: text = "Disc verified (warnings)"; col = th_color(th.amber); icon = launcher_views::g_verdict_warn; break;
      case 3: text = "Disc verification failed"; col = kVerdictRed; icon = launcher_views::g_verdict_bad; break;
      default: text = "Disc not recognized"; col = th_color(th.amber); icon = launcher_views::g_verdict_none; break;
    }
  }
  // Translated before measuring, so the centring uses the width of the text really shown.
  text = tr(text);
  const float line = ImGui::GetTextLineHeight();
  const float ih = 1.35f * line;
  // Keeps the texture's proportions: with a 20 px line the icon is 27 px high, and a 64 x 32
  // texture becomes 54 px wide. A texture of height 0 would divide by zero, so it gets a square
  // box instead.
  const float iw = icon.height > 0 ? ih * float(icon.width) / float(icon.height) : ih;
  const float tw = ImGui::CalcTextSize(text).x;
  const float total = iw + 6.0f + tw;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // A 200 px line in a width of 300 starts 50 px in; one wider than `width` starts at the left
  // edge instead of left of it.
  const float x0 = at.x + std::max((width - total) * 0.5f, 0.0f);
  ImGui::SetCursorScreenPos(ImVec2(x0, at.y));
  if (icon.id) {
    ImGui::Image((ImTextureID)(intptr_t)icon.id, ImVec2(iw, ih));
  } else if (m->rom_loaded) {
    // The mark is one line square; centred in the icon's box.
    ImGui::SetCursorScreenPos(ImVec2(x0 + (iw - line) * 0.5f, at.y + (ih - line) * 0.5f));
    // Only verdict 1 passes true, so "verified (warnings)" gets the same mark as a failed disc
    // when its icon is missing.
    state_mark(m->disc_verdict == 1, th);
  } else {
    // Holds the icon's room when there is neither a texture nor a disc.
    ImGui::Dummy(ImVec2(iw, ih));
  }
  ImGui::SetCursorScreenPos(ImVec2(x0 + iw + 6.0f, at.y + (ih - line) * 0.5f));
  ImGui::TextColored(col, "%s", text);
  // The line was placed by hand, so the cursor is put back at the left edge, one item spacing
  // below the icon's box.
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + ih + ImGui::GetStyle().ItemSpacing.y));
  ImGui::Dummy(ImVec2(width, 0.0f));
}

void disc_selection(LauncherModel* m, const LauncherTheme& th, float width) {
  const int count = launcher_model_disc_count(m);
  // A locked disc or a set of fewer than two leaves nothing to choose.
  if (m->disc_locked || count < 2) return;
  ImGui::TextColored(th_color(th.text_dim), "%s", tr("Disc Selection"));
  const int sel = launcher_model_disc_selected(m);
  const char* preview = sel >= 0 ? launcher_model_disc_label(m, sel) : "";
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##disc_selection", preview ? preview : "")) {
    for (int i = 0; i < count; ++i) {
      // ImGui identifies entries by label, and two discs may have equal or empty ones; the index
      // keeps them apart.
      ImGui::PushID(i);
      const char* label = launcher_model_disc_label(m, i);
      // `sel` was read before the list, so the highlight follows a new choice only in the next
      // frame.
      if (ImGui::Selectable(label ? label : "", i == sel)) launcher_model_select_disc(m, i);
      if (i == sel) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
}

}  // namespace

void draw_verdict_block(LauncherModel* m, const LauncherTheme& th, float width) {
  verdict_headline(m, th, width);
  disc_selection(m, th, width);
  const bool disc = m->rom_loaded != 0;
  // Widens with the translated "ISO header", the only key measured; a longer translation of
  // another key would not widen the column.
  const float key_w = std::max(96.0f, ImGui::CalcTextSize(tr("ISO header")).x + 18.0f);
  if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_None, ImVec2(width, 0.0f))) {
    ImGui::TableSetupColumn("key", ImGuiTableColumnFlags_WidthFixed, key_w);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("mark", ImGuiTableColumnFlags_WidthFixed, 28.0f);
    if (disc) {
      const bool serial = m->disc_serial[0] != '\0', region = m->disc_region[0] != '\0';
      kv_row("Serial", serial ? m->disc_serial : kDash, th, true, serial);
      kv_row("Region", region ? m->disc_region : kDash, th, true, region);
      kv_row("ISO header", tr(m->disc_header_ok ? "OK" : "Mismatch"), th, true, m->disc_header_ok != 0);
      // A disc with a message but no counted tracks still gets the row, with a dash. The mark
      // follows disc_content_ok, not the count.
      if (m->netplay_available && (m->disc_track_count > 0 || m->disc_message[0])) {
        char tracks[16];
        std::snprintf(tracks, sizeof tracks, "%d", int(m->disc_track_count));
        kv_row("Tracks", m->disc_track_count > 0 ? tracks : kDash, th, true, m->disc_content_ok != 0);
      }
    } else {
      for (const char* key : {"Serial", "Region", "ISO header"}) kv_row(key, kDash, th, false, false);
    }
    ImGui::EndTable();
  }
  if (disc && m->netplay_available && m->disc_message[0] && !m->disc_content_ok) {
    // Wrap positions are window-local, hence the cursor's x is added to the width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextColored(th_color(th.amber), "%s", m->disc_message);
    ImGui::PopTextWrapPos();
  }
}

void game_browse_texts(LauncherModel* m, char* label, size_t label_size, char* title, size_t title_size) {
  const char* noun = noun_of(m);
  // 0 means no number: a single disc, or a set whose selected disc has no number of 1 or more,
  // gives the plain wording.
  const int number = launcher_model_disc_count(m) >= 2 ? launcher_model_disc_number(m, launcher_model_disc_selected(m))
                                                       : 0;
  char buf[48], tbuf[64];
  if (number >= 1) {
    std::snprintf(buf, sizeof buf, "%s %s %d", tr("Browse For"), tr(noun), number);
    std::snprintf(tbuf, sizeof tbuf, "Select %s %d", noun, number);
  } else {
    std::snprintf(buf, sizeof buf, "%s %s", tr("Browse For"), tr(noun));
    std::snprintf(tbuf, sizeof tbuf, "Select %s", noun);
  }
  // Either output may be null or of size 0 and is then skipped, so a caller can ask for just one
  // text.
  if (label && label_size) std::snprintf(label, label_size, "%s", buf);
  if (title && title_size) std::snprintf(title, title_size, "%s", tbuf);
}

void panel_game_draw(LauncherModel* m, const LauncherTheme* thp) {
  if (!m || !thp) return;
  const LauncherTheme& th = *thp;
  const bool discs = disc_media(m);
  // ImGui 1.86 child windows do not fit their content: the height the content took in the last frame stands in
  // (one frame late after a change, which the next frame corrects).
  static float s_content_h = 1.0f;
  if (!ImGui::BeginChild("game", ImVec2(0.0f, g_game_fill_h ? 0.0f : s_content_h), true)) {
    // EndChild is due even when BeginChild returns false, unlike EndTable and EndCombo.
    ImGui::EndChild();
    return;
  }
  const float content_top = ImGui::GetCursorPosY();
  const float W = ImGui::GetContentRegionAvail().x;
  const ImGuiStyle& style = ImGui::GetStyle();
  const bool bios_block = m->bios_label && m->bios_label[0] && launcher_model_bios_missing(m);
  const bool picker_line = !m->disc_locked && picker_line_shown();

  // An estimate of the height needed under the cover, summed before anything is drawn. A block
  // added below the cover needs its share here, or the cover pushes it out of view.
  float below = discs ? 372.0f : 198.0f;
  if (launcher_model_disc_count(m) > 1) below += 62.0f;
  if (bios_block) below += 110.0f;
  if (picker_line_shown()) below += 84.0f;
  // Measured wrapped at W, so a message of several lines reserves them all.
  if (m->job_detail[0]) below += ImGui::CalcTextSize(m->job_detail, nullptr, false, W).y + style.ItemSpacing.y;
  // The cover gets what is left, up to 368 px. With 8 px padding and one disc, nothing else shown,
  // a body of 900 leaves 512, cut to 368; 500 leaves 112; 480 leaves 92, under the minimum of 96,
  // so no cover is drawn.
  const float H = std::min(g_game_visible_h - 2.0f * style.WindowPadding.y - below, 368.0f);
  if (H >= 96.0f) {
    if (discs)
      draw_artwork_gallery(m, W, H);
    else
      hero_boxart_centered(launcher_views::g_boxart, H, W);
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
  }

  if (discs) draw_verdict_block(m, th, W);

  if (ImGui::BeginTable("meta", 2)) {
    ImGui::TableSetupColumn("key", ImGuiTableColumnFlags_WidthFixed, 76.0f);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(th_color(th.text_dim), "%s", tr("File"));
    ImGui::TableSetColumnIndex(1);
    // Unformatted, so a "%" in a file name is shown as it is.
    ImGui::TextUnformatted(m->rom_file_name);
    ImGui::EndTable();
  }

  if (m->disc_locked) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
    ImGui::TextDisabled("%s", tr("This disc was chosen before the game started. To change it, quit and start again."));
    ImGui::PopTextWrapPos();
  } else {
    char label[48], title[64];
    game_browse_texts(m, label, sizeof label, title, sizeof title);
    const FileFilter f = file_filter(m);
    if (ImGui::Button(label, ImVec2(W, 34.0f))) request_rom_picker(m, title, f.patterns, f.count, f.label, false);
    if (picker_line) {
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
      ImGui::TextColored(th_color(th.text_dim), "%s",
                         tr(g_native_picker_failed ? "The desktop file picker could not run."
                                                   : "No desktop file picker (zenity/kdialog) found."));
      ImGui::PopTextWrapPos();
      const char* noun = noun_of(m);
      char builtin[64], btitle[64];
      std::snprintf(builtin, sizeof builtin, "%s %s%s", tr("Browse For"), tr(noun), tr(" (built-in)"));
      std::snprintf(btitle, sizeof btitle, "Select %s", noun);
      if (ImGui::Button(builtin, ImVec2(W, 28.0f))) {
        PickRequest req = rom_pick_request(m, btitle, f.patterns, f.count, f.label, false);
        // Replaces the request's own completion. It captures the model by pointer, so the model
        // must outlive the open picker; a null path leaves the chosen file unchanged.
        req.on_done = [m](const char* path) {
          if (path) launcher_model_set_rom(m, path);
        };
        open_builtin_picker(m, std::move(req));
      }
    }
  }

  if (bios_block) {
    char line[192];
    std::snprintf(line, sizeof line, "%s %s", m->bios_label, tr("required"));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
    ImGui::TextColored(th_color(th.amber), "%s", line);
    if (m->bios_status[0]) ImGui::TextColored(th_color(th.text_dim), "%s", m->bios_status);
    ImGui::TextColored(th_color(th.text_dim), "%s", tr("Select it in Settings > System."));
    ImGui::PopTextWrapPos();
  }
  if (m->job_detail[0]) {
    // 0 wraps at the window's content edge.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(th_color(th.amber), "%s", m->job_detail);
    ImGui::PopTextWrapPos();
  }
  // The cursor already stands one item spacing past the last item, so that is taken off, and the
  // padding above and below is added. From 8 to 412 with 8 px padding and 4 px spacing gives 416.
  // It is measured in fill mode too, so leaving that mode starts from a real height.
  s_content_h = ImGui::GetCursorPosY() - content_top + 2.0f * ImGui::GetStyle().WindowPadding.y -
                ImGui::GetStyle().ItemSpacing.y;
  ImGui::EndChild();
}
