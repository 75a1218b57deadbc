// The shader presets and the Shader row of the display settings (see shader_presets.h). Main thread, inside the
// frame loop.
#include "shader_presets.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "display_controls.h"
#include "folder_links.h"
#include "launcher_imgui.h"
#include "launcher_settings.h"
#include "pick_request.h"
#include "settings_rows.h"

// Paths are UTF-8 bytes on this platform, so a path and its text convert as they stand.
namespace fs = std::filesystem;

// Lists the shader files on disk and lets the player pick one, keeping the list in a global vector
// that is rebuilt by a fresh scan each time the Shader row is drawn and again while its combo is
// open. The row copies the stored path, looks for the entry that is the same file, and shows that
// label, "None" or "Custom". A listed pick is stored in a relative form where one exists, a
// browsed file as the picker returns it. References into the vector die at the next scan.
std::vector<ShaderPresetEntry> g_shader_presets;

namespace {

// Resolved once, on the first call; later calls return the same path for the rest of the run.
const fs::path& shader_root() {
  static const fs::path root = fs::path(asset("assets/shaders"));
  return root;
}

std::string slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Tests each component, so a file inside "_old/" is hidden as well as "_old.glsl". It must get the
// path relative to the root: a dotted folder above the root would otherwise hide every preset.
bool hidden_component(const fs::path& rel) {
  for (const fs::path& part : rel) {
    const std::string s = part.string();
    if (!s.empty() && (s[0] == '.' || s[0] == '_')) return true;
  }
  return false;
}

}  // namespace

// For example "crt/my-shader_v2" becomes "crt my shader v2", then "Crt My Shader V2". Bytes
// outside a to z, UTF-8 ones included, stay as they are.
std::string shader_preset_label(const std::string& rel_without_extension) {
  std::string s = slashes(rel_without_extension);
  for (char& c : s)
    if (c == '-' || c == '/' || c == '_') c = ' ';
  const auto space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if ((i == 0 || space(static_cast<unsigned char>(s[i - 1]))) && c >= 'a' && c <= 'z') s[i] = char(c - 'a' + 'A');
  }
  return s;
}

// The list is cleared before the first check, so an early return leaves it empty rather than
// stale.
void refresh_shader_presets() {
  g_shader_presets.clear();
  const fs::path& root = shader_root();
  std::error_code ec;
  if (!fs::exists(fs::status(root, ec))) return;
  fs::recursive_directory_iterator it(root, ec), end;
  // A walk that fails part-way keeps what it found; one bad entry only skips itself.
  for (; !ec && it != end; it.increment(ec)) {
    // Kept apart from the loop's own error code, which would end the whole walk if one unreadable
    // entry set it.
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec) || entry_ec) continue;
    const fs::path& p = it->path();
    std::string ext = p.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".glsl" && ext != ".glslp") continue;
    const fs::path rel = p.lexically_relative(root);
    if (rel.empty() || hidden_component(rel)) continue;
    fs::path stem = rel;
    // Drops the last extension only: "crt.v2.glsl" keeps "crt.v2". "a.glsl" and "a.glslp" end up
    // with equal labels.
    stem.replace_extension();
    g_shader_presets.push_back({shader_preset_label(stem.string()), slashes(p.string())});
  }
  std::sort(g_shader_presets.begin(), g_shader_presets.end(),
            [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.label < b.label; });
}

// Identity needs files that exist, so a stored path whose file is gone matches no entry. The
// error-code overloads keep such a path from throwing inside the frame.
bool shader_path_matches(const std::string& entry_path, const std::string& stored) {
  if (stored.empty()) return false;
  std::error_code ec;
  const fs::path entry = fs::path(entry_path);
  if (fs::equivalent(entry, fs::path(stored), ec) && !ec) return true;
  ec.clear();
  return fs::equivalent(entry, fs::path(asset(stored.c_str())), ec) && !ec;
}

namespace {

// The path a listed preset is stored as: relative to the working folder ("SUPER NINTENDO": to the asset folder,
// under "assets/shaders"), or the entry's own when no relative path exists.
std::string stored_form(const LauncherModel* m, const ShaderPresetEntry& e) {
  const bool snes = m->platform_label && std::string(m->platform_label) == "SUPER NINTENDO";
  std::error_code ec;
  const fs::path base = snes ? shader_root() : fs::current_path(ec);
  // Only the working folder lookup can have set the error here; the entry's own path is then
  // stored.
  if (ec) return e.path;
  const fs::path rel = fs::relative(fs::path(e.path), base, ec);
  if (ec || rel.empty()) return e.path;
  // With the working folder "/games/app", "/games/app/assets/shaders/crt.glsl" is stored as
  // "assets/shaders/crt.glsl"; a file outside that folder gets leading "../" parts.
  return slashes((snes ? fs::path("assets/shaders") / rel : rel).string());
}

void open_shader_folder() {
  std::error_code ec;
  // Creates the folder first, so that on a fresh install there is something to open; a failure is
  // ignored.
  fs::create_directories(shader_root(), ec);
  // 1.86 has no open-in-shell of its own: the desktop's handler opens the folder's address.
  const std::string url = launcher_directory_path_url(shader_root());
  SDL_OpenURL(url.c_str());
}

}  // namespace

void draw_shader_row(LauncherModel* m, const LauncherTheme& th) {
  if (!m || m->shader_offered != 1) return;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(th_color(th.text_dim), "%s", tr("Shader"));
  ImGui::SameLine(0.0f, th.space_m);
  const float avail = ImGui::GetContentRegionAvail().x;
  refresh_shader_presets();
  // A copy, because the clicks below change the setting in mid-frame; the rest of the row keeps
  // working with the value it started from.
  const std::string stored = m->settings.shader_path;
  std::string preview = tr(stored.empty() ? "None" : "Custom");
  bool listed = false;
  for (const ShaderPresetEntry& e : g_shader_presets)
    if (shader_path_matches(e.path, stored)) {
      preview = e.label;
      listed = true;
      break;
    }
  // Leaves room for the three buttons (78 + 72 + 64 = 214) and their gaps: with 600 available and
  // gaps of 8 the combo gets 600 - 214 - 24 = 362, and never less than 120. A changed button width
  // must be changed here too.
  ImGui::SetNextItemWidth(std::max(120.0f, avail - 78.0f - 72.0f - 64.0f - 3.0f * th.space_s));
  if (ImGui::BeginCombo("##shader_preset", preview.c_str())) {
    refresh_shader_presets();
    if (ImGui::Selectable(tr("None"), stored.empty())) launcher_model_clear_shader_path(m);
    for (size_t i = 0; i < g_shader_presets.size(); ++i) {
      const ShaderPresetEntry& e = g_shader_presets[i];
      // The index serves as the ID because two presets can share a label.
      ImGui::PushID(int(i));
      if (ImGui::Selectable(e.label.c_str(), shader_path_matches(e.path, stored)))
        launcher_model_set_shader_path(m, stored_form(m, e).c_str());
      settings_item_tooltip(e.path.c_str());
      ImGui::PopID();
    }
    // A stored file that is not in the list still shows as the selected item, but cannot be
    // clicked.
    if (!stored.empty() && !listed) {
      ImGui::BeginDisabled();
      ImGui::Selectable(tr("Custom"), true);
      ImGui::EndDisabled();
    }
    ImGui::EndCombo();
  }
  if (!stored.empty()) settings_item_tooltip(stored.c_str());
  ImGui::SameLine(0.0f, th.space_s);
  if (ImGui::Button(tr("Browse"), ImVec2(78.0f, 30.0f)))
    ui_pick_file(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                 [m](const char* path) {
                   // A null path leaves the stored shader alone. The callback holds the bare model
                   // pointer, so the model must outlive the request.
                   if (path) launcher_model_set_shader_path(m, path);
                 });
  ImGui::SameLine(0.0f, th.space_s);
  if (ImGui::Button(tr("Folder"), ImVec2(72.0f, 30.0f))) open_shader_folder();
  settings_item_tooltip("Open assets/shaders to add presets.");
  ImGui::SameLine(0.0f, th.space_s);
  ImGui::BeginDisabled(stored.empty());
  if (ImGui::Button(tr("Clear"), ImVec2(64.0f, 30.0f))) launcher_model_clear_shader_path(m);
  ImGui::EndDisabled();
}
