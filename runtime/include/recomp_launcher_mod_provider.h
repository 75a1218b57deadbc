/* The launcher's view of the mod catalogue and its actions: one table of function pointers the mod runtime hands
 * out (TovrikV4::mod_runtime_launcher_provider) and the fixed-size records its getters fill. The launcher owns the
 * records; a getter zeroes a record before filling it, cuts every text to the field's size - 1 bytes, and leaves the
 * record untouched when it answers 0. Booleans are u32 0 or 1; ids, versions, paths and values are NUL-terminated
 * UTF-8. Layouts are fixed (checked below) so a launcher built apart reads them alike.
 *
 * Threads: the listing and change entries run on the launcher's UI thread; `commit` and `commit_netplay` run on its
 * mod-commit thread while no other entry runs (the launcher guarantees it: during a commit it shows only its
 * preparation dialog). The runtime takes no lock. */
#ifndef TOVRIK_RECOMP_LAUNCHER_MOD_PROVIDER_H
#define TOVRIK_RECOMP_LAUNCHER_MOD_PROVIDER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RecompLauncherCModAuthorLink {
    char label[64];
    char url[256];
} RecompLauncherCModAuthorLink;

typedef struct RecompLauncherCModPackage {
    char id[96];
    char version[32];  /* the selected version */
    char name[128];
    char author[96];
    RecompLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char license[64];
    char source_name[128];
    char source_url[256];
    char notice[256];  /* optional; the mod runtime leaves it empty */
    uint32_t has_enabled_feature;
    int32_t option_count;  /* every [[option]] of the package */
    uint32_t removable;    /* installed (not bundled) and not in use */
    uint32_t has_notice;   /* optional; the mod runtime leaves it 0 */
} RecompLauncherCModPackage;

typedef struct RecompLauncherCModFeature {
    char id[96];
    char package_id[96];
    char version[32];
    char package_name[128];
    char name[128];
    char author[96];  /* the package's when the feature names none */
    RecompLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char source_name[128];
    char source_url[256];
    char group[96];
    char diagnostic[256];  /* the first diagnostic of the preview plan about this feature */
    uint32_t enabled;
    int32_t option_count;
    uint32_t has_diagnostic;
    uint32_t reserved;
    uint32_t hidden;
    uint32_t channel;  /* 0 stable, 1 experimental, 2 developer */
    uint32_t quick;
    uint32_t vsync_forced_off;
} RecompLauncherCModFeature;

typedef struct RecompLauncherCModOption {
    char id[96];
    char label[128];
    char description[512];
    char group[96];
    char value[128];
    char default_value[128];
    uint32_t kind;  /* 0 boolean, 1 choice, 2 integer, 3 decimal */
    uint32_t reserved;
    int64_t min, max, step;
    int32_t choice_count;
    uint32_t disabled;
} RecompLauncherCModOption;

typedef struct RecompLauncherCModChoice {
    char value[128];
    char label[128];
} RecompLauncherCModChoice;

typedef struct RecompLauncherCModVersion {
    char version[32];
    uint32_t current;
    uint32_t removable;
} RecompLauncherCModVersion;

typedef struct RecompLauncherCModDiagnostic {
    uint32_t severity;  /* always 2 */
    char title[192];
    char message[512];
    char related_package[96];
    char related_feature[96];
} RecompLauncherCModDiagnostic;

typedef struct RecompLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];
    char status[256];
    char file_patterns[128];
    char file_description[128];
    uint32_t required;
    uint32_t ready;
    char format[64];
    uint32_t reserved;
} RecompLauncherCModResource;

/* Progress of a commit: a fraction (-1 unknown) and a message; 0 cancels. */
typedef int (*RecompLauncherCModProgress)(void* context, float progress, const char* message);
/* The commit that reports progress and stops when the sink answers 0. */
typedef int (*RecompLauncherCModProgressCommitFn)(void* user, const char* disc_image_path,
                                                  RecompLauncherCModProgress progress, void* context);

/* Every entry takes `user` first and ignores it; 1 success, 0 failure (the `error` entry then has the text). */
typedef struct RecompLauncherCModProvider {
    void* user;
    int (*package_count)(void* user);
    int (*package_get)(void* user, int index, RecompLauncherCModPackage* out);
    int (*option_get)(void* user, const char* package_id, int index, RecompLauncherCModOption* out);
    int (*choice_get)(void* user, const char* package_id, const char* option_id, int index,
                      RecompLauncherCModChoice* out);
    int (*version_count)(void* user, const char* package_id);
    int (*version_get)(void* user, const char* package_id, int index, RecompLauncherCModVersion* out);
    int (*install)(void* user, const char* archive_path);
    int (*remove)(void* user, const char* package_id, const char* version);
    int (*enable)(void* user, const char* package_id, int enabled);
    int (*select)(void* user, const char* package_id, const char* version);
    int (*set_option)(void* user, const char* package_id, const char* option_id, const char* value);
    int (*commit)(void* user, const char* disc_image_path);
    const char* (*error)(void* user);
    int (*feature_count)(void* user);
    int (*feature_get)(void* user, int index, RecompLauncherCModFeature* out);
    int (*feature_option_get)(void* user, const char* package_id, const char* feature_id, int index,
                              RecompLauncherCModOption* out);
    int (*feature_choice_get)(void* user, const char* package_id, const char* feature_id, const char* option_id,
                              int index, RecompLauncherCModChoice* out);
    int (*feature_enable)(void* user, const char* package_id, const char* feature_id, int enabled);
    int (*feature_set_option)(void* user, const char* package_id, const char* feature_id, const char* option_id,
                              const char* value);
    int (*diagnostic_count)(void* user, const char* package_id, const char* feature_id);
    int (*diagnostic_get)(void* user, const char* package_id, const char* feature_id, int index,
                          RecompLauncherCModDiagnostic* out);
    /* Optional: another archive extension (".psxmod" when null) and its file-type text; the runtime leaves both
     * null. */
    const char* package_extension;
    const char* package_file_description;
    int (*commit_netplay)(void* user, const char* disc_image_path);
    int (*feature_resource_count)(void* user, const char* package_id, const char* feature_id);
    int (*feature_resource_get)(void* user, const char* package_id, const char* feature_id, int index,
                                RecompLauncherCModResource* out);
    int (*feature_resource_set_path)(void* user, const char* package_id, const char* feature_id,
                                     const char* resource_id, const char* path);
    /* Optional: packages that failed to load, as diagnostic records; the runtime leaves both null. */
    int (*load_error_count)(void* user);
    int (*load_error_get)(void* user, int index, RecompLauncherCModDiagnostic* out);
    uint32_t hide_hidden_features;  /* leave features marked hidden out of the lists */
    uint32_t prepare_supported;
    /* Optional entries of a provider that prepares in the background; the runtime leaves them null.
     * prepare_check: 0 the disc needs preparing, 1 it is prepared, anything else failed (the reason for `error`).
     * prepare_revision: any value that changes whenever the selection or a prepared input changes. */
    int (*prepare_check)(void* user, const char* disc_image_path);
    uintptr_t (*prepare_revision)(void* user);
    int (*feature_set_quick)(void* user, const char* package_id, const char* feature_id, int visible);
    RecompLauncherCModProgressCommitFn commit_with_progress;
    int (*import_resource)(void* user, const char* package_id, const char* feature_id, const char* resource_id,
                           const char* path);
} RecompLauncherCModProvider;

#ifdef __cplusplus
#define TOVRIK_LAUNCHER_ASSERT(c, m) static_assert(c, m)
#else
#define TOVRIK_LAUNCHER_ASSERT(c, m) _Static_assert(c, m)
#endif
TOVRIK_LAUNCHER_ASSERT(sizeof(RecompLauncherCModAuthorLink) == 320, "author link layout");
TOVRIK_LAUNCHER_ASSERT(offsetof(RecompLauncherCModPackage, author_links) == 352 &&
                           offsetof(RecompLauncherCModPackage, author_link_count) == 2912 &&
                           offsetof(RecompLauncherCModPackage, description) == 2916 &&
                           offsetof(RecompLauncherCModPackage, notice) == 3876 &&
                           offsetof(RecompLauncherCModPackage, has_enabled_feature) == 4132 &&
                           offsetof(RecompLauncherCModPackage, removable) == 4140 &&
                           offsetof(RecompLauncherCModPackage, has_notice) == 4144 &&
                           sizeof(RecompLauncherCModPackage) == 4148,
                       "package record layout");
TOVRIK_LAUNCHER_ASSERT(offsetof(RecompLauncherCModFeature, author_links) == 576 &&
                           offsetof(RecompLauncherCModFeature, author_link_count) == 3136 &&
                           offsetof(RecompLauncherCModFeature, group) == 4036 &&
                           offsetof(RecompLauncherCModFeature, diagnostic) == 4132 &&
                           offsetof(RecompLauncherCModFeature, enabled) == 4388 &&
                           offsetof(RecompLauncherCModFeature, hidden) == 4404 &&
                           offsetof(RecompLauncherCModFeature, vsync_forced_off) == 4416 &&
                           sizeof(RecompLauncherCModFeature) == 4420,
                       "feature record layout");
TOVRIK_LAUNCHER_ASSERT(offsetof(RecompLauncherCModOption, kind) == 1088 &&
                           offsetof(RecompLauncherCModOption, min) == 1096 &&
                           offsetof(RecompLauncherCModOption, choice_count) == 1120 &&
                           sizeof(RecompLauncherCModOption) == 1128,
                       "option record layout");
TOVRIK_LAUNCHER_ASSERT(sizeof(RecompLauncherCModChoice) == 256, "choice record layout");
TOVRIK_LAUNCHER_ASSERT(offsetof(RecompLauncherCModVersion, current) == 32 && sizeof(RecompLauncherCModVersion) == 40,
                       "version record layout");
TOVRIK_LAUNCHER_ASSERT(offsetof(RecompLauncherCModDiagnostic, title) == 4 &&
                           offsetof(RecompLauncherCModDiagnostic, related_feature) == 804 &&
                           sizeof(RecompLauncherCModDiagnostic) == 900,
                       "diagnostic record layout");
TOVRIK_LAUNCHER_ASSERT(offsetof(RecompLauncherCModResource, status) == 1760 &&
                           offsetof(RecompLauncherCModResource, required) == 2272 &&
                           offsetof(RecompLauncherCModResource, format) == 2280 &&
                           sizeof(RecompLauncherCModResource) == 2348,
                       "resource record layout");
TOVRIK_LAUNCHER_ASSERT(sizeof(void*) != 8 || (offsetof(RecompLauncherCModProvider, error) == 13 * 8 &&
                                              offsetof(RecompLauncherCModProvider, package_extension) == 22 * 8 &&
                                              offsetof(RecompLauncherCModProvider, package_file_description) ==
                                                  23 * 8 &&
                                              offsetof(RecompLauncherCModProvider, commit_netplay) == 24 * 8 &&
                                              offsetof(RecompLauncherCModProvider, load_error_count) == 28 * 8 &&
                                              offsetof(RecompLauncherCModProvider, load_error_get) == 29 * 8 &&
                                              offsetof(RecompLauncherCModProvider, hide_hidden_features) == 30 * 8 &&
                                              offsetof(RecompLauncherCModProvider, prepare_supported) == 30 * 8 + 4 &&
                                              offsetof(RecompLauncherCModProvider, feature_set_quick) == 33 * 8 &&
                                              sizeof(RecompLauncherCModProvider) == 36 * 8),
                       "provider table slots");
#undef TOVRIK_LAUNCHER_ASSERT

#ifdef __cplusplus
}
#endif

#endif /* TOVRIK_RECOMP_LAUNCHER_MOD_PROVIDER_H */
