// BIOS verdicts for the launcher, BIOS module preparation, and the launch-time BIOS choice with its notices and
// first-run dialog. Main thread; ae_bios_prepare on the launcher's job thread.
//
// Contents: identification of a file (bios_backend_for_file, bios_accepted_images) - the launcher verdict -
// preparation - validation at launch - the launch choice.
#include "disc/launch/bios_choice.h"

#include "core/modules/bios_module.h"
#include "disc/disc_checksum.h"
#include "disc/disc_file.h"
#include "disc/launch/bios_path.h"
#include "disc/launch/cached_path.h"
#include "disc/launch/launch_hook_calls.h"
#include "platform/plat_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

// Read by ae_bios_verify and ae_bios_prepare through argv0_text. The launch functions take their
// own argv0 instead, so both must name the same program for the launcher and the launch to look in
// the same folder.
const char* g_lnch_argv0 = nullptr;
// Used twice in the verdict: it keeps ae_bios_verify from turning every chosen file away on a
// bundled-only build, and it picks the closing message for an image no backend serves.
bool g_lnch_can_regen = false;
bool s_openbios_allowed = true;
std::string s_picker_game_name = "Tovrik";

const char s_bundled_bios_rel[] = "bios/openbios.bin";
// The launcher verdict and the preparation work out the folder for themselves, because they can
// run before resolve_bios_for_runtime has stored it here.
std::string s_bios_exe_dir;

namespace {

constexpr size_t kModuleMessageBytes = 256;
constexpr size_t kCrcPieceBytes = size_t(1) << 20;

const char* argv0_text() { return g_lnch_argv0 ? g_lnch_argv0 : ""; }

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text past 1023 characters is cut. bios_accepted_images formats one entry at a time, so the limit
// applies to an entry and not to the whole list.
std::string format(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Cuts the text to cap - 1 bytes and always terminates it. A null or zero-sized destination is a
// no-op, which lets ae_bios_prepare pass its optional err straight through.
void copy_text(char* dst, size_t cap, const std::string& text) {
  if (!dst || cap == 0) return;
  const size_t n = text.size() < cap - 1 ? text.size() : cap - 1;
  std::memcpy(dst, text.data(), n);
  dst[n] = '\0';
}

// The error_code form of exists does not throw for a file system error; such a path simply counts
// as absent.
bool path_exists(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::exists(p, ec);
}

bool modules_buildable_in(const std::string& folder) {
  return !folder.empty() && psx_bios_module_supported(folder.c_str()) != 0;
}

// "%s: %s" on standard error and, with a window, the host's message box.
void notice(HostNoticeIcon icon, const std::string& title, const std::string& text) { host_notice(icon, title, text); }

}  // namespace

const char* psx_expected_bios_label() {
  static const char* const label = ".BIN";
  return label;
}

const char* psx_pinned_bios_name() {
  const PsxBiosBackend* b = psx_bios_bundled();
  return b && b->image && b->image->name ? b->image->name : "";
}

// ---- Identification of a file ----------------------------------------------------------------------------------

const PsxBiosBackend* bios_backend_for_file(const fs::path& path, uint32_t* crc32_out, uint64_t* size_out) {
  DiscFile f;
  if (!f.open(path)) return nullptr;
  const long long size = f.size();
  if (size < 0) return nullptr;
  // Stored before the empty-file and read checks, so a caller can still report the size when no
  // CRC-32 follows.
  if (size_out) *size_out = uint64_t(size);
  if (size == 0) return nullptr;
  std::unique_ptr<uint8_t[]> buf(new uint8_t[kCrcPieceBytes]);
  // The register starts at all ones, is carried unfinished from piece to piece and is inverted
  // once after the last one. Inverting per piece would give a different CRC for files over 1 MiB.
  uint32_t reg = 0xFFFFFFFFu;
  uint64_t done = 0;
  // Advances by what was really read, so short reads are fine. A 524288-byte image fits in one
  // piece; a 2.5 MiB file needs at least three.
  while (done < uint64_t(size)) {
    const long long n = f.read_at(done, buf.get(), kCrcPieceBytes);
    if (n <= 0) return nullptr;  // a read error, or the file shrank under us
    reg = crc32_update(reg, buf.get(), size_t(n));
    done += uint64_t(n);
  }
  const uint32_t crc = ~reg;
  if (crc32_out) *crc32_out = crc;
  for (int i = 0; i < psx_bios_registry_seeded_count(); ++i) {
    const PsxBiosBackend* b = psx_bios_registry[i];
    // Size and CRC-32 must both agree, and the first match in registry order wins.
    if (b && b->image && uint64_t(b->image->rom_size) == uint64_t(size) && b->image->crc32 == crc) return b;
  }
  return nullptr;
}

std::string bios_accepted_images() {
  std::string out;
  auto add = [&](const std::string& entry) { out += (out.empty() ? "" : ", ") + entry; };
  for (int i = 0; i < psx_bios_registry_seeded_count(); ++i) {
    const PsxBiosBackend* b = psx_bios_registry[i];
    // The built-in image is left out because this list tells the player which files of their own
    // they may pick.
    if (!b || !b->image || b->image->builtin) continue;
    add(format("%s (%u KB)", b->image->name ? b->image->name : "", b->image->rom_size / 1024));
  }
  // Depends on s_bios_exe_dir: while that is empty, modules_buildable_in is false and the known
  // retail images are not listed.
  if (modules_buildable_in(s_bios_exe_dir)) {
    for (size_t i = 0; i < PSX_KNOWN_BIOS_IMAGE_COUNT; ++i) {
      const PsxKnownBiosImage& k = psx_known_bios_images[i];
      // A substring search over the text built so far, so a label already present in a registered
      // backend's name, or added earlier in this loop, is not listed again.
      if (out.find(k.label) != std::string::npos) continue;
      add(format("%s (%u KB, built on first use)", k.label, k.size / 1024));
    }
  }
  return out.empty() ? "(this build ships its own BIOS)" : out;
}

// ---- The launcher verdict --------------------------------------------------------------------------------------

namespace {

// Steps 4 to 8 of the verdict on a non-empty path; may throw (the caller turns that into a verdict).
void verify_file(const char* path, bool supported, const std::string& exe_dir, RecompLauncherCBiosVerify* out) {
  fs::path file = resolve_bios_path(path, argv0_text());
  // An unresolved path is tried as typed, so the open below decides whether the file is reported
  // as not found.
  if (file.empty()) file = plat_path_from_utf8(path);
  DiscFile f;
  if (!f.open(file)) {
    copy_text(out->message, sizeof out->message, "BIOS file not found.");
    return;
  }
  const long long size = f.size();
  // Checked before anything is read: the buffer below has exactly this size, and a disc image
  // picked by mistake is refused at once.
  if (size != kBiosImageBytes) {
    copy_text(out->message, sizeof out->message,
              format("BIOS must be exactly %lld bytes (got %lld). Use %s.", kBiosImageBytes, size,
                     psx_expected_bios_label()));
    return;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(kBiosImageBytes));
  if (f.read_at(0, bytes.data(), bytes.size()) != kBiosImageBytes) {
    copy_text(out->message, sizeof out->message, "Failed to read BIOS file.");
    return;
  }
  const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
  // Set as soon as a full-sized image has been read, along with a general CRC message. The
  // branches below may replace the message, and the one for known retail images clears this flag
  // again.
  out->identified = 1;
  copy_text(out->message, sizeof out->message,
            format("CRC32 %08X (this build pins %s, whose identity is not recorded here).", crc,
                   psx_pinned_bios_name()));
  // With no backend registered there is nothing to compare against, so any readable image of the
  // right size is usable. Otherwise the file is read a second time and matched against the
  // registry.
  if (psx_bios_registry_seeded_count() == 0 || bios_backend_for_file(file)) {
    out->usable = 1;
    return;
  }
  out->usable = 0;
  // Without module support the lookup is skipped, so even a known retail image falls through to
  // the two closing messages.
  const char* model = supported ? psx_bios_module_known_id(crc, uint32_t(kBiosImageBytes)) : nullptr;
  if (model) {
    out->identified = 0;
    // The verdict only asks whether a built module exists and starts no build itself. An uncached
    // image therefore stays unusable with needs_prepare set until ae_bios_prepare has run.
    if (psx_bios_module_is_cached(plat_path_to_utf8(file).c_str(), exe_dir.c_str())) {
      out->usable = 1;
      out->needs_prepare = 0;
      copy_text(out->message, sizeof out->message, format("%s (CRC OK, ready).", model));
    } else {
      out->needs_prepare = 1;
      copy_text(out->message, sizeof out->message,
                format("%s (CRC OK). Prepare it once for this build (about a minute); then it is ready every launch.",
                       model));
    }
    return;
  }
  if (g_lnch_can_regen) {
    out->needs_prepare = 1;
    copy_text(out->message, sizeof out->message,
              "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use OpenBIOS).");
  } else {
    out->needs_prepare = 0;
    copy_text(out->message, sizeof out->message,
              "This BIOS is not compiled into this build and cannot be added to it. Use one this build accepts, or "
              "clear the field for OpenBIOS.");
  }
}

}  // namespace

extern "C" int ae_bios_verify(const char* path, RecompLauncherCBiosVerify* out) {
  if (!out) return 0;
  // Zero means not usable, so the paths below that write only a message are refusals.
  std::memset(out, 0, sizeof *out);
  if (!path || !*path) {
    // A clear field has three outcomes: the built-in image is usable now; with an empty registry
    // OpenBIOS is usable after a rebuild; otherwise a BIOS is required and usable stays 0.
    if (s_openbios_allowed && psx_bios_bundled()) {
      out->usable = 1;
      copy_text(out->message, sizeof out->message, "Using bundled OpenBIOS.");
    } else if (s_openbios_allowed && psx_bios_registry_seeded_count() == 0) {
      out->usable = 1;
      copy_text(out->message, sizeof out->message,
                format("OpenBIOS will be emitted on Generate & rebuild (optional: pick %s). Play uses build-release/ "
                       "after rebuild.",
                       psx_expected_bios_label()));
    } else {
      copy_text(out->message, sizeof out->message,
                format("PlayStation BIOS required (%s).", psx_expected_bios_label()));
    }
    return 1;
  }
  const std::string exe_dir = plat_path_to_utf8(exe_dir_from_argv(argv0_text()));
  const bool supported = modules_buildable_in(exe_dir);
  // Refuses before opening the file, since no choice could succeed. An empty registry is exempt
  // because verify_file then accepts any image of the right size.
  if (!g_lnch_can_regen && !supported && psx_bios_registry_seeded_count() != 0 && !psx_bios_has_selectable()) {
    copy_text(out->message, sizeof out->message,
              "This build runs its bundled OpenBIOS only; a retail BIOS cannot be selected. Clear the BIOS field to "
              "play.");
    return 1;
  }
  try {
    // Allocation and path conversion can throw, and no exception may leave this extern "C"
    // function, so both handlers turn it into a message.
    verify_file(path, supported, exe_dir, out);
  } catch (const std::exception& e) {
    copy_text(out->message, sizeof out->message, format("BIOS check failed: %s", e.what()));
  } catch (...) {
    copy_text(out->message, sizeof out->message, "BIOS check failed.");
  }
  return 1;
}

// ---- Preparation -----------------------------------------------------------------------------------------------

void ae_bios_prepare_progress(void* pair, float fraction, const char* text) {
  // The pair is registered even when the launcher gave no callback, so the null test has to be
  // here.
  const auto* p = static_cast<const AeBiosPrepareProgress*>(pair);
  if (p && p->progress) p->progress(p->user, fraction, text);
}

extern "C" int ae_bios_prepare(const char* path, char* err, size_t err_size, RecompLauncherCProgressFn progress,
                               void* user) {
  // Cleared first, so a successful call leaves an empty text and not an old reason.
  if (err && err_size) err[0] = '\0';
  if (!path || !*path) {
    copy_text(err, err_size, "No BIOS selected.");
    return 0;
  }
  const std::string exe_dir = plat_path_to_utf8(exe_dir_from_argv(argv0_text()));
  fs::path file = resolve_bios_path(path, argv0_text());
  if (file.empty()) file = plat_path_from_utf8(path);

  // Lives on this stack frame while the builder holds its address, so the hook must be removed
  // before the function returns.
  AeBiosPrepareProgress pair{progress, user};
  char message[kModuleMessageBytes] = "";
  psx_bios_module_set_progress(ae_bios_prepare_progress, &pair);
  const PsxBiosBackend* b =
      psx_bios_module_acquire(plat_path_to_utf8(file).c_str(), exe_dir.c_str(), 1, message, sizeof message);
  // Removed before the result is examined, so both the failure and the success return leave no
  // pointer to the dead pair behind.
  psx_bios_module_set_progress(nullptr, nullptr);
  if (!b) {
    copy_text(err, err_size, message);
    return 0;
  }
  if (progress) progress(user, 1.0f, "BIOS ready.");
  return 1;
}

// ---- Validation at launch --------------------------------------------------------------------------------------

bool validate_bios_for_launch(const fs::path& path) {
  // The zeros remain when the file cannot be opened; the lookup below then fails and the mismatch
  // notice reports 0 bytes.
  uint32_t crc = 0;
  uint64_t size = 0;
  if (const PsxBiosBackend* b = bios_backend_for_file(path, &crc, &size)) return psx_bios_activate(b) != 0;

  // The size test comes first because crc is still 0 when the file could not be read to its end.
  const char* model = size == uint64_t(kBiosImageBytes) ? psx_bios_module_known_id(crc, uint32_t(size)) : nullptr;
  if (model && modules_buildable_in(s_bios_exe_dir)) {
    const std::string file = plat_path_to_utf8(path);
    // Only a real build is announced, as it makes the player wait; a cached module is acquired
    // without a notice.
    if (!psx_bios_module_is_cached(file.c_str(), s_bios_exe_dir.c_str()))
      notice(HostNoticeIcon::information, "Preparing your BIOS",
             std::string(model) +
                 " is not part of this build, so it will be compiled from your own image now. This happens once and "
                 "can take a minute; the game starts when it finishes.");
    char message[kModuleMessageBytes] = "";
    if (const PsxBiosBackend* b =
            psx_bios_module_acquire(file.c_str(), s_bios_exe_dir.c_str(), 1, message, sizeof message))
      return psx_bios_activate(b) != 0;
    notice(HostNoticeIcon::warning, "BIOS Not Prepared",
           std::string("Could not build a backend for this BIOS: ") + message +
               "\n\nSee the log beside the executable. Clear the BIOS field to play on the bundled OpenBIOS.");
    return false;
  }
  // The text is cut at 511 characters, so a long list of accepted images pushes out the closing
  // sentence.
  char text[512];
  std::snprintf(text, sizeof text,
                "That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled from.\n\nThis build "
                "accepts: %s\n\nThe compiled-in code would execute against mismatched data and crash.",
                static_cast<unsigned long long>(size), crc, bios_accepted_images().c_str());
  notice(HostNoticeIcon::warning, "BIOS Mismatch", text);
  return false;
}

// ---- The launch choice -----------------------------------------------------------------------------------------

namespace {

fs::path first_run_dialog(const char* argv0) {
  const std::string accepted = bios_accepted_images();
  const std::string& game = s_picker_game_name;
  notice(HostNoticeIcon::information, game + " \xE2\x80\x94 PlayStation BIOS needed",
         game + " requires a PlayStation BIOS.\n\nStep 1 of 2 \xE2\x80\x94 PlayStation BIOS\n\nIn the next window, "
                "select your PlayStation BIOS dump. This build requires the exact image it was compiled from: " +
             accepted + ". Usually named " + psx_expected_bios_label() +
             " and exactly 512 KB. Dump from your own console or otherwise legally obtain it.\n\n(This is NOT the "
             "game disc \xE2\x80\x94 that is asked for next.)");
  const std::string title = game + " \xE2\x80\x94 Step 1 of 2: select PlayStation BIOS (" + accepted + ")";
  for (;;) {
    fs::path picked;
    // Cancelling is the only way out without a valid image; bios.cfg is then left as it was.
    if (!pick_runtime_file(title, kBiosPickerFilter, picked, "--bios")) return {};
    if (!validate_bios_for_launch(picked)) continue;  // its notice said why; ask again
    // Written only after validation, so a rejected pick is never remembered for the next launch.
    write_cached_path(argv0, "bios.cfg", picked);
    return picked;
  }
}

fs::path bundled_image(const char* argv0, const PsxBiosBackend* bundled) {
  const fs::path p = resolve_bios_path(s_bundled_bios_rel, argv0);
  // The file must match this very backend, and activation comes last so a wrong file activates
  // nothing. `bundled` must not be null: a file matching no backend also yields null and would
  // compare equal.
  if (path_exists(p) && bios_backend_for_file(p) == bundled && psx_bios_activate(bundled)) return p;
  const char* name = bundled && bundled->image && bundled->image->name ? bundled->image->name : "";
  const char* rel = *s_bundled_bios_rel ? s_bundled_bios_rel : "(default path)";
  notice(HostNoticeIcon::warning, "Bundled BIOS Missing",
         std::string("This build ships its own BIOS (") + name +
             "), but the bundled image is missing or does not match.\n\nExpected next to the executable:\n" + rel +
             "\n\nReinstall or rebuild.");
  return {};
}

}  // namespace

fs::path resolve_bios_for_runtime(const char* bios_arg, const char* argv0, bool explicit_choice) {
  const char* a0 = argv0 ? argv0 : "";
  const bool allowed = s_openbios_allowed;
  const PsxBiosBackend* bundled = psx_bios_bundled();
  // Must come before the steps below: modules_buildable_in, validate_bios_for_launch and
  // bios_accepted_images all work from this value.
  s_bios_exe_dir = plat_path_to_utf8(exe_dir_from_argv(a0));
  const bool only_bundled_serves = !psx_bios_has_selectable() && !modules_buildable_in(s_bios_exe_dir);

  if (psx_bios_registry_seeded_count() == 0) {
    notice(HostNoticeIcon::warning, "Setup host \xE2\x80\x94 finish Generate & rebuild",
           "This executable is the first-run setup host (no game/BIOS code linked).\n\nUse Generate & rebuild in the "
           "launcher. After that succeeds, open this same shortcut again \xE2\x80\x94 it starts the game from "
           "build-release/ (where bios/, mods/, and settings live).\n\nOr run build-release/<game>.exe directly.");
    return {};
  }
  const bool bundled_fallback = allowed && bundled;

  fs::path candidate;
  // When only the built-in image can run, the explicit choice and bios.cfg are both ignored, so a
  // leftover setting cannot raise a mismatch notice at each launch.
  if (!(bundled_fallback && only_bundled_serves)) {
    // An explicit path that does not resolve does not fall back to bios.cfg; the cache is read
    // only when there is no explicit choice or its text is empty.
    if (explicit_choice && bios_arg && *bios_arg) {
      candidate = resolve_bios_path(bios_arg, a0);
    } else if (fs::path cached = read_cached_path(a0, "bios.cfg"); path_exists(cached)) {
      candidate = cached;
    }
  }
  if (path_exists(candidate)) {
    if (validate_bios_for_launch(candidate)) return candidate;
    // The candidate was rejected with no built-in image to fall back on, so the launch ends here.
    // The first-run dialog is kept for the case where no candidate file exists.
    if (!bundled_fallback) return {};
  } else if (!bundled_fallback) {
    return first_run_dialog(a0);
  }
  // Reached only with bundled_fallback true, either without a candidate or after one was rejected,
  // so `bundled` is not null here.
  return bundled_image(a0, bundled);
}
