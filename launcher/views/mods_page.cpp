// The mods page (the shell's view 4): the ROM patch block, packages that failed to load, the installed packages
// with their versions and options, and the features tab with its detail pane and resource files. A thin view over
// the mod provider: every list is fetched again each frame into records cleared first, every change goes straight
// back to the provider, and the page keeps only its tab, selections, search and message line in the model. Main
// thread, inside the frame loop; pick completions run on it too, frames later for the built-in browser.
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "folder_links.h"
#include "launcher_bios.h"
#include "launcher_features.h"
#include "launcher_imgui.h"
#include "launcher_jobs.h"
#include "launcher_lists.h"
#include "launcher_mod_commit.h"
#include "launcher_mods.h"
#include "launcher_widgets.h"
#include "pick_request.h"
#include "ui_compat.h"

namespace {

// Fallbacks for a provider that leaves its package extension or file description null or empty;
// install_button uses them for both the button label and the file dialog's filter.
constexpr char kDefaultExtension[] = ".psxmod";
constexpr char kDefaultPackageDescription[] = "Tovrik mod package (.psxmod)";
// Compared for equality with a resource's file_description in draw_resource_section, so the text
// is a key as well as a name. Rewording or translating it here would stop texture packs from
// getting their own button text and green ready colour.
constexpr char kTexturePack[] = "HD texture pack";
const ImVec4 kTexturePackGreen(0.25f, 0.8f, 0.35f, 1.0f);

// Takes the array by reference so that N is the field's real size; a plain pointer does not
// compile. A full char[4] holding "abcd" becomes "abc", while a shorter text keeps its own earlier
// terminator and reads the same as before.
template <size_t N>
void end_text(char (&text)[N]) {
  text[N - 1] = '\0';
}
void end_texts(RecompLauncherCModAuthorLink* links, size_t n) {
  for (size_t i = 0; i < n; ++i) end_text(links[i].label), end_text(links[i].url);
}
// One overload per record type, picked by fetch through the argument. A text field added to a
// record has to be added to its overload too, or an unterminated value from the provider would be
// read past its end. The overloads stay above fetch because its unqualified call is looked up from
// there. The 8 is the number of author links handled, the same bound as in clamp_link_count.
void end_texts(RecompLauncherCModPackage& r) {
  end_text(r.id), end_text(r.version), end_text(r.name), end_text(r.author), end_text(r.description);
  end_text(r.license), end_text(r.source_name), end_text(r.source_url), end_text(r.notice);
  end_texts(r.author_links, 8);
}
void end_texts(RecompLauncherCModFeature& r) {
  end_text(r.id), end_text(r.package_id), end_text(r.version), end_text(r.package_name), end_text(r.name);
  end_text(r.author), end_text(r.description), end_text(r.source_name), end_text(r.source_url), end_text(r.group);
  end_text(r.diagnostic);
  end_texts(r.author_links, 8);
}
void end_texts(RecompLauncherCModOption& r) {
  end_text(r.id), end_text(r.label), end_text(r.description), end_text(r.group), end_text(r.value);
  end_text(r.default_value);
}
void end_texts(RecompLauncherCModVersion& r) { end_text(r.version); }
void end_texts(RecompLauncherCModChoice& r) { end_text(r.value), end_text(r.label); }
void end_texts(RecompLauncherCModDiagnostic& r) {
  end_text(r.title), end_text(r.message), end_text(r.related_package), end_text(r.related_feature);
}
void end_texts(RecompLauncherCModResource& r) {
  end_text(r.id), end_text(r.label), end_text(r.description), end_text(r.path), end_text(r.status);
  end_text(r.file_patterns), end_text(r.file_description), end_text(r.format);
}

// A provider fill: the record cleared first, its texts cut at their last byte after, whatever the provider left.
template <class Record, class Fill>
bool fetch(Record& out, Fill&& fill) {
  // Clearing first means a field the provider doesn't fill reads as zero or empty instead of
  // keeping the previous loop turn's value, since callers reuse one record for a whole list. It
  // also requires the records to stay plain data: a std::string member could not survive the
  // memset. When the fill fails the texts are not terminated, so callers drop the record.
  std::memset(&out, 0, sizeof out);
  if (!fill(&out)) return false;
  end_texts(out);
  return true;
}

// The count comes from the provider and is used as a loop bound over the links array, so it is
// held to 0..8: -3 gives 0, 5 stays 5, 20 gives 8.
int clamp_link_count(int32_t n) { return n < 0 ? 0 : n > 8 ? 8 : n; }

// Decides which of two interfaces the page shows. With all five callbacks present, features are
// switched and configured one by one; if one is missing, the page falls back to enabling and
// configuring whole packages. Code behind this check calls these five without testing them again,
// while the other callbacks are tested where they are used.
bool feature_set_present(const RecompLauncherCModProvider* p) {
  return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
         p->feature_set_option;
}

// Run after a change to a mod or its options, so the BIOS status in the model is worked out again
// instead of staying as it was before the change. It does nothing unless the BIOS is selectable
// and a check callback exists.
void refresh_bios(LauncherModel* m) {
  if (m->bios_selectable == 1 && m->bios_check) launcher_model_refresh_bios_status(m);
}

// A null text counts as empty, and an empty status hides the message line in both tabs.
void set_status(LauncherModel* m, const char* text) {
  launcher_copy_utf8(m->mod_status, sizeof m->mod_status, text ? text : "");
}
// The format must hold exactly one %s, since a single argument is passed. The buffer has the size
// of mod_status, so a long path or error is cut here and not written past the field.
void set_status_fmt(LauncherModel* m, const char* format, const char* arg) {
  char buf[sizeof m->mod_status];
  std::snprintf(buf, sizeof buf, format, arg);
  set_status(m, buf);
}

// Returns a copy, so the text no longer depends on the provider's own buffer when later provider
// calls are made. A missing provider, a missing callback and a null answer all come back as an
// empty string, which mod_note_error turns into a general message.
std::string provider_error(const RecompLauncherCModProvider* p) {
  const char* why = p && p->error ? p->error(p->user) : nullptr;
  return why ? why : "";
}

void tooltip_wrapped(const char* text, float wrap) {
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(wrap);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// Manifest addresses reach the desktop's handler, which runs whatever a scheme names: only web pages open, any
// other address is shown as plain text with the address to read.
bool web_address(const char* url) {
  return std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0;
}
// Both branches show the full address on hover, because the label comes from the manifest as well
// and may say something different from where the link goes.
void manifest_link(const char* label, const char* url, const LauncherTheme& th) {
  if (web_address(url)) {
    ui_compat::text_link_open_url(label, url);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", url);
    return;
  }
  ImGui::TextColored(th_color(th.text), "%s", label);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", url);
}

// The row hangs on the address alone: a source name without an address draws nothing, and an
// address without a name is labelled "Project page".
void source_line(const char* name, const char* url, const LauncherTheme& th) {
  if (!url[0]) return;
  ImGui::TextColored(th_color(th.text_dim), "%s", tr("Source: "));
  ImGui::SameLine(0.0f, 0.0f);
  manifest_link(name[0] ? name : tr("Project page"), url, th);
}

// Folds ASCII letters and leaves other bytes as they are, so UTF-8 sequences stay intact. "HD
// Pack" is found by "hd p", but an accented capital does not match its small form. An empty query
// matches everything.
bool lower_contains(const std::string& haystack, const char* query) {
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
  };
  return lower(haystack).find(lower(query)) != std::string::npos;
}

// Expects m->mods to be non-null; both tabs call it after reading the provider. With no extension
// from the provider the button reads "Install .psxmod" and the dialog filters on "*.psxmod".
void install_button(LauncherModel* m) {
  const RecompLauncherCModProvider* p = m->mods;
  const char* ext = p->package_extension && p->package_extension[0] ? p->package_extension : kDefaultExtension;
  const char* filter = p->package_file_description && p->package_file_description[0] ? p->package_file_description
                                                                                         : kDefaultPackageDescription;
  char label[96];
  std::snprintf(label, sizeof label, "%s %s", tr("Install"), ext);
  if (!ImGui::Button(label)) return;
  // The completion may run frames later, so it captures the model and reads m->mods again instead
  // of keeping this frame's provider pointer. The model has to outlive an open pick. A null path
  // means the pick was cancelled, and the status line is then left alone.
  ui_pick_file(m, tr("Install Mod Package"), {std::string("*") + ext}, filter, [m](const char* path) {
    if (!path) return;
    const RecompLauncherCModProvider* prov = m->mods;
    if (prov && prov->install && prov->install(prov->user, path))
      set_status(m, tr("Package installed. Changes apply when you press PLAY."));
    else
      mod_note_error(m);
  });
}

// ---- ROM patch and load problems ----

void draw_rom_patch(LauncherModel* m, const LauncherTheme& th) {
  ImGui::BeginChild("##rom_patch", ImVec2(0.0f, 170.0f), true);
  eyebrow_tracked(tr("ROM PATCH"));
  // A copy for the widget to flip. The click goes through launcher_model_toggle_rom_patch, and the
  // checkbox shows whatever the settings say on the next frame, so a refused toggle would not stay
  // ticked.
  bool on = m->settings.rom_patch_enabled != 0;
  if (ImGui::Checkbox(tr("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(m);
  ImGui::SameLine();
  if (ImGui::Button(tr("Browse..."))) {
    ui_pick_file(m, tr("Select ROM patch"), {"*.ips", "*.ips32", "*.bps"}, tr("ROM patches"), [m](const char* path) {
      if (path) launcher_model_set_rom_patch(m, path);
    });
  }
  ImGui::SameLine();
  // BeginDisabled and EndDisabled are called on each frame with the condition as argument, which
  // keeps the pair balanced whether or not a patch is chosen.
  ImGui::BeginDisabled(m->settings.rom_patch_path[0] == '\0');
  if (ImGui::Button(tr("Clear"))) launcher_model_clear_rom_patch(m);
  ImGui::EndDisabled();
  if (m->settings.rom_patch_path[0]) {
    // Backing storage for elide_left, which fits the path to the remaining width. It has to live
    // until the text is drawn.
    char shown[512];
    ImGui::TextUnformatted(elide_left(m->settings.rom_patch_path, ImGui::GetContentRegionAvail().x, shown, sizeof shown));
  } else {
    ImGui::TextColored(th_color(th.text_dim), "%s", tr("No patch selected"));
  }
  if (m->rom_patch_note && m->rom_patch_note[0]) ImGui::TextWrapped("%s", m->rom_patch_note);
  if (m->rom_patch_message[0]) ImGui::TextColored(th_color(th.accent_alt), "%s", m->rom_patch_message);
  ImGui::EndChild();
}

void draw_load_errors(const RecompLauncherCModProvider* p, const LauncherTheme& th) {
  // Optional callbacks: a provider without them, or one with no failures to report, gets no header
  // and no separator.
  if (!p->load_error_count || !p->load_error_get) return;
  const int n = p->load_error_count(p->user);
  if (n < 1) return;
  char title[128];
  std::snprintf(title, sizeof title,
                tr(n == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded"), n);
  if (ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen)) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(th_color(th.text_dim), "%s",
                       tr("These are not installed. Fix the manifest and restart, or run: psxmod validate <path>"));
    RecompLauncherCModDiagnostic d;
    for (int i = 0; i < n; ++i) {
      // A record that can't be read is skipped, so the header's number may be higher than the rows
      // below it.
      if (!fetch(d, [&](RecompLauncherCModDiagnostic* o) { return p->load_error_get(p->user, i, o); })) continue;
      ImGui::PushID(i);
      ImGui::TextColored(th_color(th.amber), "%s", d.message);
      // The record's title names what failed to load (the archive or folder).
      if (d.title[0]) ImGui::TextWrapped("%s", d.title);
      ImGui::PopID();
    }
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
  }
  ImGui::Separator();
  ImGui::Spacing();
}

// ---- Installed packages ----

bool package_at(const RecompLauncherCModProvider* p, int index, RecompLauncherCModPackage& out) {
  return fetch(out, [&](RecompLauncherCModPackage* o) { return p->package_get(p->user, index, o); }) &&
         launcher_mod_package_listed(p, out.id);
}

// Reached from draw_package_detail when the provider has no feature set; otherwise options belong
// to features and are drawn in the features tab.
void draw_package_options(LauncherModel* m, const RecompLauncherCModPackage& pkg, const LauncherTheme& th) {
  const RecompLauncherCModProvider* p = m->mods;
  if (!p->option_get) return;
  std::string last_group;
  RecompLauncherCModOption o;
  for (int i = 0; i < pkg.option_count; ++i) {
    if (!fetch(o, [&](RecompLauncherCModOption* out) { return p->option_get(p->user, pkg.id, i, out); })) continue;
    if (m->mod_search[0]) {
      // Reuses the package search by putting the option's label and its description with group
      // into a copy of the package. The id and author stay those of the package, so a query that
      // hits either of them keeps all of its options in view, while one for an option's label
      // narrows the list to it.
      RecompLauncherCModPackage probe = pkg;
      launcher_copy_utf8(probe.name, sizeof probe.name, o.label);
      launcher_copy_utf8(probe.description, sizeof probe.description,
                         (std::string(o.description) + " " + o.group).c_str());
      if (!mod_text_matches(m->mod_search, probe)) continue;
    }
    // A heading is drawn when the group differs from that of the option shown before it. The
    // options are not sorted here, so a provider that returns groups A, B, A gets the A heading
    // twice.
    if (last_group != o.group) {
      ImGui::Spacing();
      ImGui::TextColored(th_color(th.accent_alt), "%s", o.group[0] ? o.group : tr("General"));
      ImGui::Separator();
      last_group = o.group;
    }
    // Two options may carry the same label, so the option's id keeps their widgets apart.
    ImGui::PushID(o.id);
    char buf[128];
    // The widgets edit this copy, and o.value stays as the provider gave it. The edit lasts only
    // if set_option accepts it; after a refusal the next frame's fetch shows the old value again.
    launcher_copy_utf8(buf, sizeof buf, o.value);
    bool changed = false;
    switch (o.kind) {
      case 3: changed = draw_mod_text_option(o, buf, sizeof buf); break;
      case 2: changed = draw_mod_integer_option(o, buf, sizeof buf, false); break;
      case 1: {
        // Choices are fetched one at a time, when the widget asks for them. The lambda refers to
        // this turn's option and to the package record, so it must not be kept beyond the call.
        const ModChoiceAt choice_at = [&](int k, RecompLauncherCModChoice* c) {
          return p->choice_get &&
                 fetch(*c, [&](RecompLauncherCModChoice* out) { return p->choice_get(p->user, pkg.id, o.id, k, out); });
        };
        changed = draw_mod_choice_option(o, choice_at, buf, sizeof buf);
        break;
      }
      // Kinds other than 1, 2 and 3 are treated as switches. Only the exact text "true" counts as
      // on, so "1" or "True" shows unticked, and a click writes back "true" or "false".
      default: {
        bool on = std::strcmp(o.value, "true") == 0;
        if (ImGui::Checkbox(o.label, &on)) {
          launcher_copy_utf8(buf, sizeof buf, on ? "true" : "false");
          changed = true;
        }
        break;
      }
    }
    // Asks about the last item drawn, so it has to follow the widget directly, with nothing drawn
    // in between.
    if (ImGui::IsItemHovered() && o.description[0]) tooltip_wrapped(o.description, 420.0f);
    // A missing set_option counts as a refusal. The BIOS status is refreshed in either case.
    if (changed) {
      if (!p->set_option || !p->set_option(p->user, pkg.id, o.id, buf)) mod_note_error(m);
      refresh_bios(m);
    }
    ImGui::PopID();
  }
}

void draw_package_detail(LauncherModel* m, const RecompLauncherCModPackage& pkg, const LauncherTheme& th) {
  const RecompLauncherCModProvider* p = m->mods;
  // When features exist, the package-wide Enabled box and the package options are left out here,
  // since the same settings are reached per feature in the other tab.
  const bool features = feature_set_present(p);
  ImGui::TextColored(th_color(th.accent), "%s", pkg.name);
  ImGui::SameLine();
  ImGui::TextColored(th_color(th.text_dim), "%s", pkg.version);
  if (pkg.author[0]) draw_linkified_mod_author(pkg.author, pkg.author_links, pkg.author_link_count, th);
  if (pkg.description[0]) ImGui::TextWrapped("%s", pkg.description);
  source_line(pkg.source_name, pkg.source_url, th);
  if (pkg.license[0]) ImGui::TextColored(th_color(th.text_dim), tr("License: %s"), pkg.license);
  ImGui::Spacing();
  if (!features) {
    bool on = pkg.has_enabled_feature != 0;
    if (ImGui::Checkbox(tr("Enabled"), &on)) {
      if (!p->enable || !p->enable(p->user, pkg.id, on ? 1 : 0)) mod_note_error(m);
      refresh_bios(m);
    }
  }
  // The version list appears from two installed versions on, as with one there is nothing to
  // switch to. All three callbacks are tested before the first call, because the count is needed
  // to decide.
  if (p->version_count && p->version_get && p->select && p->version_count(p->user, pkg.id) >= 2) {
    const int n = p->version_count(p->user, pkg.id);
    if (!features) ImGui::SameLine();
    ImGui::SetNextItemWidth(170.0f);
    if (ImGui::BeginCombo("##mod_version", pkg.version)) {
      RecompLauncherCModVersion v;
      for (int i = 0; i < n; ++i) {
        if (!fetch(v, [&](RecompLauncherCModVersion* o) { return p->version_get(p->user, pkg.id, i, o); })) continue;
        ImGui::PushID(i);
        // The && runs select only on the frame of the click. The name and version above keep this
        // frame's copy, and the new version shows once the package is fetched again.
        if (ImGui::Selectable(v.version, v.current != 0) && !p->select(p->user, pkg.id, v.version)) mod_note_error(m);
        if (v.current) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Select an installed version (rollback)"));
  }
  if (pkg.removable) {
    ImGui::SameLine();
    // ImGui finds the popup by this string within the current ID stack, so OpenPopup and
    // BeginPopupModal must use the same text at the same level. That is why the string is not
    // passed through tr.
    if (ImGui::Button(tr("Remove"))) ImGui::OpenPopup("Remove mod package?");
    if (ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28.0f);
      ImGui::Text(tr("Remove %s %s from this installation?"), pkg.name, pkg.version);
      ImGui::PopTextWrapPos();
      if (ImGui::Button(tr("Cancel"), ImVec2(110.0f, 0.0f))) ImGui::CloseCurrentPopup();
      ImGui::SameLine();
      if (ImGui::Button(tr("Remove"), ImVec2(110.0f, 0.0f))) {
        // The version goes along with the id, as several versions of one package may be installed.
        if (p->remove && p->remove(p->user, pkg.id, pkg.version)) {
          // Steps the selection back by one, so removing the package at index 2 selects index 1,
          // and index 0 stays 0. If the new index isn't a listed package, draw_packages_tab moves
          // to the first listed one on the next frame.
          if (m->mod_package_sel >= 1) --m->mod_package_sel;
        } else {
          mod_note_error(m);
        }
        ImGui::CloseCurrentPopup();
      }
      ImGui::EndPopup();
    }
  }
  ImGui::Separator();
  if (pkg.option_count >= 1 && !features) draw_package_options(m, pkg, th);
}

void draw_packages_tab(LauncherModel* m, const LauncherTheme& th) {
  const RecompLauncherCModProvider* p = m->mods;
  // Nothing is read from the provider or offered for change while a launcher job runs.
  if (m->job_running || !p->package_count || !p->package_get) return;
  const bool features = feature_set_present(p);
  install_button(m);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300.0f);
  // Writes straight into the model's buffer, which the features tab uses too, so a query typed in
  // one tab still filters after switching to the other.
  ImGui::InputTextWithHint("##mod_search", tr("Search mods and options..."), m->mod_search, sizeof m->mod_search);
  if (m->mod_status[0]) {
    ImGui::SameLine();
    ImGui::TextColored(th_color(th.amber), "%s", m->mod_status);
  }
  ImGui::Spacing();

  ImGui::BeginChild("##mod_list", ImVec2(300.0f, 0.0f), true);
  const int n = p->package_count(p->user);
  // The two marks are set before the search filter is applied. A selected package that the search
  // hides therefore keeps its selection and its detail pane, and only a selection that is no
  // longer listed at all gets replaced.
  int first_listed = -1;
  bool sel_listed = false, drawn = false;
  RecompLauncherCModPackage pkg;
  for (int i = 0; i < n; ++i) {
    if (!package_at(p, i, pkg)) continue;
    if (first_listed < 0) first_listed = i;
    if (i == m->mod_package_sel) sel_listed = true;
    if (!mod_text_matches(m->mod_search, pkg)) continue;
    drawn = true;
    ImGui::PushID(i);
    char label[196];
    if (features)
      std::snprintf(label, sizeof label, "%s\n%s", pkg.name, pkg.version);
    else
      std::snprintf(label, sizeof label, "%s\n%s  %s", pkg.name, pkg.version,
                    tr(pkg.has_enabled_feature ? "[enabled]" : "[disabled]"));
    if (ImGui::Selectable(label, i == m->mod_package_sel, 0, ImVec2(0.0f, 52.0f))) m->mod_package_sel = i;
    if (pkg.has_notice) ImGui::TextColored(th_color(th.amber), "%s", pkg.notice);
    ImGui::PopID();
  }
  if (!drawn) ImGui::TextColored(th_color(th.text_dim), "%s", tr("No matching packages."));
  ImGui::EndChild();
  // Runs before the detail pane is drawn, so a stale index is repaired within the same frame and
  // the pane does not flash its empty text.
  if (!sel_listed && first_listed >= 0) m->mod_package_sel = first_listed;

  ImGui::SameLine();
  ImGui::BeginChild("##mod_detail", ImVec2(0.0f, 0.0f), true);
  // Fetched again by index, because pkg was reused as the loop's record and now holds the last
  // package read.
  if (package_at(p, m->mod_package_sel, pkg))
    draw_package_detail(m, pkg, th);
  else
    ImGui::TextColored(th_color(th.text_dim), "%s", tr("Install or select a package to configure it."));
  ImGui::EndChild();
}

// ---- Features ----

const char* channel_tag(uint32_t channel) { return channel == 1 ? "EXP" : "DEV"; }
const char* channel_name(uint32_t channel) { return channel == 1 ? "EXPERIMENTAL" : "DEVELOPER"; }
const char* channel_explanation(uint32_t channel) {
  return channel == 1 ? "Works, but has not been validated on this game. Expect rough edges, and turn it off if "
                        "something looks wrong."
                      : "A work-in-progress instrument rather than a player feature. Released builds do not include "
                        "it -- you are seeing it because this is a local build.";
}
ImVec4 channel_colour(uint32_t channel, const LauncherTheme& th) {
  return th_color(channel == 1 ? th.amber : th.accent);
}

// Searches one joined string, with spaces between the fields so that words of neighbouring fields
// don't run together. The translated channel name is added for channels 1 and 2, so typing
// "experimental" in an English interface lists those features.
bool feature_matches(const char* query, const RecompLauncherCModFeature& f) {
  if (!query[0]) return true;
  std::string hay = std::string(f.name) + " " + f.group + " " + f.author + " " + f.description + " " +
                    f.package_name + " " + f.package_id + " " + f.diagnostic;
  if (f.channel == 1 || f.channel == 2) hay += std::string(" ") + tr(channel_name(f.channel));
  return lower_contains(hay, query);
}

void draw_feature_row(LauncherModel* m, const ModFeatureListItem& item, const LauncherTheme& th) {
  const RecompLauncherCModFeature& f = item.feature;
  // A feature id need not be unique across packages, so the row's widgets are keyed by package id
  // and then feature id. Both pushes are popped at the end of the row.
  ImGui::PushID(f.package_id);
  ImGui::PushID(f.id);
  bool on = f.enabled != 0;
  // The record f is this frame's copy and does not change with the click; the list shows the new
  // state when it is fetched again.
  if (ImGui::Checkbox("##enabled", &on)) change_mod_feature(m, f, on);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s %s\n%s%s%s", tr(on ? "Disable" : "Enable"), f.name, f.description,
                      f.diagnostic[0] ? "\n" : "", f.diagnostic);
  if (f.has_diagnostic) {
    ImGui::SameLine();
    ImGui::TextColored(th_color(th.amber), "!");
    if (f.diagnostic[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.diagnostic);
  }
  if (f.channel == 1 || f.channel == 2) {
    ImGui::SameLine();
    ImGui::TextColored(channel_colour(f.channel, th), "%s", tr(channel_tag(f.channel)));
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s\n%s", tr(channel_name(f.channel)), tr(channel_explanation(f.channel)));
  }
  ImGui::SameLine();
  char label[320];
  std::snprintf(label, sizeof label, "%s\n%s%s%s", f.name, f.package_name[0] ? f.package_name : f.package_id,
                f.version[0] ? "  " : "", f.version);
  // Stores the provider's index kept in the item, as the row's place on screen depends on sorting
  // and search.
  if (ImGui::Selectable(label, item.index == m->mod_feature_sel, 0, ImVec2(0.0f, 44.0f)))
    m->mod_feature_sel = item.index;
  ImGui::PopID();
  ImGui::PopID();
}

void draw_resource_section(LauncherModel* m, const RecompLauncherCModFeature& f, const LauncherTheme& th) {
  const RecompLauncherCModProvider* p = m->mods;
  // All three callbacks are needed: files that could be listed but not set would leave the buttons
  // below without effect.
  if (!p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path) return;
  const int n = p->feature_resource_count(p->user, f.package_id, f.id);
  if (n < 1) return;
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  ImGui::TextColored(th_color(th.accent_alt), "%s", tr("Files"));
  RecompLauncherCModResource r;
  for (int i = 0; i < n; ++i) {
    if (!fetch(r, [&](RecompLauncherCModResource* o) {
          return p->feature_resource_get(p->user, f.package_id, f.id, i, o);
        }))
      continue;
    ImGui::PushID(r.id);
    if (r.required)
      ImGui::TextUnformatted(r.label);
    else
      ImGui::Text("%s %s", r.label, tr("(optional)"));
    if (r.description[0]) ImGui::TextWrapped("%s", r.description);
    // An exact match on the file description marks a texture pack; it changes the button text and
    // the ready colour and nothing else.
    const bool pack = std::strcmp(r.file_description, kTexturePack) == 0;
    ImVec4 colour;
    if (r.ready)
      colour = pack ? kTexturePackGreen : th_color(th.accent);
    else if (std::strncmp(r.status, "Not installed", 13) == 0 ||
             std::strncmp(r.status, "No texture pack installed", 25) == 0 || (!r.required && !r.path[0]))
      colour = th_color(th.text_dim);
    else
      colour = th_color(th.amber);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextWrapped("%s", r.status[0] ? r.status : tr("Not selected"));
    ImGui::PopStyleColor();
    if (r.path[0]) {
      // Finds the part after the last separator and accepts both kinds, so "C:\packs\hd.zip" shows
      // as "hd.zip" and a path without separators is shown whole. The tooltip has the full path.
      const char* last = r.path;
      for (const char* c = r.path; *c; ++c)
        if (*c == '/' || *c == '\\') last = c + 1;
      ImGui::TextColored(th_color(th.text_dim), "%s", last);
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
    }
    const bool folder = mod_resource_is_directory(r);
    const char* button = pack          ? tr("Select Texture Pack Folder")
                         : !r.path[0]  ? (folder ? tr("Select folder") : tr("Select file"))
                                       : (folder ? tr("Change folder") : tr("Change file"));
    // The empty completion means nothing further happens after the pick beyond the status line
    // that pick_mod_feature_resource sets itself.
    if (ImGui::Button(button)) pick_mod_feature_resource(m, f.package_id, f.id, r, {});
    // Offered for optional files alone; a required one can be changed but not emptied here.
    // Clearing is done by storing an empty path.
    if (!r.required && r.path[0]) {
      ImGui::SameLine();
      if (ImGui::Button(tr("Clear selection"))) {
        if (p->feature_resource_set_path(p->user, f.package_id, f.id, r.id, ""))
          set_status_fmt(m, tr("%s selection cleared. Changes apply on PLAY."), r.label);
        else
          mod_note_error(m);
      }
    }
    if (folder && r.path[0]) {
      ImGui::SameLine();
      if (ImGui::Button(tr("Open folder"))) {
        // Both ways to fail end in the same message: launcher_directory_url reports through error,
        // and a failed SDL_OpenURL, which returns 0 on success, fills it from SDL_GetError. On
        // success error stays empty and the last test is skipped.
        std::string url, error;
        if (launcher_directory_url(r.path, url, error)) {
          if (SDL_OpenURL(url.c_str()) == 0) {
            set_status_fmt(m, tr("%s opened."), r.label);
          } else {
            const char* why = SDL_GetError();
            error = why && why[0] ? why : tr("The system folder opener failed.");
          }
        }
        if (!error.empty()) set_status_fmt(m, tr("Could not open folder: %s"), error.c_str());
      }
    }
    ImGui::Spacing();
    ImGui::PopID();
  }
}

void draw_feature_detail(LauncherModel* m, const RecompLauncherCModFeature& f, const LauncherTheme& th) {
  const RecompLauncherCModProvider* p = m->mods;
  ImGui::TextColored(th_color(th.accent), "%s", f.name);
  if (m->quick_mods_enabled == 1 && p->feature_set_quick) {
    bool quick = f.quick != 0;
    // The tick is sent in the same condition that draws the box, so the provider is called on the
    // frame of the click and an error is noted only if it refuses.
    if (ImGui::Checkbox(tr("Show in Quick Mods"), &quick) &&
        !p->feature_set_quick(p->user, f.package_id, f.id, quick ? 1 : 0))
      mod_note_error(m);
  }
  if (f.channel == 1 || f.channel == 2) {
    ImGui::SameLine();
    ImGui::TextColored(channel_colour(f.channel, th), "%s", tr(channel_name(f.channel)));
  }
  if (f.group[0]) {
    ImGui::SameLine();
    ImGui::TextColored(th_color(th.text_dim), "%s", f.group);
  }
  ImGui::TextColored(th_color(th.text_dim), "%s %s%s%s", tr("From"), f.package_name[0] ? f.package_name : f.package_id,
                     f.version[0] ? " " : "", f.version);
  if (f.author[0]) draw_linkified_mod_author(f.author, f.author_links, f.author_link_count, th);
  source_line(f.source_name, f.source_url, th);
  if (f.channel == 1 || f.channel == 2) {
    ImGui::PushStyleColor(ImGuiCol_Text, channel_colour(f.channel, th));
    ImGui::TextWrapped("%s", tr(channel_explanation(f.channel)));
    ImGui::PopStyleColor();
    ImGui::Spacing();
  }
  if (f.description[0]) ImGui::TextWrapped("%s", f.description);
  ImGui::Spacing();
  draw_resource_section(m, f, th);
  draw_mod_feature_diagnostics(p, th, f);
  // Files and diagnostics are drawn above this return, so a feature without options still shows
  // them.
  if (f.option_count < 1) return;
  ImGui::Spacing();
  ImGui::Separator();
  std::string last_group;
  RecompLauncherCModOption o;
  for (int i = 0; i < f.option_count; ++i) {
    // Uses feature_option_get without a test. The features tab is drawn only with the full feature
    // set, which includes it.
    if (!mod_feature_option_at(p, f, i, o)) continue;
    if (last_group != o.group) {
      ImGui::Spacing();
      ImGui::TextColored(th_color(th.accent_alt), "%s", o.group[0] ? o.group : tr("Configuration"));
      ImGui::Separator();
      last_group = o.group;
    }
    draw_mod_feature_option(m, f, o);
  }
}

void draw_features_tab(LauncherModel* m, const LauncherTheme& th) {
  const RecompLauncherCModProvider* p = m->mods;
  if (m->job_running || !feature_set_present(p)) return;
  install_button(m);
  ImGui::SameLine();
  if (ImGui::Button(tr("Disable all"))) disable_all_mod_features(m);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Disable every installed mod feature"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300.0f);
  ImGui::InputTextWithHint("##mod_search", tr("Search features, groups, packages..."), m->mod_search,
                           sizeof m->mod_search);
  if (m->mod_status[0]) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(th_color(th.amber), "%s", m->mod_status);
    ImGui::PopTextWrapPos();
  }
  ImGui::Spacing();

  const int n = p->feature_count(p->user);
  // The provider's list may have shrunk since the last frame. With 5 features left a selection of
  // 7 becomes 4, and an empty list resets it to 0.
  if (n < 1)
    m->mod_feature_sel = 0;
  else if (m->mod_feature_sel >= n)
    m->mod_feature_sel = n - 1;
  // The list's storage outlives the frame, its items do not: a thousand features take 4.4 MB, which freed every
  // frame the allocator hands back to the system and the next frame faults in again page by page.
  static std::vector<ModFeatureListItem> s_items;
  std::vector<ModFeatureListItem>& items = s_items;
  // Drops the old items and keeps the capacity. The reserve covers the largest number of items the
  // loop can add, so the vector does not grow midway and copy records.
  items.clear();
  items.reserve(size_t(std::max(n, 0)));
  int listed = 0, first_listed = -1;
  bool sel_listed = false;
  for (int i = 0; i < n; ++i) {
    // The record is fetched directly into its place in the vector and popped again if it is
    // unlisted or filtered out, which avoids copying a large record for each feature kept.
    ModFeatureListItem& item = items.emplace_back();
    item.index = i;
    if (!mod_listed_feature_at(p, i, item.feature)) {
      items.pop_back();
      continue;
    }
    // Counts listed features before the search is applied, which later tells "No matching
    // features." from "No mod features installed.".
    ++listed;
    if (first_listed < 0) first_listed = i;
    if (i == m->mod_feature_sel) sel_listed = true;
    if (!feature_matches(m->mod_search, item.feature)) items.pop_back();
  }
  // Sorted by address: a stable sort moves each item several times, and at 4,424 bytes an item the moves of a
  // thousand features would take the frame.
  std::vector<const ModFeatureListItem*> sorted(items.size());
  for (size_t i = 0; i < items.size(); ++i) sorted[i] = &items[i];
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ModFeatureListItem* a, const ModFeatureListItem* b) { return mod_feature_less(*a, *b); });
  // Applies when the selected index is not a listed feature; one that is merely hidden by the
  // search stays selected. The replacement is the top row on screen, or the first listed feature
  // if the search hides them all.
  if (listed > 0 && !sel_listed) m->mod_feature_sel = sorted.empty() ? first_listed : sorted.front()->index;

  ImGui::BeginChild("##mod_feature_list", ImVec2(330.0f, 0.0f), true);
  // Walks runs of equal group names. The sort puts the group first, so each group forms one run
  // and gets one header; at jumps to the end of the run each time.
  for (size_t at = 0; at < sorted.size();) {
    const char* group = sorted[at]->feature.group;
    size_t end = at;
    while (end < sorted.size() && std::strcmp(sorted[end]->feature.group, group) == 0) ++end;
    // Opens groups the user had collapsed while a search is active, so a match can't hide under a
    // closed header.
    if (m->mod_search[0]) ImGui::SetNextItemOpen(true);
    // An ungrouped run gets a fixed id, as its visible heading is translated text and would change
    // with the language.
    ImGui::PushID(group[0] ? group : "##general");
    const bool open = ImGui::CollapsingHeader(group[0] ? group : tr("General"), ImGuiTreeNodeFlags_DefaultOpen);
    if (open)
      for (size_t k = at; k < end; ++k) draw_feature_row(m, *sorted[k], th);
    ImGui::PopID();
    at = end;
  }
  if (sorted.empty())
    ImGui::TextColored(th_color(th.text_dim), "%s", tr(listed > 0 ? "No matching features." : "No mod features installed."));
  ImGui::EndChild();

  ImGui::SameLine();
  ImGui::BeginChild("##mod_feature_detail", ImVec2(0.0f, 0.0f), true);
  RecompLauncherCModFeature f;
  // Fetched anew by index instead of taken from items, as the selected feature may have been
  // filtered out of the list by the search.
  if (listed > 0 && mod_listed_feature_at(p, m->mod_feature_sel, f))
    draw_feature_detail(m, f, th);
  else
    ImGui::TextColored(th_color(th.text_dim), "%s", tr("Install or select a feature to configure it."));
  ImGui::EndChild();
}

// What a resource pick's completion needs once the dialog or the browser answers, frames later perhaps.
struct PickCapture {
  LauncherModel* m;
  const RecompLauncherCModProvider* p;
  std::string package_id, feature_id, resource_id, label;
  bool import;
  std::function<void(const char*, bool)> on_done;
};

}  // namespace

// Calls feature_get untested, so callers need a provider that has it. False covers a failed read
// and a feature the launcher doesn't list; in the second case out has been filled all the same.
bool mod_listed_feature_at(const RecompLauncherCModProvider* p, int index, RecompLauncherCModFeature& out) {
  return fetch(out, [&](RecompLauncherCModFeature* o) { return p->feature_get(p->user, index, o); }) &&
         launcher_mod_feature_listed(p, &out);
}

bool mod_feature_option_at(const RecompLauncherCModProvider* p, const RecompLauncherCModFeature& f, int index,
                           RecompLauncherCModOption& out) {
  return fetch(out, [&](RecompLauncherCModOption* o) {
    return p->feature_option_get(p->user, f.package_id, f.id, index, o);
  });
}

// ---- The page's shared pieces ----

void mod_note_error(LauncherModel* m) {
  const std::string why = provider_error(m->mods);
  set_status(m, why.empty() ? tr("The mod operation failed.") : why.c_str());
}

bool mod_text_matches(const char* query, const RecompLauncherCModPackage& pkg) {
  if (!query || !query[0]) return true;
  return lower_contains(std::string(pkg.name) + " " + pkg.id + " " + pkg.author + " " + pkg.description, query);
}

// Draws the author line in pieces, turning each link label found in the text into a link. For "Ann
// & Bob" with a link labelled "Bob", the first pass finds it at 6, draws "Ann & " muted, then the
// link, and moves pos to 9, the end. A label that doesn't occur in the text draws no link.
void draw_linkified_mod_author(const char* author, const RecompLauncherCModAuthorLink* links, int32_t count,
                               const LauncherTheme& th) {
  if (!author || !author[0]) return;
  const ImVec4 muted = th_color(th.text_dim);
  ImGui::TextColored(muted, "%s", tr("by: "));
  const std::string text = author;
  const int n = links ? clamp_link_count(count) : 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t best = std::string::npos;
    int which = -1;
    for (int i = 0; i < n; ++i) {
      // An empty label would be found at pos itself with length 0, and the loop would never move
      // on, so such links are passed over.
      if (!links[i].label[0] || !links[i].url[0]) continue;
      const size_t at = text.find(links[i].label, pos);
      // npos is the largest size_t, so a label that isn't found can't win. The strict comparison
      // gives two labels starting at the same place to the earlier link.
      if (at < best) best = at, which = i;
    }
    ImGui::SameLine(0.0f, 0.0f);
    if (which < 0) {
      ImGui::TextColored(muted, "%s", text.c_str() + pos);
      return;
    }
    if (best > pos) {
      ImGui::TextColored(muted, "%s", text.substr(pos, best - pos).c_str());
      ImGui::SameLine(0.0f, 0.0f);
    }
    // The offset in the text serves as id, so a label that occurs twice in one line makes two
    // separate links.
    ImGui::PushID(int(best));
    manifest_link(links[which].label, links[which].url, th);
    ImGui::PopID();
    pos = best + std::strlen(links[which].label);
  }
}

// Group comes first because draw_features_tab builds its headers from runs of equal groups.
// Package id and feature id break ties, so features of the same name keep a fixed order whatever
// order the provider returns. The comparison is by bytes, so "Zoom" sorts before "anti-alias".
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b) {
  // strcmp orders by unsigned bytes, so an empty group comes before every named one.
  int c = std::strcmp(a.feature.group, b.feature.group);
  if (!c) c = std::strcmp(a.feature.name, b.feature.name);
  if (!c) c = std::strcmp(a.feature.package_id, b.feature.package_id);
  if (!c) c = std::strcmp(a.feature.id, b.feature.id);
  return c < 0;
}

void change_mod_feature(LauncherModel* m, const RecompLauncherCModFeature& f, bool enable) {
  if (!m) return;
  const RecompLauncherCModProvider* p = m->mods;
  if (!p) {
    set_status(m, tr("The mod operation failed."));
  } else if (!p->feature_enable || !launcher_model_can_open_mods(m) || !launcher_mod_feature_listed(p, &f) ||
             !p->feature_enable(p->user, f.package_id, f.id, enable ? 1 : 0)) {
    mod_note_error(m);
  } else if (enable) {
    // Enabling has already succeeded here. The feature stays on even if the user cancels the file
    // picks that follow; the status line then says which file is still to be selected.
    prompt_missing_mod_resources(m, f.package_id, f.id, 0);
  }
  refresh_bios(m);
}

// Works as all or nothing as far as the provider allows: read every feature, switch off one after
// another, and on the first refusal switch the earlier ones back on.
void disable_all_mod_features(LauncherModel* m) {
  const RecompLauncherCModProvider* p = m ? m->mods : nullptr;
  if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return;
  const int n = p->feature_count(p->user);
  // The whole list is read before the first change, so a read failure stops the run with nothing
  // switched, and the loop doesn't depend on how the provider orders its list after a change. The
  // records also keep the enabled values needed for going back.
  std::vector<RecompLauncherCModFeature> all(size_t(std::max(n, 0)));
  for (int i = 0; i < n; ++i)
    if (!fetch(all[size_t(i)], [&](RecompLauncherCModFeature* o) { return p->feature_get(p->user, i, o); })) {
      mod_note_error(m);
      return;
    }
  std::vector<size_t> switched;
  for (size_t i = 0; i < all.size(); ++i) {
    const RecompLauncherCModFeature& f = all[i];
    // Concealed features are left as they are, and ones already off are not called, so they also
    // don't land in the list to switch back on.
    if (!f.enabled || launcher_mod_feature_concealed(p, &f)) continue;
    if (p->feature_enable(p->user, f.package_id, f.id, 0)) {
      switched.push_back(i);
      continue;
    }
    // The refusal's own text, before the switches back on can replace it.
    char why[256] = "";
    launcher_copy_utf8(why, sizeof why, provider_error(p).c_str());
    // Goes back in reverse order: if A and B were switched off and C refuses, B is turned on first
    // and then A. The value passed is the one read at the start.
    for (auto it = switched.rbegin(); it != switched.rend(); ++it)
      p->feature_enable(p->user, all[*it].package_id, all[*it].id, int(all[*it].enabled));
    if (why[0])
      set_status(m, why);
    else
      mod_note_error(m);
    return;
  }
  refresh_bios(m);
  set_status(m, tr("All mod features disabled. Changes apply on PLAY."));
}

// Shows the feature's own diagnostic text first, amber when has_diagnostic is set and dim
// otherwise, then the provider's list of findings. The first part needs no provider, so a null p
// still shows it.
void draw_mod_feature_diagnostics(const RecompLauncherCModProvider* p, const LauncherTheme& th,
                                  const RecompLauncherCModFeature& f) {
  if (f.diagnostic[0]) {
    ImGui::Spacing();
    ImGui::PushStyleColor(ImGuiCol_Text, th_color(f.has_diagnostic ? th.amber : th.text_dim));
    ImGui::TextWrapped("%s", f.diagnostic);
    ImGui::PopStyleColor();
  }
  if (!p || !p->diagnostic_count || !p->diagnostic_get) return;
  const int n = p->diagnostic_count(p->user, f.package_id, f.id);
  if (n < 1) return;
  ImGui::Spacing();
  ImGui::TextColored(th_color(th.accent_alt), "%s", tr("Validation"));
  ImGui::Separator();
  RecompLauncherCModDiagnostic d;
  for (int i = 0; i < n; ++i) {
    if (!fetch(d, [&](RecompLauncherCModDiagnostic* o) {
          return p->diagnostic_get(p->user, f.package_id, f.id, i, o);
        }))
      continue;
    ImGui::PushID(i);
    // Severity 2 is the one drawn in amber; other values are dim.
    ImGui::PushStyleColor(ImGuiCol_Text, th_color(d.severity == 2 ? th.amber : th.text_dim));
    ImGui::TextWrapped("%s", d.message);
    ImGui::PopStyleColor();
    // The line depends on the related feature. The package is put in front with " / " if it is
    // given, so a finding that names only a package adds no line here.
    if (d.related_feature[0])
      ImGui::TextColored(th_color(th.text_dim), tr("Also involved: %s%s%s"), d.related_package,
                         d.related_package[0] ? " / " : "", d.related_feature);
    ImGui::PopID();
  }
}

bool mod_resource_is_directory(const RecompLauncherCModResource& r) {
  return std::strcmp(r.format, "directory") == 0 || std::strcmp(r.format, "folder") == 0;
}

// Splits at commas and drops empty pieces: "*.bin,,*.cue" gives "*.bin" and "*.cue", and an empty
// text gives an empty list. The terminator is handled like a comma so that the last piece is
// stored before the loop ends. The list must not be null.
std::vector<std::string> mod_resource_patterns(const char* list) {
  std::vector<std::string> out;
  std::string piece;
  for (const char* c = list;; ++c) {
    if (*c == ',' || *c == '\0') {
      if (!piece.empty()) out.push_back(piece);
      piece.clear();
      if (!*c) break;
    } else {
      piece += *c;
    }
  }
  return out;
}

// Returns at once or after opening the dialog, with the result delivered through on_done:
// (nullptr, false) for a cancelled pick, (path, false) when the provider refused the path, (path,
// true) when it was stored. If there is no provider or it can't set paths, on_done is not called
// at all.
void pick_mod_feature_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                               const RecompLauncherCModResource& r, std::function<void(const char*, bool)> on_done) {
  const RecompLauncherCModProvider* p = m ? m->mods : nullptr;
  if (!p || !p->feature_resource_set_path) return;
  // The resource record carries no import request: the provider's import road is taken by the launcher core alone.
  auto cap = std::make_shared<PickCapture>(
      PickCapture{m, p, package_id, feature_id, r.id, r.label, false, std::move(on_done)});
  // Shares the capture through a shared_ptr, so copying the completion into a std::function
  // doesn't copy the strings, and the data lives as long as some copy of it does.
  auto done = [cap](const char* path) {
    if (!path) {
      if (cap->on_done) cap->on_done(nullptr, false);
      return;
    }
    if (cap->import) {
      launcher_model_import_mod_resource(cap->m, cap->package_id.c_str(), cap->feature_id.c_str(),
                                         cap->resource_id.c_str(), path);
      if (cap->on_done) cap->on_done(path, false);
      return;
    }
    // The provider judges the path here, and a refusal puts its error on the status line. on_done
    // runs last, so a message it sets replaces the one from this step.
    const bool stored = cap->p->feature_resource_set_path(cap->p->user, cap->package_id.c_str(),
                                                          cap->feature_id.c_str(), cap->resource_id.c_str(), path);
    if (stored)
      set_status_fmt(cap->m, tr("%s verified. Changes apply on PLAY."), cap->label.c_str());
    else
      mod_note_error(cap->m);
    if (cap->on_done) cap->on_done(path, stored);
  };
  if (mod_resource_is_directory(r))
    ui_pick_folder(m, r.label, std::move(done));
  else
    ui_pick_file(m, r.label, mod_resource_patterns(r.file_patterns), r.file_description[0] ? r.file_description : nullptr,
                 std::move(done));
}

// Asks for missing required files one dialog at a time. Each call opens at most one pick and
// returns, and its completion goes on from the next index. With files 0 and 2 missing, the first
// call picks 0, the completion calls again with first 1, skips the filled 1 and picks 2. As first
// grows each time, the chain ends at n.
void prompt_missing_mod_resources(LauncherModel* m, const char* package_id, const char* feature_id, int first) {
  const RecompLauncherCModProvider* p = m ? m->mods : nullptr;
  if (!p || !p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path) return;
  const int n = p->feature_resource_count(p->user, package_id, feature_id);
  RecompLauncherCModResource r;
  for (int i = std::max(first, 0); i < n; ++i) {
    if (!fetch(r, [&](RecompLauncherCModResource* o) {
          return p->feature_resource_get(p->user, package_id, feature_id, i, o);
        }))
      continue;
    // Optional files and ones that already have a path are not asked for; a stored path is not
    // checked again here.
    if (!r.required || r.path[0]) continue;
    // Copied for the completion, because r and the two id pointers may be gone by the time it
    // runs.
    const std::string pkg = package_id, feat = feature_id, label = r.label;
    pick_mod_feature_resource(m, package_id, feature_id, r, [m, pkg, feat, label, i](const char* path, bool stored) {
      // A stored file leads to the next question and a cancel leaves a reminder. With a path that
      // was refused neither branch runs, so the provider's error stays on the status line and the
      // chain stops.
      if (stored)
        prompt_missing_mod_resources(m, pkg.c_str(), feat.c_str(), i + 1);
      else if (!path)
        set_status_fmt(m, tr("%s not selected. Select it under Files before PLAY."), label.c_str());
    });
    return;
  }
}

void draw_mods(LauncherModel* m, const LauncherTheme& th) {
  if (!m) return;
  const RecompLauncherCModProvider* p = m->mods;
  // The page has something to show with either a provider or a ROM patch on offer. With the patch
  // alone it ends after that block, and everything below may rely on p.
  if (!p && !m->rom_patch_offered) return;
  if (m->rom_patch_offered) {
    draw_rom_patch(m, th);
    if (!p) return;
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
  }
  draw_load_errors(p, th);
  if (feature_set_present(p)) {
    // Any tab value other than 1 counts as Features, so a model that starts with 0 opens there.
    if (ImGui::RadioButton(tr("Features"), m->mod_tab != 1)) m->mod_tab = 0;
    ImGui::SameLine();
    if (ImGui::RadioButton(tr("Installed packages"), m->mod_tab == 1)) m->mod_tab = 1;
    ImGui::Spacing();
  } else {
    // Without a feature set there is no choice of tabs. Writing 1 into the model also replaces a 0
    // left over, which would lead to the features tab, and that draws nothing for such a provider.
    m->mod_tab = 1;
  }
  if (m->mod_tab == 1)
    draw_packages_tab(m, th);
  else
    draw_features_tab(m, th);
}
