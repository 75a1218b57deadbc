// The texture-pack session: choosing the pack kind of a folder, opening and preloading its packs, carrying upload
// tracking across a reload, the dump switch, the full tracking reset and the diagnostics. Called by the mod
// runtime and the debug server on the guest thread; the renderer calls it takes context for themselves.
//
// Sections: module state, configure, session entries, diagnostics.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "hdtex/gpu_hd_textures.h"
#include "hdtex/gpu_hd_textures_internal.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;
using namespace hdsession;

// ---- Module state ----------------------------------------------------------------------------------------------
uint16_t* g_hd_native_vram = nullptr;

namespace hdsession {
// Null while no session is configured, so the entries below test it first. The packs, counters and
// diagnostic texts hang off it and go when it is replaced or reset.
std::unique_ptr<Session> g_session;
bool g_dumps_suppressed = false;
// Goes up at each session swap and each shutdown that had a session, so a caller holding an older
// value can tell that the session has changed. Switching dumping on or off leaves it alone.
uint64_t g_generation = 1;

// Forgets what was learned about VRAM contents but keeps the session, its open packs and its
// counters. The composition list and its byte total must be emptied together, or the total would
// count entries that are gone.
void full_reset() {
  Session* s = g_session.get();
  if (!s) return;
  g_renderer_seams.gl_renderer_clear_hd_texture_cache();
  s->compositions.compositions.clear();
  s->compositions.composition_bytes = 0;
  s->copy_pending = false;
  hd_texture_pack_reset_tracking(s->beetle_pack);
  duck_texture_pack_reset_tracking(s->duck_pack);
}

// Copies a w by h block of 16-bit pixels, packed without row gaps. False means that the vector
// could not be sized.
bool read_vram_rect(const uint16_t* vram, int x, int y, int w, int h, std::vector<uint16_t>* out) {
  try {
    out->resize(size_t(w) * size_t(h));
  } catch (...) {
    return false;
  }
  uint16_t* dst = out->data();
  for (int r = 0; r < h; ++r) {
    // VRAM is 1024 by 512 and coordinates wrap at both edges: y 510 with h 4 reads rows 510, 511,
    // 0, 1, and x 1020 with w 8 reads columns 1020 to 1023, then 0 to 3.
    const uint16_t* row = vram + size_t((y + r) & 511) * 1024;
    for (int c = 0; c < w; ++c) *dst++ = row[(x + c) & 1023];
  }
  return true;
}
}  // namespace hdsession

namespace {

constexpr uint64_t kPreloadCapBytes = 512ull << 20;
constexpr uint32_t kPreloadThreads = 4;

// Text too long for the buffer is cut and still terminated; a null or zero-sized buffer drops it.
// The fixed "%s" keeps percent signs in paths or error texts from being read as formats.
void put_message(char* buf, size_t cap, const std::string& text) {
  if (buf && cap) snprintf(buf, cap, "%s", text.c_str());
}

// Asks about the entry itself without following links, so a symbolic link whose target is gone
// still counts as present. A lookup error gives false instead of throwing.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

bool ends_with(const std::string& s, const char* suffix) {
  const size_t n = strlen(suffix);
  // The length test has to come first: for a string shorter than the suffix, the subtraction would
  // wrap around.
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The folder without trailing separators, so that its own name and its parent are what the player means.
fs::path folder_path(const char* folder) {
  // With a trailing separator, filename() would be empty and parent_path() would be the folder
  // itself, which would upset the pack-kind tests in configure. The loop stops at one character,
  // so "/" survives.
  std::string text = folder;
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return plat_path_from_utf8(text);
}

// Figures for the log line and the diagnostics. An open Beetle pack supplies the first two;
// otherwise ambiguous entries are subtracted, so 120 entries with 5 ambiguous give 115
// replacements. The ignored count comes from the duck pack in both cases.
void counts(const Session& s, size_t* replacements, size_t* ambiguous, size_t* ignored) {
  DuckTexturePackInfo di;
  duck_texture_pack_get_info(s.duck_pack, &di);
  if (s.beetle_pack) {
    HdTexturePackInfo bi;
    hd_texture_pack_get_info(s.beetle_pack, &bi);
    *replacements = size_t(bi.usable_entries);
    *ambiguous = size_t(bi.ambiguous_keys);
  } else {
    *replacements = size_t(di.entry_count - di.ambiguous_count);
    *ambiguous = size_t(di.ambiguous_count);
  }
  *ignored = size_t(di.note_count);
}

void preload(Session* s) {
  HdTexturePreloadStats ds{}, bs{};
  const auto start = std::chrono::steady_clock::now();
  const int rd = duck_texture_pack_preload(s->duck_pack, kPreloadCapBytes, kPreloadThreads, &ds);
  // Starts as 1, the complete result, so that a session without a Beetle pack can still be
  // reported as complete.
  int rb = 1;
  if (s->beetle_pack) {
    // Both packs share one 512 MiB cap and the duck pack goes first: if it took 500 MiB, 12 MiB
    // remain. The test keeps the unsigned subtraction from wrapping when the cap is reached or
    // passed.
    const uint64_t left = ds.bytes >= kPreloadCapBytes ? 0 : kPreloadCapBytes - ds.bytes;
    rb = hd_texture_pack_preload(s->beetle_pack, left, kPreloadThreads, &bs);
  }
  const long long ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  const int total = ds.total + bs.total;
  // Stays quiet when there were no images, unless a preload returned an error.
  if (total <= 0 && rd >= 0 && rb >= 0) return;
  const char* suffix = (rd < 0 || rb < 0) ? " (preload error)" : (rd == 1 && rb == 1) ? " (complete)" : " (partial)";
  printf("tovrik: texture pack: preloaded %d/%d images (%.1f MiB) in %lld ms%s; %d over the %u MiB preload cap, %d "
         "failed (%d worker errors); the rest decode on demand\n",
         ds.loaded + bs.loaded, total, double(ds.bytes + bs.bytes) / 1048576.0, ms, suffix, ds.over_cap + bs.over_cap,
         unsigned(kPreloadCapBytes >> 20), ds.failed + bs.failed, ds.worker_errors + bs.worker_errors);
  fflush(stdout);
}

// Carries the old session's upload tracking into the new one; the failure text, or "".
std::string carry_tracking(Session* old_s, Session* s) {
  // The duck pack's tracking is copied directly, while the Beetle pack's travels as a saved block
  // that this function must free. If either session has no Beetle pack, only the duck part is
  // carried.
  if (duck_texture_pack_copy_tracking(s->duck_pack, old_s->duck_pack) != 1)
    return "Could not preserve texture-upload tracking during reload.";
  if (old_s->beetle_pack && s->beetle_pack) {
    uint8_t* block = nullptr;
    size_t size = 0;
    if (hd_texture_pack_tracking_state_save(old_s->beetle_pack, &block, &size) != 1 || !block)
      return "Could not save Beetle texture-upload tracking during reload.";
    const int ok = hd_texture_pack_tracking_state_load(s->beetle_pack, block, size);
    free(block);
    if (ok != 1) return "Could not restore Beetle texture-upload tracking during reload.";
    s->replay_uploads = old_s->replay_uploads;
  }
  return std::string();
}

// Builds the new session completely before replacing the old one. Each return of 0 ahead of the
// move into g_session drops the unfinished session and leaves the old one active.
int configure(const char* folder, int replacements, int dump, char* message, size_t message_size) {
  if (message && message_size) message[0] = 0;
  if (!folder || !*folder) {
    // No folder with both switches off is a request to close the session and succeeds; with either
    // switch on it is an error.
    if (!replacements && !dump) {
      gpu_hd_textures_shutdown();
      return 1;
    }
    put_message(message, message_size, "Select an external texture-pack directory.");
    return 0;
  }
  try {
    // A reload hands the active session's own folder, which the swap below frees: the text is held here.
    const std::string held(folder);
    folder = held.c_str();
    auto s = std::make_unique<Session>();
    s->folder = folder;
    s->replacements = replacements != 0;
    s->dump = dump != 0;

    const fs::path dir = folder_path(folder);
    const std::string name = plat_path_to_utf8(dir.filename());
    // Any one of these signs marks the folder as a Beetle pack, and failing to open it then fails
    // the whole call with a message.
    const bool beetle_required = entry_exists(dir / "Hashes.ini") || entry_exists(dir.parent_path() / "Hashes.ini") ||
                                 ends_with(name, "-texture-replacements");
    if (beetle_required) {
      if (hd_texture_pack_create(folder, &s->beetle_pack, message, message_size) != 1) return 0;
    } else {
      char scratch[256];
      // Without those signs the open is only a probe: its result is ignored, its message goes to a
      // scratch buffer, and a null beetle_pack afterwards means that the duck pack works alone.
      hd_texture_pack_create(folder, &s->beetle_pack, scratch, sizeof scratch);
    }
    if (!s->beetle_pack) {
      // The player may pick the pack's root or its "replacements" folder: choosing
      // "game/replacements" puts "dumps" beside it in "game", not inside it. A creation error
      // throws and ends in the handler below.
      const fs::path root = name == "replacements" ? dir.parent_path() : dir;
      fs::create_directories(root / "replacements");
      fs::create_directories(root / "dumps");
    }
    if (duck_texture_pack_create(folder, &s->duck_pack, message, message_size) != 1) return 0;
    if (s->replacements) preload(s.get());

    Session* old_s = g_session.get();
    bool carried = false;
    if (old_s) {
      g_renderer_seams.gl_renderer_clear_hd_texture_cache();
      char err[512] = {0};
      // Queued dumps belong to the old pack, so they are written out before the swap frees it. On
      // failure the old session stays and keeps the error for the diagnostics.
      if (duck_texture_pack_flush_dumps(old_s->duck_pack, err, sizeof err) < 0) {
        old_s->last_error = err;
        put_message(message, message_size, err);
        return 0;
      }
      // Tracking is worth carrying only if the old session had a switch on, since otherwise no
      // VRAM events reached it. Folders are compared as text, so "packs/a" and "packs/a/" count as
      // different and tracking starts afresh.
      if ((old_s->replacements || old_s->dump) && old_s->folder == s->folder) {
        const std::string why = carry_tracking(old_s, s.get());
        if (!why.empty()) {
          put_message(message, message_size, why);
          return 0;
        }
        carried = true;
      }
    }

    g_renderer_seams.gl_renderer_set_hd_texture_mode((s->replacements || s->dump) ? 1 : 0);
    g_renderer_seams.gl_renderer_clear_hd_texture_cache();
    // Frees the previous session, so old_s must not be used from here on.
    g_session = std::move(s);
    ++g_generation;
    // Opened while the game runs: the textures already in VRAM are tracked as the pack would have tracked them.
    if (!carried && (g_session->replacements || g_session->dump)) track_resident_uploads();

    size_t reps = 0, ambiguous = 0, ignored = 0;
    counts(*g_session, &reps, &ambiguous, &ignored);
    printf("tovrik: texture pack '%s': %zu replacements, %zu ambiguous, %zu ignored\n", folder, reps, ambiguous,
           ignored);
    fflush(stdout);
    DuckTexturePackInfo di;
    duck_texture_pack_get_info(g_session->duck_pack, &di);
    if (di.diagnostics && *di.diagnostics) fprintf(stderr, "tovrik: texture pack: %s\n", di.diagnostics);
    return 1;
  } catch (const std::exception& e) {
    put_message(message, message_size, e.what());
  } catch (...) {
    put_message(message, message_size, "texture-pack configuration failed");
  }
  return 0;
}

}  // namespace

extern "C" {

// ---- Session entries -------------------------------------------------------------------------------------------
int gpu_hd_textures_configure(const char* folder, int replacements, int dump, char* message, size_t message_size) {
  return configure(folder, replacements, dump, message, message_size);
}

void gpu_hd_textures_shutdown(void) {
  if (!g_session) return;
  // The renderer's mode and cache are cleared while the session still exists; only then is it
  // freed.
  g_renderer_seams.gl_renderer_set_hd_texture_mode(0);
  g_renderer_seams.gl_renderer_clear_hd_texture_cache();
  g_session.reset();
  ++g_generation;
}

int gpu_hd_textures_reload(char* message, size_t message_size) {
  if (message && message_size) message[0] = 0;
  if (!g_session) {
    put_message(message, message_size, "No texture-pack session is active.");
    return 0;
  }
  // The switches are passed by value and the folder text is unchanged, so configure carries the
  // upload tracking over if either switch is on.
  const std::string folder = g_session->folder;
  return configure(folder.c_str(), g_session->replacements, g_session->dump, message, message_size);
}

void gpu_hd_textures_set_dump_enabled(int on) {
  Session* s = g_session.get();
  const bool want = on != 0;
  // After a failed flush the dump flag is still on, so another request to switch off gets past
  // this test and tries the flush again.
  if (!s || s->dump == want) return;
  g_renderer_seams.gl_renderer_render_thread_sync("hd_set_dump");
  if (!want) {
    char err[512] = {0};
    if (duck_texture_pack_flush_dumps(s->duck_pack, err, sizeof err) < 0) {
      // Dumping stays nominally on: the player sees the failure and may switch again.
      s->last_error = err;
      // Makes the diagnostics report dumping as off, while gpu_hd_textures_dump_enabled still
      // answers 1.
      s->dump_failed = true;
      return;
    }
  } else if (!s->replacements) {
    // With both switches off the GPU delivered no VRAM events: whatever is tracked is stale.
    full_reset();
  }
  // The mode stays on while either switch needs it, so ending a dump does not stop replacements.
  g_renderer_seams.gl_renderer_set_hd_texture_mode((want || s->replacements) ? 1 : 0);
  s->dump = want;
  s->dump_failed = false;
}

void gpu_hd_textures_reset_tracking(void) { full_reset(); }

int gpu_hd_textures_replacements_enabled(void) { return g_session && g_session->replacements ? 1 : 0; }
int gpu_hd_textures_dump_enabled(void) { return g_session && g_session->dump ? 1 : 0; }
int gpu_hd_textures_active(void) { return g_session && (g_session->replacements || g_session->dump) ? 1 : 0; }

int gpu_hd_textures_debug_uploads_at(uint32_t x, uint32_t y, char* out, size_t out_size) {
  if (out && out_size) out[0] = 0;
  if (!g_session) return 0;
  return hd_texture_pack_debug_uploads_at(g_session->beetle_pack, x, y, out, out_size);
}

void gpu_hd_textures_note_applied(void) {
  if (g_session) ++g_session->counters.applied_draws;
}

// Nonzero counts an eviction, zero an upload. The counts live in the session, and configure does
// not copy them to the next one.
void gpu_hd_textures_note_gl_cache(int evicted) {
  if (!g_session) return;
  if (evicted)
    ++g_session->counters.gl_evictions;
  else
    ++g_session->counters.gl_uploads;
}

// Held outside the session, so neither configure nor shutdown changes it.
void gpu_hd_textures_suppress_dumps(int on) { g_dumps_suppressed = on != 0; }

uint64_t gpu_hd_textures_generation(void) { return g_generation; }

// ---- Diagnostics -----------------------------------------------------------------------------------------------
void gpu_hd_textures_get_diag(GpuHdTextureDiag* out) {
  if (!out) return;
  memset(out, 0, sizeof *out);
  // With no session the caller gets empty strings instead of null pointers.
  out->root = "";
  out->diagnostic = "";
  if (!g_session) return;
  g_renderer_seams.gl_renderer_render_thread_sync("hd_diag");
  Session* s = g_session.get();
  *out = s->counters;
  // The assignment just above overwrites the whole struct, including the two empty strings, so
  // everything from here on has to follow it.
  out->composition_hits = s->compositions.composition_hits;
  out->composition_builds = s->compositions.composition_builds;
  out->composition_pixels = s->compositions.composition_pixels;
  // Points into the session, as the diagnostic text does, so neither pointer may be used after a
  // swap or shutdown.
  out->root = s->folder.c_str();
  out->active = (s->replacements || s->dump) ? 1 : 0;
  out->replacements = s->replacements ? 1 : 0;
  out->dump = (s->dump && !s->dump_failed) ? 1 : 0;
  out->format = s->beetle_pack ? 1 : 2;
  DuckTexturePackInfo di;
  duck_texture_pack_get_info(s->duck_pack, &di);
  out->dumped_textures = di.dumps_queued;
  out->pending_dump_sources = di.pending_sources;
  out->decoded_images = di.decoded_images;
  out->decode_evictions = di.decode_evictions;
  out->decoded_bytes = di.decoded_bytes;
  size_t reps = 0, ambiguous = 0, ignored = 0;
  counts(*s, &reps, &ambiguous, &ignored);
  out->replacement_count = reps;
  std::string text = di.diagnostics ? di.diagnostics : "";
  if (!s->last_error.empty()) text += (text.empty() ? "" : "; ") + s->last_error;
  // A text is appended only when it differs from the newest, so repeated polling does not grow the
  // list, and a changed text does not overwrite the one handed out before.
  if (s->diagnostic_texts.empty() || s->diagnostic_texts.back() != text) s->diagnostic_texts.push_back(text);
  out->diagnostic = s->diagnostic_texts.back().c_str();
}

}  // extern "C"
