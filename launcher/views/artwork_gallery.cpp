// The cover gallery of the game panel: one serial's catalogue loaded as textures once, within a pixel budget, the
// cover drawn with arrows and a counter, and the enlarged popup. Main thread, inside the frame loop (textures are
// made and freed in the launcher's GL context).
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game_panel.h"
#include "launcher_artwork.h"
#include "launcher_imgui.h"
#include "launcher_widgets.h"

// Keeps the loaded covers in one global gallery and draws them anew each frame. A draw first
// compares the model's disc serial with the loaded key; a difference frees the old textures, scans
// the artwork folder and loads the new set. The inline cover, the arrows and the popup then share
// the index and open flag of that global. With no texture of its own the gallery shows the shared
// box art, and with neither it shows a short notice.
ArtworkGallery g_artwork;

void ArtworkGallery::clear() {
  for (LauncherTexture& t : textures) launcher_texture_free(&t);
  textures.clear();
  images.clear();
  // With the key empty, the next refresh loads again for any serial that is not empty.
  key.clear();
  index = 0;
  open = false;
}

void artwork_gallery_clear() { g_artwork.clear(); }

bool artwork_gallery_refresh(LauncherModel* m) {
  // The length is bounded by the array, so a serial that fills it without a terminator is still
  // read within its size.
  const std::string key(m->disc_serial, strnlen(m->disc_serial, sizeof m->disc_serial));
  if (key == g_artwork.key) return false;
  g_artwork.clear();
  // Stored before the scan, so a folder without usable covers is not scanned again in every frame.
  g_artwork.key = key;
  const std::filesystem::path root = (m->artwork_dir && m->artwork_dir[0])
                                         ? std::filesystem::path(m->artwork_dir)
                                         : launcher_artwork::root(asset(""));
  g_artwork.images = launcher_artwork::scan(root, key).images;
  long long pixels = 0;
  for (const std::filesystem::path& p : g_artwork.images) {
    LauncherTexture t = launcher_texture_load(p.string().c_str());
    // An image that does not load is skipped, so `textures` can be shorter than `images` and one
    // index does not fit both.
    if (t.id == 0) continue;
    const long long n = (long long)t.width * (long long)t.height;
    // A cover past the budget is dropped, not the walk: a smaller one after it may still fit.
    if (n > kArtworkPixelBudget - pixels) {
      launcher_texture_free(&t);
      continue;
    }
    pixels += n;
    g_artwork.textures.push_back(t);
  }
  return true;
}

namespace {

ImTextureID tex_id(const LauncherTexture& t) { return (ImTextureID)(intptr_t)t.id; }

// The whole texture fitted into `box`, centred across, made a button; true on a click, `hovered` while the pointer
// is over it.
bool cover_image(const char* id, const LauncherTexture& t, const ImVec2& box, bool* hovered = nullptr) {
  const float tw = float(std::max(t.width, 1)), tht = float(std::max(t.height, 1));
  // A 600x900 cover in a 300x300 box gets min(0.5, 0.333), so it is drawn 200x300 and starts 50
  // from the left edge.
  const float s = std::min(box.x / tw, box.y / tht);
  const ImVec2 size(std::max(tw * s, 1.0f), std::max(tht * s, 1.0f));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 p0(at.x + (box.x - size.x) * 0.5f, at.y);
  ImGui::GetWindowDrawList()->AddImage(tex_id(t), p0, ImVec2(p0.x + size.x, p0.y + size.y), ImVec2(0, 0),
                                       ImVec2(1, 1), IM_COL32_WHITE);
  // AddImage only paints and takes no input, so an invisible button is laid over the same
  // rectangle.
  ImGui::SetCursorScreenPos(p0);
  const bool clicked = ImGui::InvisibleButton(id, size);
  // Asks about the last item, so it has to come before the Dummy below.
  if (hovered) *hovered = ImGui::IsItemHovered();
  ImGui::SetCursorScreenPos(ImVec2(at.x, p0.y + size.y + ImGui::GetStyle().ItemSpacing.y));
  ImGui::Dummy(ImVec2(box.x, 0.0f));
  return clicked;
}

}  // namespace

void draw_artwork_gallery(LauncherModel* m, float width, float height) {
  artwork_gallery_refresh(m);
  const std::vector<LauncherTexture>& tex = g_artwork.textures;
  if (tex.empty() && launcher_views::g_boxart.id == 0) {
    hero_boxart_centered(LauncherTexture{}, height, width);
    ImGui::TextDisabled("%s", tr("No readable cover images in this folder."));
    return;
  }
  if (g_artwork.index >= std::max<size_t>(tex.size(), 1)) g_artwork.index = 0;
  // Picked before the arrows are handled, so a click on one shows its cover in the next frame.
  const LauncherTexture& shown = tex.empty() ? launcher_views::g_boxart : tex[g_artwork.index];
  const bool arrows = tex.size() >= 2;
  const float margin = arrows ? ImGui::GetFrameHeight() + 4.0f : 0.0f;
  const ImVec2 top = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(top.x + margin, top.y));
  bool hovered = false;
  if (cover_image("##enlarge_cover", shown, ImVec2(std::max(width - 2.0f * margin, 1.0f), height), &hovered)) {
    g_artwork.open = true;
    ImGui::OpenPopup("Cover gallery");
  }
  if (hovered) ImGui::SetTooltip("%s", tr("Click to enlarge"));
  const ImVec2 below = ImGui::GetCursorScreenPos();
  if (arrows) {
    const size_t n = tex.size();
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + height * 0.5f));
    // `n` is added first because the index is unsigned: from 0 of 3 covers, (0 + 3 - 1) % 3 gives
    // 2, the last one.
    if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left)) g_artwork.index = (g_artwork.index + n - 1) % n;
    ImGui::SetCursorScreenPos(ImVec2(top.x + width - ImGui::GetFrameHeight(), top.y + height * 0.5f));
    if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right)) g_artwork.index = (g_artwork.index + 1) % n;
    ImGui::SetCursorScreenPos(below);
    char counter[48];
    std::snprintf(counter, sizeof counter, "%u / %u", unsigned(g_artwork.index + 1), unsigned(n));
    const float cw = ImGui::CalcTextSize(counter).x;
    ImGui::SetCursorScreenPos(ImVec2(top.x + std::max((width - cw) * 0.5f, 0.0f), below.y));
    ImGui::TextDisabled("%s", counter);
  } else {
    ImGui::SetCursorScreenPos(below);
  }

  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x * 0.80f, io.DisplaySize.y * 0.85f), ImGuiCond_Appearing);
  // Needs both the OpenPopup call and the true flag set by the click; the flag is also what the
  // title bar's close button clears.
  if (ImGui::BeginPopupModal("Cover gallery", &g_artwork.open, ImGuiWindowFlags_NoSavedSettings)) {
    const float fh = ImGui::GetFrameHeightWithSpacing();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Two rows of height are held back so the Close button fits under the cover.
    cover_image("##large_cover", shown, ImVec2(std::max(avail.x, 1.0f), std::max(avail.y - 2.0f * fh, 1.0f)));
    if (ImGui::Button(tr("Close"))) {
      g_artwork.open = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
}
