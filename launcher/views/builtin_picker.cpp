// The built-in file browser: its opening with the start-path chain, the body drawn each frame (title, folder field,
// Up and Home, the listing rebuilt from the folder, the name field, the message line and the two buttons), the
// pattern test, and the finish that closes it before calling back. Main thread, inside the frame loop.
//
// Index: state and helpers; listing; opening; drawing; finishing.
#include "builtin_picker.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher_imgui.h"

namespace fs = std::filesystem;

BuiltinPickerState g_picker;

namespace {

// Every caller stores a chosen path in 512 bytes, its terminator included.
constexpr size_t kMaxPathBytes = 511;

template <size_t N>
void copy_cut(char (&dst)[N], const std::string& src) {
  const size_t n = std::min(src.size(), N - 1);
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

std::string lowered(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool is_dir(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}
bool is_file(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}
bool exists(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::exists(p, ec);
}

bool is_sep(char c) { return c == '/' || c == '\\'; }

// Absolute as typed: a leading separator, a drive letter with a colon and a separator, or two separators.
bool typed_absolute(const std::string& t) {
  if (!t.empty() && t[0] == '/') return true;
  if (t.size() >= 3 && std::isalpha(static_cast<unsigned char>(t[0])) && t[1] == ':' && is_sep(t[2])) return true;
  return t.size() >= 2 && is_sep(t[0]) && is_sep(t[1]);
}

std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return is_sep(folder.back()) ? folder + name : folder + "/" + name;
}

}  // namespace

// ---- Listing ----------------------------------------------------------------------------------------------------

bool builtin_picker_matches(const char* path) {
  if (g_picker.patterns.empty()) return true;
  const std::string n = lowered(fs::path(path ? path : "").filename().string());
  for (const std::string& raw : g_picker.patterns) {
    const std::string p = lowered(raw);
    if (p.empty() || p == "*" || p == "*.*") return true;
    if (p[0] == '*') {
      const std::string tail = p.substr(1);
      if (n.size() >= tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0) return true;
    } else if (n == p) {
      return true;
    }
  }
  return false;
}

bool builtin_picker_list(const char* folder, int32_t kind, std::vector<PickerEntry>* out) {
  out->clear();
  std::error_code ec;
  fs::directory_iterator it(fs::path(folder ? folder : ""), fs::directory_options::skip_permission_denied, ec);
  if (ec) return false;
  // A read that fails part-way keeps what came before it.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::file_status st = it->status(ec);  // follows links
    if (ec || st.type() == fs::file_type::none || st.type() == fs::file_type::not_found ||
        st.type() == fs::file_type::unknown)
      continue;
    const bool dir = st.type() == fs::file_type::directory;
    if (!dir && (kind == 2 || !builtin_picker_matches(it->path().c_str()))) continue;
    out->push_back({it->path().string(), dir});
  }
  // std::string compares as unsigned bytes, so a prefix sorts first and bytes above 0x7F after ASCII.
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(out->size());
  for (size_t i = 0; i < out->size(); ++i) keys.emplace_back(lowered(fs::path((*out)[i].path).filename().string()), i);
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    const bool da = (*out)[a.second].is_dir, db = (*out)[b.second].is_dir;
    if (da != db) return da;
    return a.first < b.first;
  });
  std::vector<PickerEntry> sorted;
  sorted.reserve(out->size());
  for (const auto& k : keys) sorted.push_back(std::move((*out)[k.second]));
  *out = std::move(sorted);
  return true;
}

// ---- Opening ----------------------------------------------------------------------------------------------------

void open_builtin_picker(LauncherModel* m, PickRequest req) {
  g_picker = BuiltinPickerState{};
  BuiltinPickerState& g = g_picker;
  g.open = true;
  g.kind = req.kind;
  g.embedded = req.embedded;
  g.patterns = std::move(req.patterns);
  g.filter_label = std::move(req.filter_label);
  g.on_done = std::move(req.on_done);
  copy_cut(g.title, !req.title.empty()      ? req.title
                    : req.kind == 2         ? std::string("Select folder")
                    : req.kind == 1         ? std::string("Save file")
                                            : std::string("Select file"));

  std::string start;
  const char* appimage = std::getenv("RECOMP_APPIMAGE_PATH");
  const char* home = std::getenv("HOME");
  std::error_code ec;
  if (is_file(req.start_path) || is_dir(req.start_path)) {
    start = req.start_path;
  } else if (m && is_file(m->rom_path)) {
    start = m->rom_path;
  } else if (appimage && *appimage && is_dir(fs::path(appimage).parent_path().string())) {
    start = fs::path(appimage).parent_path().string();
  } else if (home) {
    start = home;
  } else {
    start = fs::current_path(ec).string();
  }
  if (is_file(start)) {
    if (g.kind != 2) copy_cut(g.name, start);
    start = fs::path(start).parent_path().string();
  }
  if (!is_dir(start)) start = fs::current_path(ec).string();
  copy_cut(g.folder, start);
  g.focus_name = true;
}

// ---- Finishing --------------------------------------------------------------------------------------------------

void builtin_picker_finish(const char* path) {
  std::function<void(const char*)> done = std::move(g_picker.on_done);
  g_picker = BuiltinPickerState{};
  if (done) done(path);
}

// ---- Drawing ----------------------------------------------------------------------------------------------------

namespace {

// Ends the browser with `path`, unless no caller could store it.
void finish_with(const std::string& path, bool in_popup) {
  if (path.size() > kMaxPathBytes) {
    std::snprintf(g_picker.error, sizeof g_picker.error, "That path is %zu bytes long; at most %zu can be used.",
                  path.size(), kMaxPathBytes);
    return;
  }
  if (in_popup) ImGui::CloseCurrentPopup();
  builtin_picker_finish(path.c_str());
}

void on_action(bool in_popup) {
  BuiltinPickerState& g = g_picker;
  g.error[0] = '\0';
  if (g.kind == 1) {
    std::string t = g.name;
    if (t.empty() || fs::path(t).filename().empty()) {
      copy_cut(g.error, "Type a file name to save as.");
      return;
    }
    if (!typed_absolute(t)) t = join(g.folder, t);
    std::string d = fs::path(t).parent_path().string();
    if (d.empty()) d = g.folder;
    if (!is_dir(d)) {
      copy_cut(g.error, "That folder does not exist.");
      return;
    }
    if (!exists(t) || g.overwrite_armed) {
      finish_with(t, in_popup);
      return;
    }
    g.overwrite_armed = true;
    copy_cut(g.error, "That file already exists. Press Overwrite to replace it.");
  } else if (g.kind == 2) {
    if (is_dir(g.folder))
      finish_with(g.folder, in_popup);
    else
      copy_cut(g.error, "Open an existing folder first.");
  } else {
    if (is_file(g.name) && builtin_picker_matches(g.name)) {
      finish_with(g.name, in_popup);
    } else if (g.filter_label.empty()) {
      copy_cut(g.error, "Select an existing file of the right type.");
    } else {
      std::snprintf(g.error, sizeof g.error, "Select an existing file matching: %s", g.filter_label.c_str());
    }
  }
}

}  // namespace

void draw_builtin_rom_picker_contents(LauncherModel*, const LauncherTheme& th, bool in_popup) {
  BuiltinPickerState& g = g_picker;
  if (!g.open) return;
  ImGui::TextColored(th_color(th.accent_alt), "%s", g.title);
  ImGui::TextColored(th_color(th.text_dim), "%s", tr("Built-in browser (no desktop file-picker service required)"));
  if (!g.filter_label.empty()) ImGui::TextColored(th_color(th.text_dim), "Showing: %s", g.filter_label.c_str());
  ImGui::Dummy(ImVec2(0.0f, 6.0f));

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(tr("Folder"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(500.0f);
  if (ImGui::InputText("##builtin_picker_directory", g.folder, sizeof g.folder, ImGuiInputTextFlags_EnterReturnsTrue)) {
    if (is_dir(g.folder))
      g.error[0] = '\0';
    else
      copy_cut(g.error, "That folder does not exist or cannot be opened.");
  }
  if (ImGui::Button(tr("Up"), ImVec2(82.0f, 30.0f))) {
    fs::path here(g.folder);
    if (!here.has_filename() && here.has_relative_path()) here = here.parent_path();  // "a/b/" is in "a"
    const std::string parent = here.parent_path().string();
    // At a root the parent is the root itself.
    if (!parent.empty() && parent != here.string()) {
      copy_cut(g.folder, parent);
      g.name[0] = '\0';
      g.error[0] = '\0';
    }
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Home"), ImVec2(82.0f, 30.0f))) {
    if (const char* home = std::getenv("HOME")) {
      copy_cut(g.folder, home);
      g.name[0] = '\0';
      g.error[0] = '\0';
    }
  }

  // Listed afresh every frame: the folder may change under the browser, and nothing goes stale.
  std::vector<PickerEntry> entries;
  if (!builtin_picker_list(g.folder, g.kind, &entries) && !g.error[0])
    copy_cut(g.error, "Unable to open this folder.");

  // A click changes the folder or the name; both are applied after the loop so the list drawn stays whole.
  std::string clicked;
  bool clicked_dir = false;
  if (ImGui::BeginChild("##builtin_picker_entries", ImVec2(0.0f, 300.0f), true)) {
    for (const PickerEntry& e : entries) {
      const std::string name = fs::path(e.path).filename().string();
      const std::string label = (e.is_dir ? "[Folder] " + name : name) + "##" + e.path;
      const bool selected = !e.is_dir && e.path == g.name;
      if (ImGui::Selectable(label.c_str(), selected)) {
        clicked = e.path;
        clicked_dir = e.is_dir;
      }
    }
  }
  ImGui::EndChild();
  if (!clicked.empty()) {
    if (clicked_dir) {
      copy_cut(g.folder, clicked);
      g.name[0] = '\0';
    } else {
      copy_cut(g.name, clicked);
    }
    g.error[0] = '\0';
  }

  if (g.kind == 0 || g.kind == 1) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr(g.kind == 0 ? "File" : "Save as"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1.0f);
    if (g.focus_name) {
      ImGui::SetKeyboardFocusHere();
      g.focus_name = false;
    }
    if (ImGui::InputText("##builtin_picker_selected", g.name, sizeof g.name)) g.overwrite_armed = false;
  }
  if (g.error[0]) ImGui::TextColored(th_color(th.amber), "%s", g.error);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));

  const char* action = g.kind == 2 ? "Use this folder"
                       : g.kind == 1 ? (g.overwrite_armed ? "Overwrite" : "Save here")
                                     : "Use selected file";
  // The id stays when the label changes, so the press that arms Overwrite does not lose the button.
  if (ImGui::Button((std::string(tr(action)) + "###builtin_picker_action").c_str(), ImVec2(180.0f, 34.0f))) {
    on_action(in_popup);
    return;
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Cancel"), ImVec2(110.0f, 34.0f))) {
    if (in_popup) ImGui::CloseCurrentPopup();
    builtin_picker_finish(nullptr);
  }
}

// The browser as the shell shows it: a modal, or for an embedded request outside the setup wizard (which draws the
// embedded browser in its own window) a plain window of the same size.
void builtin_picker_host(LauncherModel* m, const LauncherTheme& th) {
  static const char kModal[] = "##builtin_picker_modal";
  const ImGuiWindowFlags modal_flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove;
  // A browser closed or turned embedded from outside the modal leaves the popup open; it is closed from inside.
  if (!(g_picker.open && !g_picker.embedded) && ImGui::IsPopupOpen(kModal) &&
      ImGui::BeginPopupModal(kModal, nullptr, modal_flags)) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  if (!g_picker.open) return;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(720.0f, 0.0f), ImGuiCond_Always);
  if (g_picker.embedded) {
    if (m->wizard_open) return;
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;
    if (ImGui::Begin("##builtin_picker_embedded", nullptr, flags)) draw_builtin_rom_picker_contents(m, th, false);
    ImGui::End();
    return;
  }
  if (!ImGui::IsPopupOpen(kModal)) ImGui::OpenPopup(kModal);
  if (ImGui::BeginPopupModal(kModal, nullptr, modal_flags)) {
    draw_builtin_rom_picker_contents(m, th, true);
    ImGui::EndPopup();
  }
}
