// The lobby's mods: the Lobby Mods dialog (the host picks the features everyone runs; guests see the host's plan,
// what they lack and, where the service can, fetch it), the Mod files needed dialog for files the enabled mods take
// from the player's own copies of other games, and the lists behind them. The catalogue comes from the mod provider,
// the plan from the netplay table; the views download nothing themselves. Main thread, inside the frame loop.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builtin_picker.h"
#include "launcher_imgui.h"
#include "launcher_lists.h"
#include "launcher_mod_commit.h"
#include "launcher_mods.h"
#include "launcher_netplay.h"
#include "pick_request.h"
#include "ui_compat.h"

namespace {

// The Mod files needed dialog is open, and the key of the missing-file set it was last opened for.
bool s_lobby_files_open = false;
std::string s_lobby_files_seen;

void set_mod_status(LauncherModel* m, const char* text) {
  launcher_copy_utf8(m->mod_status, sizeof m->mod_status, text);
}

std::vector<std::string> split(const char* text, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* c = text; c && *c; ++c) {
    if (*c == sep) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += *c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// A required resource of the feature, in a record cleared first; false past the end.
bool resource_at(const RecompLauncherCModProvider* p, const char* package, const char* feature, int j,
                 RecompLauncherCModResource* out) {
  *out = RecompLauncherCModResource{};
  if (!p->feature_resource_get(p->user, package, feature, j, out)) return false;
  out->label[sizeof out->label - 1] = out->id[sizeof out->id - 1] = out->path[sizeof out->path - 1] = '\0';
  out->description[sizeof out->description - 1] = '\0';
  return true;
}

// A dialog opened while `*flag` is set and no pick request shows, with its close box; false while not showing.
bool begin_lobby_modal(const char* title, uint8_t* flag) {
  if (*flag && !g_picker.open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  bool open = true;
  if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    if (!open) *flag = 0;
    return false;
  }
  if (!*flag || g_picker.open) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return false;
  }
  return true;
}

void wrapped(const ImVec4& col, const char* text, float width = 520.0f) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextColored(col, "%s", text);
  ImGui::PopTextWrapPos();
}

// The guest's view: the host's plan, what is missing here, and the downloads the service offers.
void guest_plan(LauncherModel* m, const LauncherTheme& th, const RecompLauncherCNetplayCallbacks* t) {
  void* u = t->user_data;
  const int plan = t->plan_count ? t->plan_count(u) : 0;
  const int missing = t->plan_missing_count ? t->plan_missing_count(u) : 0;
  const int progress = t->download_progress ? t->download_progress(u) : -1;
  const bool can_download = !t->downloads_supported || t->downloads_supported(u) != 0;
  bool other_dump = false, listed = false;
  ImGui::BeginChild("lobby_plan_list", ImVec2(520.0f, 260.0f), true);
  for (int i = 0; i < plan && t->plan_get; ++i) {
    RecompLauncherCNetplayPlanEntry e{};
    if (!t->plan_get(u, i, &e)) continue;
    e.package_id[sizeof e.package_id - 1] = e.version[sizeof e.version - 1] = e.name[sizeof e.name - 1] = '\0';
    e.status[sizeof e.status - 1] = e.host_runs[sizeof e.host_runs - 1] = '\0';
    if (e.installed && !launcher_mod_package_listed(m->mods, e.package_id)) continue;
    listed = true;
    if (!e.installed && std::strstr(e.status, "image")) other_dump = true;
    const int state = t->entry_download_state ? t->entry_download_state(u, i) : -1;
    ImGui::PushID(i);
    ImGui::TextColored(th_color(e.installed ? th.green : th.amber), "%s", e.installed ? "OK" : "--");
    ImGui::SameLine();
    ImGui::TextUnformatted(e.name[0] ? e.name : e.package_id);
    const char* status = state == -2 ? tr("download failed") : e.status[0] ? e.status : !e.installed ? tr("not installed") : "";
    ImGui::SameLine();
    ImGui::TextColored(th_color(th.text_dim), "%s%s%s%s", e.version, status[0] ? " \xE2\x80\x94 " : "", status,
                       e.builtin ? "  [built-in]" : "");
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 90.0f);
    if (state >= 0 && state < 100) {
      ui_compat::progress_bar(float(state) / 100.0f, ImVec2(90.0f, 0.0f));
      if (ImGui::IsItemHovered()) ImGui::SetTooltip(tr("Downloading\xE2\x80\xA6 %d%%"), state);
    } else if (can_download) {
      if (ImGui::ArrowButton("##get", ImGuiDir_Down)) {
        const int r = t->download_entry ? t->download_entry(u, i) : -1;
        char line[256];
        if (t->download_entry && r == 0) {
          m->mod_status[0] = '\0';
        } else if (t->download_entry && r == -2) {
          std::snprintf(line, sizeof line, tr("Already downloading \xE2\x80\x94 let it finish, then get %s."), e.name);
          set_mod_status(m, line);
        } else {
          std::snprintf(line, sizeof line, tr("Could not start the download for %s."), e.name);
          set_mod_status(m, line);
        }
      }
      if (ImGui::IsItemHovered())
        ImGui::SetTooltip(e.installed ? tr("Get %s %s from the host again (replaces your copy \xE2\x80\x94 use this if "
                                           "the mod is not working)")
                                      : tr("Download %s %s from the host"),
                          e.name, e.version);
    } else {
      ImGui::Dummy(ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight()));
      if (ImGui::IsItemHovered())
        ImGui::SetTooltip(tr("%s %s cannot be downloaded from the host in this build"), e.name, e.version);
    }
    if (e.host_runs[0]) {
      ImGui::Indent();
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
      for (const std::string& line : split(e.host_runs, '\n'))
        ImGui::TextColored(th_color(th.text_dim), tr("host runs: %.*s"), int(line.size()), line.c_str());
      ImGui::PopTextWrapPos();
      ImGui::Unindent();
    }
    ImGui::PopID();
  }
  if (!listed) ImGui::TextColored(th_color(th.text_dim), "%s", tr("The host has not enabled any mods \xE2\x80\x94 vanilla match."));
  ImGui::EndChild();
  if (missing < 1) {
    if (listed) ImGui::TextColored(th_color(th.green), "%s", tr("You have every mod this lobby needs."));
  } else {
    char line[512];
    std::snprintf(line, sizeof line, tr("%d mod(s) unavailable. The match cannot start until they are."), missing);
    wrapped(th_color(th.amber), line);
    if (other_dump)
      wrapped(th_color(th.amber), tr("One or more mods target a different dump of this game than yours. Downloading "
                                     "will not help \xE2\x80\x94 the host and you need the same disc image."));
    if (!can_download) {
      wrapped(th_color(th.text_dim), tr("This build cannot download mods from the host yet. Install them yourself to "
                                        "play. You can stay in the lobby \xE2\x80\x94 the match simply will not start "
                                        "until every player has them."));
    } else {
      std::snprintf(line, sizeof line,
                    tr("Download All fetches the %d missing mod(s) one after another; the arrow beside a row fetches "
                       "just that one. Downloading runs the host's code on your machine \xE2\x80\x94 only accept mods "
                       "from a host you trust."),
                    missing);
      wrapped(th_color(th.text_dim), line);
      if (progress >= 0 && progress < 100) {
        ui_compat::progress_bar(float(progress) / 100.0f, ImVec2(320.0f, 0.0f));
        ImGui::SameLine();
        if (ImGui::Button(tr("Cancel"), ImVec2(100.0f, 0.0f)) && t->cancel_download) t->cancel_download(u);
      } else if (ImGui::Button(tr(missing == 1 ? "Download" : "Download All"), ImVec2(200.0f, 0.0f))) {
        if (t->download_all && t->download_all(u) == 0)
          m->mod_status[0] = '\0';
        else
          set_mod_status(m, tr("The download did not start. Leave and re-join to be offered these mods, or install "
                               "them yourself."));
      }
    }
  }
  char err[256] = "";
  if (t->transfer_error && t->transfer_error(u, err, sizeof err) && (err[sizeof err - 1] = '\0', err[0])) {
    char line[300];
    std::snprintf(line, sizeof line, tr("Transfer failed: %s"), err);
    wrapped(th_color(th.amber), line);
  }
}

// The host's view: every listed feature, switched for the whole room.
void host_features(LauncherModel* m, const LauncherTheme& th, const RecompLauncherCNetplayCallbacks* t) {
  const RecompLauncherCModProvider* p = m->mods;
  bool drew = false;
  ImGui::BeginChild("lobby_mod_list", ImVec2(520.0f, 300.0f), true);
  const int n = p && p->feature_count && p->feature_get ? p->feature_count(p->user) : 0;
  for (int i = 0; i < n; ++i) {
    RecompLauncherCModFeature f{};
    if (!p->feature_get(p->user, i, &f) || !launcher_mod_feature_listed(p, &f)) continue;
    f.id[sizeof f.id - 1] = f.package_id[sizeof f.package_id - 1] = f.name[sizeof f.name - 1] = '\0';
    f.package_name[sizeof f.package_name - 1] = f.version[sizeof f.version - 1] = '\0';
    f.diagnostic[sizeof f.diagnostic - 1] = '\0';
    drew = true;
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    if (ImGui::Checkbox("##en", &on) && p->feature_enable) {
      if (!p->feature_enable(p->user, f.package_id, f.id, on ? 1 : 0)) {
        mod_note_error(m);
      } else {
        if (t->plan_changed) t->plan_changed(t->user_data);
        if (on) prompt_missing_mod_resources(m, f.package_id, f.id, 0);
      }
    }
    if (f.has_diagnostic) {
      ImGui::SameLine();
      ImGui::TextColored(th_color(th.amber), "(!)");
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.diagnostic);
    }
    ImGui::SameLine();
    ImGui::TextUnformatted(f.name[0] ? f.name : f.id);
    if (f.package_name[0] || f.version[0]) {
      ImGui::SameLine();
      ImGui::TextColored(th_color(th.text_dim), "(%s %s)", f.package_name[0] ? f.package_name : f.package_id,
                         f.version);
    }
    if (f.enabled && f.option_count > 0 && p->feature_option_get) {
      ImGui::Indent(24.0f);
      for (int o = 0; o < f.option_count; ++o) {
        RecompLauncherCModOption opt{};
        if (p->feature_option_get(p->user, f.package_id, f.id, o, &opt)) draw_mod_feature_option(m, f, opt);
      }
      ImGui::Unindent(24.0f);
    }
    ImGui::Separator();
    ImGui::PopID();
    ImGui::PopID();
  }
  if (!drew)
    ImGui::TextColored(th_color(th.text_dim), "%s",
                       launcher_mod_listed_feature_count(p) == 0 ? tr("No mod features installed.")
                                                                 : tr("No mods enabled \xE2\x80\x94 vanilla match."));
  ImGui::EndChild();
}

}  // namespace

std::vector<LobbyMissingFile> lobby_local_missing_files(LauncherModel* m, const RecompLauncherCNetplayCallbacks* t) {
  std::vector<LobbyMissingFile> out;
  const RecompLauncherCModProvider* p = m->mods;
  if (!p || !p->feature_resource_count || !p->feature_resource_get || !t || !t->plan_count || !t->plan_get) return out;
  const int plan = t->plan_count(t->user_data);
  for (int i = 0; i < plan; ++i) {
    RecompLauncherCNetplayPlanEntry e{};
    if (!t->plan_get(t->user_data, i, &e) || !e.installed) continue;
    e.package_id[sizeof e.package_id - 1] = e.name[sizeof e.name - 1] = e.features[sizeof e.features - 1] = '\0';
    for (const std::string& feature : split(e.features, ';')) {
      const int n = p->feature_resource_count(p->user, e.package_id, feature.c_str());
      for (int j = 0; j < n; ++j) {
        RecompLauncherCModResource r;
        if (!resource_at(p, e.package_id, feature.c_str(), j, &r) || !r.required || r.ready) continue;
        bool known = false;
        for (const LobbyMissingFile& f : out) known |= std::strcmp(f.resource.label, r.label) == 0;
        if (!known) out.push_back({e.package_id, feature, e.name, r});
      }
    }
  }
  return out;
}

std::string lobby_files_labels(LauncherModel* m, const char* files) {
  const RecompLauncherCModProvider* p = m->mods;
  std::vector<std::string> labels;
  auto add = [&](const std::string& l) {
    for (const std::string& k : labels)
      if (k == l) return;
    labels.push_back(l);
  };
  for (const std::string& item : split(files, ';')) {
    const size_t slash = item.find('/');
    if (slash == std::string::npos) continue;
    const std::string package = item.substr(0, slash), feature = item.substr(slash + 1);
    bool any = false;
    const int n = p && p->feature_resource_count && p->feature_resource_get
                      ? p->feature_resource_count(p->user, package.c_str(), feature.c_str())
                      : 0;
    for (int j = 0; j < n; ++j) {
      RecompLauncherCModResource r;
      if (!resource_at(p, package.c_str(), feature.c_str(), j, &r) || !r.required) continue;
      add(r.label);
      any = true;
    }
    if (!any) add(feature);
  }
  std::string out;
  for (const std::string& l : labels) out += (out.empty() ? "" : ", ") + l;
  return out;
}

void lobby_pick_game_rom(LauncherModel* m) {
  const char* noun = m->media_noun && m->media_noun[0] ? m->media_noun : "ROM";
  char title[64];
  std::snprintf(title, sizeof title, tr("Select %s"), noun);
  const char* const* patterns = nullptr;
  int count = 0;
  const char* label = nullptr;
  if (m->rom_filter_patterns && m->rom_filter_count > 0) {
    patterns = m->rom_filter_patterns;
    count = m->rom_filter_count;
    label = m->rom_filter_label;
  } else if (m->profile && m->profile->media_patterns && m->profile->media_pattern_count > 0) {
    patterns = m->profile->media_patterns;
    count = m->profile->media_pattern_count;
    label = m->profile->media_filter_text;
  }
  request_rom_picker(m, title, patterns, count, label, false);
}

void draw_lobby_mods_modal(LauncherModel* m, const LauncherTheme& th, const LobbySnapshot& snap) {
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (!t || !begin_lobby_modal(tr("Lobby Mods"), &m->lobby_mods_open)) return;
  wrapped(th_color(th.text_dim), snap.is_host ? tr("Everyone in this lobby runs the mods you pick here.")
                                              : tr("The host picks this lobby's mods. You will run this set when the "
                                                   "match starts."));
  ImGui::Spacing();
  if (snap.is_host)
    host_features(m, th, t);
  else
    guest_plan(m, th, t);
  if (m->mod_status[0]) wrapped(th_color(th.amber), m->mod_status);
  if (ImGui::Button(tr("Close"), ImVec2(120.0f, 0.0f))) {
    m->lobby_mods_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void draw_lobby_files_modal(LauncherModel* m, const LauncherTheme& th, const LobbySnapshot& snap) {
  const RecompLauncherCNetplayCallbacks* t = np_table(m);
  if (!t) return;
  const char* title = tr("Mod files needed");
  const std::vector<LobbyMissingFile> files = lobby_local_missing_files(m, t);
  std::string key;
  for (const LobbyMissingFile& f : files) key += f.feature_id + "/" + f.resource.id + ";";
  if (key != s_lobby_files_seen) {
    s_lobby_files_seen = key;
    s_lobby_files_open = !files.empty();
  }
  if (files.empty()) s_lobby_files_open = false;
  if (s_lobby_files_open && !g_picker.open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (!s_lobby_files_open || g_picker.open) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  wrapped(th_color(th.text),
          snap.is_host ? tr("Mods enabled for this lobby use files from your own copy of other games. Select them "
                            "before you start the match.")
                       : tr("The host enabled mods that use files from your own copy of other games. Select them so "
                            "the match can start."));
  ImGui::Spacing();
  for (size_t i = 0; i < files.size(); ++i) {
    const LobbyMissingFile& f = files[i];
    ImGui::PushID(int(i));
    ImGui::TextUnformatted(f.resource.label);
    ImGui::SameLine();
    ImGui::TextColored(th_color(th.text_dim), "(%s)", f.package_name.c_str());
    if (f.resource.description[0]) wrapped(th_color(th.text_dim), f.resource.description);
    ImGui::TextUnformatted(f.resource.path[0] ? f.resource.path : tr("Not selected"));
    if (ImGui::Button(f.resource.path[0] ? tr("Change file") : tr("Select file")))
      pick_mod_feature_resource(m, f.package_id.c_str(), f.feature_id.c_str(), f.resource, {});
    ImGui::Spacing();
    ImGui::PopID();
  }
  if (ImGui::Button(tr("Later"), ImVec2(120.0f, 0.0f))) {
    s_lobby_files_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}
