// Plan commit and plan installation: the disc is checked and measured, media prepared, the selection resolved, and
// the plan verified against the stock disc (overlay ranges) and its derived disc built or reused before it becomes
// the session plan. Main thread, or a launcher worker while nothing else of the mod runtime runs (the progress
// callback is per thread).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "disc/disc_checksum.h"
#include "disc/iso_reader.h"
#include "disc/required_disc.h"
#include "modpkg/mod_validate.h"
#include "mods/mod_derived_disc.h"
#include "mods/mod_launch_timing.h"
#include "mods/mod_plan_apply.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"
#include "platform/plat_file.h"

namespace TovrikV4 {

namespace {

// Borrowed pointer to the launcher's callback, null outside mod_runtime_prepare_for_launcher.
// Being per thread, it must be read on the thread that made that call.
thread_local const ModPrepareProgress* active_prepare_progress = nullptr;

// Digests are compared as text, so the case matters: 0x3F becomes "3f" and would not equal a "3F"
// in the plan.
std::string lower_hex(const uint8_t (&d)[32]) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string lower(std::string s) {
  // tolower is undefined for negative values, which a plain char above 0x7F can be.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// SHA-256 of the stock bytes an overlay covers. Every image is read through the disc reader, so a raw overlay on
// a cooked image, Mode 1 user data and tracks of a second FILE land where the disc reader puts them.
bool stock_range_digest(const std::filesystem::path& image, const ModResolution::Overlay& o, std::string& digest,
                        std::string& error) {
  const bool chd = lower(image.extension().string()) == ".chd";
  PS1::ISOReader reader;
  if (!reader.Open(plat_path_to_utf8(image))) {
    error = (chd ? "cannot open stock CHD range: " : "cannot open stock image range: ") + image.string();
    return false;
  }
  const bool raw = o.target == ModPatchTarget::disc_raw;
  const uint64_t size = raw ? 2352 : 2048;
  std::vector<uint8_t> sector(2352);
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  // The offset counts bytes in sectors of the chosen size, and a range may start and end inside
  // one. Raw example: offset 2350 with 10 bytes takes 2 bytes from sector 0 at 2350, then 8 from
  // sector 1 at 0. The same offset on a cooked target is sector 1, byte 302.
  uint64_t offset = o.offset;
  uint64_t remaining = o.payload.size();
  while (remaining) {
    const uint64_t lba = offset / size, start = offset % size;
    if (lba >= reader.GetSectorCount()) {
      error = chd ? "overlay expected range exceeds stock CHD" : "overlay expected range exceeds stock image";
      return false;
    }
    const bool read = raw ? reader.ReadRawSector(uint32_t(lba), sector.data())
                          : reader.ReadSector(uint32_t(lba), sector.data());
    if (!read) {
      error = chd ? "cannot decode stock CHD overlay range" : "cannot read stock image overlay range";
      return false;
    }
    const uint64_t n = std::min(size - start, remaining);
    psx_sha256_update(&ctx, sector.data() + start, size_t(n));
    offset += n;
    remaining -= n;
  }
  uint8_t d[32];
  psx_sha256_final(&ctx, d);
  digest = lower_hex(d);
  return true;
}

// Compares the stock bytes under each overlay with the digest its package expects; an overlay
// without a digest is passed over. The first failure ends the check, with the reason in
// m.last_error.
bool verify_overlays(RuntimeMods& m, const ModResolution& plan) {
  HostLaunchTimingScope stage(HostLaunchStage::overlay_verify, "overlay_verify", nullptr);
  for (const ModResolution::Overlay& o : plan.overlays) {
    if (o.expected_sha256.empty()) continue;
    std::string digest;
    if (!stock_range_digest(m.source_disc_path, o, digest, m.last_error)) return false;
    if (digest != o.expected_sha256) {
      m.last_error = o.package + "/" + o.feature + ": stock overlay range checksum failed";
      return false;
    }
  }
  stage.succeed();
  return true;
}

// Whether `path`, links followed, lies inside `folder`.
bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  const std::filesystem::path base = std::filesystem::weakly_canonical(folder, ec);
  if (ec) return false;
  // Compares whole path components, so /mods/ab/x is not inside /mods/a although the text begins
  // alike. The final test also refuses the folder itself: something must be left after the common
  // part.
  auto b = base.begin(), r = real.begin();
  for (; b != base.end(); ++b, ++r)
    if (r == real.end() || *b != *r) return false;
  return r != real.end();
}

// Null when the plan holds no such package; derived_disc then refuses the patch.
const ModPackage* plan_package(const ModResolution& plan, const std::string& id) {
  for (const ModPackage* p : plan.packages)
    if (p->id == id) return p;
  return nullptr;
}

// A non-empty TOVRIK_XDELTA3 wins without a look at the file. Otherwise a root of /g/mods gives
// /g/xdelta3, then the system's copy. When neither exists the first path comes back, so that the
// caller's message names the place to put it.
std::filesystem::path decoder_path(const std::filesystem::path& mods_root) {
  const char* env = std::getenv("TOVRIK_XDELTA3");
  if (env && *env) return plat_path_from_utf8(env);
  const std::filesystem::path beside = mods_root.parent_path() / "xdelta3";
  std::error_code ec;
  if (std::filesystem::is_regular_file(beside, ec)) return beside;
  if (std::filesystem::is_regular_file("/usr/bin/xdelta3", ec)) return "/usr/bin/xdelta3";
  return beside;
}

// Leaves out empty when the plan derives no disc. Otherwise the patch is checked first, even when
// the result is cached, and a new disc is built under a temporary name and gets its final one
// after size and digest match.
bool derived_disc(RuntimeMods& m, const ModResolution& plan, std::filesystem::path& out) {
  HostLaunchTimingScope stage(HostLaunchStage::derived_disc, "derived_disc", nullptr);
  out.clear();
  if (plan.derived_discs.empty()) {
    stage.succeed();
    return true;
  }
  const ModResolution::DerivedDisc& d = plan.derived_discs.front();
  // The manifest reader checked the name; a link inside the package could still lead anywhere.
  const ModPackage* owner = plan_package(plan, d.package);
  if (!owner || !inside(d.patch, owner->folder)) {
    m.last_error = d.package + ": derived-disc patch path leaves its package";
    return false;
  }
  std::string digest;
  if (!disc_content_sha256(d.patch, digest, nullptr) || digest != d.patch_sha256) {
    m.last_error = d.package + ": derived-disc patch checksum failed";
    return false;
  }
  const std::filesystem::path cache = m.manager.root / "cache";
  // The plan's fingerprint is the key, so another plan looks for another file.
  const std::filesystem::path cached = cache / (plan.fingerprint + ".bin");
  std::error_code ec;
  if (valid_cached_disc(cached, d.output_size)) {
    out = cached;
    stage.succeed();
    return true;
  }
  std::filesystem::create_directories(cache, ec);
  if (ec) {
    m.last_error = "cannot create derived-disc cache: " + ec.message();
    return false;
  }
  const std::filesystem::path decoder = decoder_path(m.manager.root);
  if (!std::filesystem::is_regular_file(decoder, ec)) {
    m.last_error = "this mod needs the trusted xdelta3 decoder, but it is missing: " + decoder.string();
    return false;
  }
  const std::filesystem::path source = raw_image_path(m.source_disc_path, &m.last_error);
  if (source.empty()) return false;
  // The process id keeps two programs that build the same plan from writing into one file. It lies
  // in the cache folder itself so that the rename stays within one file system.
  const std::filesystem::path tmp = cache / (plan.fingerprint + ".tmp." + std::to_string(::getpid()));
  std::filesystem::remove(tmp, ec);
  std::printf("tovrik: building derived disc for %s...\n", d.package.c_str());
  std::fflush(stdout);
  XdeltaDecodeLimits limits;
  limits.output_size = d.output_size;
  limits.oversize_message = d.package + ": derived disc has the wrong output size";
  // Gives the decoder run a way to ask whether the user has canceled.
  limits.keep_going = [] { return preparation_continues(-1.0f, "Checking selected content", nullptr); };
  if (!run_xdelta_decode(decoder, source, d.patch, tmp, &m.last_error, limits)) {
    std::filesystem::remove(tmp, ec);
    return false;
  }
  if (!valid_cached_disc(tmp, d.output_size)) {
    std::filesystem::remove(tmp, ec);
    m.last_error = d.package + ": derived disc has the wrong output size";
    return false;
  }
  if (!disc_content_sha256(tmp, digest, nullptr) || digest != d.output_sha256) {
    std::filesystem::remove(tmp, ec);
    m.last_error = d.package + ": derived disc checksum failed";
    return false;
  }
  std::filesystem::rename(tmp, cached, ec);
  // Whatever occupies the cached name may have blocked the rename, so it is removed and the rename
  // tried once more.
  if (ec) {
    std::filesystem::remove(cached, ec);
    std::filesystem::rename(tmp, cached, ec);
    if (ec) {
      // A separate code, because removing the temporary file would overwrite the rename error that
      // the message below reports.
      std::error_code ignored;
      std::filesystem::remove(tmp, ignored);
      m.last_error = "cannot publish derived-disc cache: " + ec.message();
      return false;
    }
  }
  std::printf("tovrik: cached derived disc %s\n", cached.string().c_str());
  std::fflush(stdout);
  out = cached;
  stage.succeed();
  return true;
}

// Nothing to save: no selection file and nothing chosen, so reading the folder back gives the same empty choices.
// Programs started side by side from one folder (a mods root without packages) then never race on the file.
bool selection_unchanged_and_empty(const ModPackageManager& manager) {
  // symlink_status does not follow links, so a dangling state.toml link counts as present. A
  // lookup that fails for another reason is not not_found either, and the state is then saved.
  std::error_code ec;
  return manager.selections.empty() && manager.quick_mods.empty() && manager.sources.empty() &&
         std::filesystem::symlink_status(manager.root / "state.toml", ec).type() == std::filesystem::file_type::not_found;
}

}  // namespace

// True when no callback is set. A refusal fills error if one was given; callers must then stop and
// return false.
bool preparation_continues(float progress, const char* message, std::string* error) {
  if (!active_prepare_progress || !*active_prepare_progress) return true;
  if ((*active_prepare_progress)(progress, message)) return true;
  if (error) *error = "Preparation canceled.";
  return false;
}

// Uses the game's cache root when known, else XDG_CACHE_HOME, HOME/.cache or the temporary folder,
// in that order; an empty variable counts as unset. With HOME=/home/u alone the result is
// /home/u/.cache/tovrik/imports.
std::filesystem::path mod_imports_folder() {
  const std::filesystem::path cache = mod_runtime_game_cache_root();
  if (!cache.empty()) return cache / "imports";
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  if (xdg && *xdg)
    base = plat_path_from_utf8(xdg);
  else if (home && *home)
    base = plat_path_from_utf8(home) / ".cache";
  else
    base = std::filesystem::temp_directory_path();
  const std::filesystem::path folder = base / "tovrik" / "imports";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // For the owner alone, since the temporary folder is shared with other users.
  if (!ec) ::chmod(folder.c_str(), 0700);
  return folder;
}

// Measures the image when its path is new or no digest is held, and stores path and digest
// together after success, so a failed read leaves the earlier pair. Without an initialized runtime
// there is nothing to do and the answer is true.
bool prepare_resources(const std::filesystem::path& disc_image, std::string* error, bool check_disc) {
  RuntimeMods& m = runtime_mods();
  HostLaunchTimingScope stage(HostLaunchStage::prepare_resources, "prepare_resources", nullptr);
  if (!m.initialized) {
    stage.succeed();
    return true;
  }
  if (check_disc && !disc_image.empty() && (disc_image != m.source_disc_path || m.source_disc_sha256.empty())) {
    std::string digest;
    if (!measured_disc_digest(disc_image, digest, &m.last_error)) {
      if (error) *error = m.last_error;
      return false;
    }
    m.source_disc_path = disc_image;
    m.source_disc_sha256 = digest;
  }
  const ModPrepareProgress progress = active_prepare_progress ? *active_prepare_progress : ModPrepareProgress{};
  if (!m.manager.prepare_resources(m.game_id, disc_image, mod_imports_folder(), &m.last_error, false, progress)) {
    if (error) *error = m.last_error;
    return false;
  }
  stage.succeed();
  return true;
}

bool mod_runtime_prepare_resources(const std::filesystem::path& disc_image, std::string* error) {
  return prepare_resources(disc_image, error, true);
}

bool mod_runtime_try_prepare_cached(const std::filesystem::path&) { return false; }

bool mod_runtime_commit(const std::filesystem::path& disc_image, std::string* error, bool local) {
  RuntimeMods& m = runtime_mods();
  HostLaunchTimingScope stage(HostLaunchStage::commit, "commit", nullptr);
  // Stands before the test for an initialized runtime, so a session without mods has its disc
  // checked too.
  if (!required_disc_content_matches(disc_image, required_disc_sha256(), error, required_disc_fps())) return false;
  m.netplay_view_plan = false;
  if (!m.initialized) {
    stage.succeed();
    return true;
  }
  if (!preparation_continues(-1.0f, "Checking selected content", error)) return false;
  if (!local || m.source_disc_path != disc_image) {
    // A local commit takes the digest start-up made of the same unchanged file; a netplay commit reads the disc.
    std::string digest;
    // A failure is not reported here: the empty digest makes prepare_resources measure again, and
    // that call supplies the message.
    if (!measured_disc_digest(disc_image, digest, nullptr, local)) digest.clear();
    m.source_disc_path = disc_image;
    m.source_disc_sha256 = digest;
  }
  if (!prepare_resources(disc_image, error, true)) return false;
  ModResolution plan;
  {
    HostLaunchTimingScope resolving(HostLaunchStage::resolve, "resolve", nullptr);
    plan = m.manager.resolve(m.game_id, m.startup_disc_sha256, m.source_disc_sha256, false);
    if (plan.ok) resolving.succeed();
  }
  // A plan that failed to resolve goes in as well; install_plan turns its errors into the message.
  const bool installed = install_plan(std::move(plan), local, !local, error);
  if (installed) stage.succeed();
  return installed;
}

bool mod_runtime_prepare_for_launcher(const std::filesystem::path& disc_image, std::string* error,
                                      const ModPrepareProgress& progress) {
  // previous is read when restore is constructed, so that line must stay ahead of the assignment
  // below. The destructor puts it back on every way out, which keeps the pointer from outliving
  // the caller's callback.
  struct Restore {
    const ModPrepareProgress* previous = active_prepare_progress;
    ~Restore() { active_prepare_progress = previous; }
  } restore;
  active_prepare_progress = &progress;
  return mod_runtime_commit(disc_image, error, true);
}

// Runs every check that can fail before it touches m.plan, so after a failure the earlier plan is
// still in place. last_plan is the exception: it takes the new plan even when that is refused.
bool install_plan(ModResolution plan, bool local, bool netplay_checks, std::string* error) {
  RuntimeMods& m = runtime_mods();
  auto fail = [&] {
    if (error) *error = m.last_error;
    return false;
  };
  m.last_plan = plan;
  for (const ModResolution::ImplicitFeature& f : plan.implicit_features)
    std::printf("tovrik: mod feature %s/%s activated implicitly (required by %s/%s)\n", f.package.c_str(),
                f.feature.c_str(), f.required_by_package.c_str(), f.required_by_feature.c_str());
  std::fflush(stdout);
  if (!plan.ok) {
    m.last_error.clear();
    for (size_t i = 0; i < plan.errors.size(); ++i) m.last_error += (i ? "\n" : "") + plan.errors[i];
    return fail();
  }
  for (const ModResolution::Plugin& p : plan.plugins)
    if (p.id == "psx.hd-textures" && m.manager.selected_package(p.package) &&
        !texture_install_check(*m.manager.selected_package(p.package), p.feature, &m.last_error, true))
      return fail();
  if (netplay_checks && (!netplay_resources_verified(plan, &m.last_error) || !mod_runtime_verify_session_plan_fp(&m.last_error)))
    return fail();
  // Before the derived disc, so a plan that does not fit the stock disc fails without the long
  // build.
  if (!verify_overlays(m, plan)) return fail();
  std::filesystem::path derived;
  if (!derived_disc(m, plan, derived)) return fail();
  if (!preparation_continues(1.0f, "Content ready", &m.last_error)) return fail();
  // Saved after all checks, so a refused or canceled commit does not write the selection file; a
  // failed save refuses the plan in turn.
  if (local) {
    HostLaunchTimingScope saving(HostLaunchStage::save_state, "save_state", nullptr);
    if (!selection_unchanged_and_empty(m.manager) && !m.manager.save_state(&m.last_error)) return fail();
    saving.succeed();
  }
  // Activation hands out pointers to entries of m.plan.plugins (pcm_hooks keeps such pointers),
  // and the assignment below replaces those entries. The old session's provider and data are
  // therefore dropped first.
  g_disc_request_provider = nullptr;
  g_disc_request_owner = nullptr;
  clear_plugin_session_data(m);
  m.plan = std::move(plan);
  m.plan_verified = true;
  reset_live_option_overrides();
  {
    HostLaunchTimingScope indexing(HostLaunchStage::build_disc_index, "build_disc_index", nullptr);
    // Takes no argument, so the new plan must already be in m.plan.
    build_disc_index();
    indexing.succeed();
  }
  m.derived_disc_path = derived;
  mod_boot_reset();
  m.last_error.clear();
  return true;
}

}  // namespace TovrikV4
