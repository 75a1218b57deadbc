// The mod list rules and the text hook of the launcher pages (see launcher_lists.h). UI thread.
#include "launcher_lists.h"

#include <cstring>

namespace {

// The count and the getter are needed together, because the count bounds the index handed to the
// getter.
bool can_walk(const RecompLauncherCModProvider* mods) { return mods && mods->feature_count && mods->feature_get; }

}  // namespace

extern "C" {

int launcher_mod_feature_concealed(const RecompLauncherCModProvider* mods, const RecompLauncherCModFeature* f) {
  return mods && f && f->hidden && mods->hide_hidden_features ? 1 : 0;
}

int launcher_mod_feature_listed(const RecompLauncherCModProvider* mods, const RecompLauncherCModFeature* f) {
  if (!f) return 0;
  if (!f->hidden) return 1;
  return (!mods || !mods->hide_hidden_features) && f->enabled ? 1 : 0;
}

int launcher_mod_package_listed(const RecompLauncherCModProvider* mods, const char* package_id) {
  if (!mods || !package_id || !can_walk(mods) || !mods->hide_hidden_features) return 1;
  bool found = false;
  const int n = mods->feature_count(mods->user);
  for (int i = 0; i < n; ++i) {
    // Starting from a zeroed record keeps the previous feature's fields out of this turn's test.
    RecompLauncherCModFeature f{};
    if (!mods->feature_get(mods->user, i, &f) || std::strcmp(f.package_id, package_id) != 0) continue;
    // One feature that is not hidden settles the answer and ends the walk, so once the loop has
    // run out, found means that the package's fetched features were hidden without exception.
    if (!f.hidden) return 1;
    found = true;
  }
  // A package with no features, or whose records could not be fetched, leaves found false and
  // therefore stays in the list.
  return found ? 0 : 1;
}

int launcher_mod_listed_feature_count(const RecompLauncherCModProvider* mods) {
  if (!can_walk(mods)) return 0;
  int listed = 0;
  const int n = mods->feature_count(mods->user);
  for (int i = 0; i < n; ++i) {
    RecompLauncherCModFeature f{};
    if (mods->feature_get(mods->user, i, &f) && launcher_mod_feature_listed(mods, &f)) ++listed;
  }
  return listed;
}

const char* launcher_i18n_text(const char* text) { return text ? text : ""; }

const char* launcher_i18n_language(void) { return "en"; }

}  // extern "C"
