/* What the disc layers need of their neighbours: the mod runtime (appended extents, replaced CD audio, sector
 * patches, the substituted disc), the diagnostics' profiling spans, and the
 * host front end's services (the executable's folder, the window state, notices, the on-screen display and the
 * regional hand-off). Those subsystems define these names; until they are linked in, weak defaults in
 * disc_neighbours.cpp say what is true without them. The C part runs on the guest thread; the host services on
 * the main thread (the launcher's job thread reads only the executable's folder). */
#ifndef TOVRIK_DISC_NEIGHBOURS_H
#define TOVRIK_DISC_NEIGHBOURS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Mod runtime. */
int32_t mod_runtime_cdda_track_count(void);
uint32_t mod_runtime_cdda_track_start(int32_t track);
uint32_t mod_runtime_disc_extent_start(void);
uint32_t mod_runtime_disc_sector_count(uint32_t base);
int mod_runtime_patch_disc_sector(int32_t lba, int raw, uint8_t* sector, int32_t length);
int32_t mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* buf, uint32_t length, int32_t* redirect);
int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* buf, uint32_t length);

/* Diagnostics: host microseconds at the start of a span, and the span's record (kind 16 = disc read). */
uint64_t host_span_begin(void);
void host_span_end(int32_t kind, uint64_t begin, int32_t argument);

/* Host front end: a one-line on-screen notification of `text` (cut to 63 characters) for `ms` milliseconds
 * (2000 when 0 or less); null or empty text is ignored. Without a host front end nothing is shown. */
void host_osd_push(const char* text, int ms);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <filesystem>
#include <string>

/* ---- Host front end services (C++). The host front end defines them strongly in runtime/host; the defaults
 * behave as it does, less what needs a window. */

/* The program runs without a window, or with a hidden one: no dialog or message box may be shown then. */
extern bool g_headless;
extern bool g_hidden_window;

/* The folder of the running executable: from the process itself (plat_exe_dir); else the folder of the file the
 * APPIMAGE environment variable names (made absolute); else the folder of `argv0` made absolute (a null or empty
 * argv0 skips this); else ".". A step whose absolute conversion fails is skipped. */
std::filesystem::path exe_dir_from_argv(const char* argv0);

/* An empty `path` stays empty; an absolute one is kept; a relative one is joined to exe_dir_from_argv(argv0). */
std::filesystem::path anchor_on_exe_dir(const char* argv0, const std::filesystem::path& path);

/* The icon of a notice's message box. */
enum class HostNoticeIcon { warning, information };

/* A notice to the player outside the launcher: "%s: %s\n" (title, text) on standard error and, unless g_headless
 * or g_hidden_window is set, a modal message box with that title, text and icon that waits for the player (the
 * host front end's; the default prints only). Main thread. */
void host_notice(HostNoticeIcon icon, const std::string& title, const std::string& text);

namespace TovrikV4 {
/* Mod runtime: the disc image the run really mounts when the committed mod plan substitutes one (a cached derived
 * disc), else an empty path. Without a mod runtime no plan is committed: empty. */
std::filesystem::path mod_runtime_effective_disc_path();

namespace regional {
/* Host front end, regional hand-off: 0 when no regional catalog is loaded or the image at `disc_path` (UTF-8)
 * belongs to this executable's own profile; 1 when another profile's executable claims it (it becomes the pending
 * hand-off); -1 when the catalog identifies no profile for it or an error was reported as "regional selection: %s".
 * Without the regional hand-off there is no catalog: 0. */
int picked(const std::string& disc_path);
}  // namespace regional
}  // namespace TovrikV4
#endif

#endif
