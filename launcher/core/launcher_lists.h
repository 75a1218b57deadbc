/* What the mod and lobby pages list, and the hook every launcher text passes through. A feature marked hidden shows
 * only while it is enabled, unless the provider hides hidden features altogether; a package shows unless every one
 * of its features is hidden from the lists. The text hook performs no lookup: the launcher's texts are English as
 * written, and a translation table can be attached here without touching the pages. UI thread. */
#ifndef TOVRIK_LAUNCHER_LISTS_H
#define TOVRIK_LAUNCHER_LISTS_H

#include "recomp_launcher_mod_provider.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when both exist, the feature is hidden and the provider hides hidden features (switch-all-off skips it). */
int launcher_mod_feature_concealed(const RecompLauncherCModProvider* mods, const RecompLauncherCModFeature* f);
/* 1 when the feature shows in lists: not hidden, or hidden and enabled while the provider (which may be null) does
 * not hide hidden features. 0 for a null record. */
int launcher_mod_feature_listed(const RecompLauncherCModProvider* mods, const RecompLauncherCModFeature* f);
/* 1 when the package shows in lists: always without a provider, an id, its two feature entries, or with a provider
 * that does not hide hidden features; else unless it has features and all of them are hidden. */
int launcher_mod_package_listed(const RecompLauncherCModProvider* mods, const char* package_id);
/* The number of features that can be fetched and are listed; 0 without a provider or its feature entries. */
int launcher_mod_listed_feature_count(const RecompLauncherCModProvider* mods);

/* The text to show for `text`: the text itself, "" for null. */
const char* launcher_i18n_text(const char* text);
/* The language of the launcher's texts: "en". */
const char* launcher_i18n_language(void);

#ifdef __cplusplus
}
#endif

#endif
