// DuckStation-style texture dumping: what each textured draw read is remembered per snapshot as observations;
// when a snapshot goes, at checkpoints and on flushes every observation becomes a PNG in the pack's "dumps" folder
// named exactly as its replacement must be. Producers (draws, tracking, checkpoints, flushes) run on the session's
// thread and meet the pack's worker only in its queue; the worker writes the files through a temporary name that
// is published without replacing anything, so two packs on one folder never overwrite each other's dumps.
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "hdtex/duckstation_texture_pack_internal.h"
#include "platform/plat_file.h"
#include "present/png_write.h"

namespace fs = std::filesystem;

namespace duckpack {

// Follows a texture from draw to PNG. duck_texture_pack_dump_draw turns the draw into a VRAM
// rectangle and record_usage merges it into an observation of an upload or page snapshot.
// finalize_source names and decodes each observation and queues the image, and write_dump puts it
// on disk. The queue, its byte count and worker_error are shared under the worker's mutex, whose
// condition variable signals both room and completion. Errors stick in last_error or worker_error
// and fail later draws until duck_texture_pack_reset_dump clears them.
std::atomic<void (*)()> g_dump_test_hold{nullptr};
std::atomic<bool> g_dump_test_fail_write{false};

namespace {

// Starting from a clock reading makes it unlikely that two processes dumping into one folder
// choose the same temporary name; the increment keeps names distinct within this one.
std::atomic<uint64_t> s_dump_sequence{uint64_t(std::chrono::steady_clock::now().time_since_epoch().count())};
// One PNG written at a time in the process, whichever pack it belongs to.
std::mutex s_png_writer_mutex;

uint32_t shift_of(uint8_t format) { return format == 0 ? 2 : format == 1 ? 1 : 0; }

void copy_message(char* err, size_t size, const std::string& text) { hdtex::write_error(err, size, text.c_str()); }

// Same rounding as the base layer of a composition, so a dumped texel has the colour the composed
// image shows.
uint8_t expand5(uint32_t v) { return uint8_t((v * 255 + 15) / 31); }

// The texel index at texel column `col` of snapshot row `row` (P4, P8), lowest bits first.
uint32_t texel_index(const Source& s, uint32_t row, uint32_t word_x, uint32_t col, uint8_t format) {
  // `col` counts texels from word_x, not from the left of the snapshot: column 6 of a 4-bit
  // texture is in word word_x + 1, bits 8 to 11.
  const uint16_t word = s.snapshot[size_t(row) * s.rect.width + word_x + (format == 0 ? col / 4 : col / 2)];
  return format == 0 ? (word >> ((col % 4) * 4)) & 0xFu : (word >> ((col % 2) * 8)) & 0xFFu;
}

// Queues the dump of one observation; false when it could not be handled (the reason in `last_error`).
bool finalize_observation(DuckTexturePack* pack, const Source& s, const Observation& o) {
  const DuckTexturePackConfig& c = pack->config;
  const uint32_t sh = shift_of(o.texture_format), t = 1u << sh;
  // A full page dump ignores what was read; otherwise only the merged rectangle of the reads is
  // written, in words relative to the snapshot.
  const Rect d = (s.kind == 1 && c.DumpFullTexturePages) ? Rect{0, 0, s.rect.width, s.rect.height} : o.rect;
  // Textures filtered out here or by the thresholds return true: they count as handled, because
  // false would reach the caller as an error. The width threshold is in texels, so 8 words of
  // 4-bit data count as 32.
  if (o.texture_format == 2 && !c.DumpC16Textures) return true;
  if (d.width * t < c.DumpTextureWidthThreshold || d.height < c.DumpTextureHeightThreshold) return true;

  DuckTextureKey key{};
  key.kind = s.kind;
  key.texture_format = o.texture_format;
  // With forced alpha the pixels below all get alpha 255, so the key must not claim
  // semi-transparency either.
  key.semi_transparent = c.DumpTextureForceAlphaChannel ? 0 : o.semi_transparent;
  if (s.kind == 0) {
    key.texture_hash = s.hash;
  } else {
    // A page is identified by the dumped rectangle alone. Its rows are not contiguous in the
    // snapshot, hence the streaming hash. When reads widen the rectangle, the hash and thus the
    // name normally change too.
    XXH3_state_t* state = XXH3_createState();
    if (!state) throw std::bad_alloc();
    XXH3_64bits_reset(state);
    for (uint32_t row = 0; row < d.height; row++)
      XXH3_64bits_update(state, s.snapshot.data() + size_t(d.y + row) * s.rect.width + d.x, size_t(d.width) * 2);
    key.texture_hash = XXH3_64bits_digest(state);
    XXH3_freeState(state);
  }
  key.vram_width = uint16_t(s.rect.width);
  key.vram_height = uint16_t(s.rect.height);
  // Horizontal values are stored in texels: word 3 of a 4-bit texture is offset 12.
  key.offset_x = uint16_t(d.x << sh);
  key.offset_y = uint16_t(d.y);
  key.texel_width = uint16_t(d.width << sh);
  key.texel_height = uint16_t(d.height);
  if (o.texture_format < 2) {
    key.palette_hash = o.palette_hash;
    key.palette_min = 0;
    key.palette_max = o.texture_format == 0 ? 15 : 255;
    if (c.ReducePaletteRange) {
      // Starts inverted so the first texel sets both ends; a texture using only indices 3 to 9
      // ends up with lo = 3 and hi = 9.
      uint32_t lo = 255, hi = 0;
      for (uint32_t row = d.y; row < d.y + d.height; row++)
        for (uint32_t col = 0; col < d.width * t; col++) {
          const uint32_t i = texel_index(s, row, d.x, col, o.texture_format);
          lo = std::min(lo, i);
          hi = std::max(hi, i);
        }
      // A palette cut off at the right edge of VRAM has fewer entries than the format allows: with
      // 16 entries, an index of 40 is limited to 15.
      const uint32_t top = o.palette_count ? o.palette_count - 1u : 0u;
      key.palette_min = uint8_t(std::min(lo, top));
      key.palette_max = uint8_t(std::min(hi, top));
      key.palette_hash = duck_texture_hash_words_le(o.palette, key.palette_max - key.palette_min + 1u);
    }
  }
  char name[192];
  // A key that yields no name is skipped like a filtered texture, not reported.
  if (!duck_texture_format_name(&key, name, sizeof(name))) return true;
  std::shared_ptr<DumpHistory> history = pack->dump_history;
  {
    std::lock_guard<std::mutex> hold(history->lock);
    // Checked before decoding, so repeated checkpoints of an unchanged observation cost only the
    // hash and the name.
    if (history->names.count(name)) return true;
  }

  auto image = std::make_shared<hdtex::DecodedImage>();
  image->width = d.width * t;
  image->height = d.height;
  image->rgba.resize(size_t(image->width) * image->height * 4);
  uint8_t* px = image->rgba.data();
  for (uint32_t row = d.y; row < d.y + d.height; row++)
    for (uint32_t col = 0; col < d.width * t; col++) {
      // Alpha, set last, is 0 for a zero word, 143 for a word with bit 15 under a semi-transparent
      // key, and 255 otherwise. Composition sorts 143 under such a key into class 128, so an
      // unedited dump comes back with the same transparency.
      const uint16_t word = o.texture_format == 2
                                ? s.snapshot[size_t(row) * s.rect.width + d.x + col]
                                : o.palette[texel_index(s, row, d.x, col, o.texture_format)];
      *px++ = expand5(word & 31u);
      *px++ = expand5((word >> 5) & 31u);
      *px++ = expand5((word >> 10) & 31u);
      *px++ = c.DumpTextureForceAlphaChannel ? 255 : word == 0 ? 0 : ((word & 0x8000) && key.semi_transparent) ? 143 : 255;
    }

  Worker& w = pack->worker;
  std::unique_lock<std::mutex> lk(w.mutex);
  if (!worker_ensure_started(&w)) {
    pack->last_error = "cannot start the texture dump worker";
    return false;
  }
  const uint64_t size = image->rgba.size();
  // Blocks the session's thread while the queue is full in jobs or bytes, which bounds the memory
  // held by decoded images. The error test is in the condition so that a failed worker cannot
  // leave the draw waiting for room.
  w.wake.wait(lk, [&] {
    return !w.worker_error.empty() ||
           (w.dump_queue.size() < kDumpQueueJobs && w.queued_dump_bytes + size <= kDumpQueueBytes);
  });
  if (!w.worker_error.empty()) {
    pack->last_error = w.worker_error;
    return false;
  }
  {
    // Recorded only once the job is sure to be queued, so an observation that failed above can be
    // retried. The history lock is taken inside the worker's mutex here; taking them in the
    // opposite order elsewhere could deadlock.
    std::lock_guard<std::mutex> hold(history->lock);
    // `names` and `order` hold the same entries and must change together. A forgotten name may be
    // queued again, but write_dump then finds the existing file and leaves it.
    if (history->order.size() >= kDumpHistoryMax) {
      history->names.erase(history->order.front());
      history->order.pop_front();
    }
    history->names.insert(name);
    history->order.push_back(name);
  }
  w.queued_dump_bytes += size;
  w.dump_queue.push_back(Dump{plat_path_to_utf8(plat_path_from_utf8(pack->dumps_dir) / (std::string(name) + ".png")),
                              std::move(image)});
  pack->dumps_queued++;
  // The waits for queue room and for an empty queue use this same condition variable, so all
  // waiters are woken and test their own condition.
  w.wake.notify_all();
  return true;
}

// Remembers that a draw read `area` (absolute VRAM words) of `s`. 1 when something new was recorded.
int record_usage(DuckTexturePack* pack, Source& s, const Rect& area, const HdTextureDrawQuery& q, int semi) {
  s.used = true;
  Observation n;
  // `area` must lie inside s.rect, or these unsigned subtractions wrap. dump_draw ensures it by
  // clipping to the upload or by capturing the whole page.
  n.rect = Rect{area.x - s.rect.x, area.y - s.rect.y, area.width, area.height};
  n.page_x = q.page_x;
  n.page_y = q.page_y;
  n.texture_format = q.texture_format;
  n.clut_x = q.clut_x;
  n.clut_y = q.clut_y;
  n.semi_transparent = semi ? 1 : 0;
  if (q.texture_format < 2) {
    if (q.clut_x % 16 != 0 || q.clut_x >= 1024 || q.clut_y > 511) return 0;
    // The copy stops at the right edge of VRAM instead of wrapping: an 8-bit palette at clut_x 960
    // has 64 entries.
    n.palette_count = uint16_t(std::min<uint32_t>(q.texture_format == 0 ? 16 : 256, 1024u - q.clut_x));
    std::copy_n(q.vram + size_t(q.clut_y) * 1024 + q.clut_x, n.palette_count, n.palette);
    n.palette_hash = duck_texture_hash_words_le(n.palette, n.palette_count);
  }
  Observation* match = nullptr;
  for (Observation& o : s.observations) {
    if (o.texture_format != n.texture_format || o.palette_hash != n.palette_hash) continue;
    // Equal hashes are not enough; the palette words are compared too, so a collision cannot merge
    // two palettes into one dump.
    if (n.texture_format < 2 && (o.clut_x != n.clut_x || o.clut_y != n.clut_y || o.palette_count != n.palette_count ||
                                 std::memcmp(o.palette, n.palette, sizeof(n.palette)) != 0))
      continue;
    match = &o;
    break;
  }
  if (match) {
    const Rect& m = match->rect;
    // Grows to the box around both reads, gap included: words 0 to 3 and 8 to 11 give x = 0 and
    // width 12.
    Rect u = n.rect;
    if (m.width && m.height) {
      const uint32_t x0 = std::min(m.x, u.x), y0 = std::min(m.y, u.y);
      const uint32_t x1 = std::max(m.x + m.width, u.x + u.width), y1 = std::max(m.y + m.height, u.y + u.height);
      u = Rect{x0, y0, x1 - x0, y1 - y0};
    }
    const bool changed = u.x != m.x || u.y != m.y || u.width != m.width || u.height != m.height;
    // Only growth or the first semi-transparent use counts as news. Repeating the same draw leaves
    // `pending` alone, so checkpoints do not process the source again.
    const int result = changed || (semi && !match->semi_transparent) ? 1 : 0;
    match->rect = u;
    if (semi) match->semi_transparent = 1;
    if (result) s.pending = true;
    return result;
  }
  if (pack->observation_count >= kMaxObservations) {
    // Out of records: other observations are finalized and dropped until one is free. This may
    // clear the list of `s` itself, which is fine because no match into it is held at this point.
    for (const SharedSource& other : pack->sources) {
      if (pack->observation_count < kMaxObservations) break;
      if (other->owner != pack || other->observations.empty()) continue;
      if (!finalize_source(pack, *other, false)) return 0;
    }
    if (pack->observation_count >= kMaxObservations) {
      pack->last_error = "palette record budget exhausted";
      return 0;
    }
  }
  s.observations.push_back(n);
  pack->observation_count++;
  s.pending = true;
  return 1;
}

}  // namespace

bool query_rect(const HdTextureDrawQuery& q, Rect* out) {
  // On success the rectangle is in absolute VRAM words and fully inside the 1024 by 512 area; on
  // failure `out` is untouched.
  if (!q.vram || q.vram_words < 1024ull * 512 || q.texture_format > 2) return false;
  if (q.u_max < q.u_min || q.v_max < q.v_min) return false;
  if (q.page_x % 64 != 0 || q.page_x >= 1024 || (q.page_y != 0 && q.page_y != 256)) return false;
  const uint32_t sh = shift_of(q.texture_format);
  // The whole page must fit, not just the part read: 16-bit texels allow page_x up to 768, and 832
  // is refused even for a narrow draw.
  if (q.page_x + (256u >> sh) > 1024) return false;
  const Rect r{q.page_x + (uint32_t(q.u_min) >> sh), uint32_t(q.page_y) + q.v_min,
               (uint32_t(q.u_max) >> sh) - (uint32_t(q.u_min) >> sh) + 1, uint32_t(q.v_max) - q.v_min + 1};
  if (r.x + r.width > 1024 || r.y + r.height > 512) return false;
  *out = r;
  return true;
}

bool encode_dump_png(std::FILE* f, const hdtex::DecodedImage& image) {
  if (g_dump_test_fail_write) return false;
  return png_write_rgba(f, image.rgba.data(), image.width, image.height) == 1;
}

// Returns an empty string when the dump is on disk, including when it was there before, and
// otherwise the reason for the failure.
std::string write_dump(const Dump& dump) {
  if (void (*hold)() = g_dump_test_hold.load()) hold();
  const fs::path final_path = plat_path_from_utf8(dump.path);
  // Placed beside the final file, so publishing is a rename within one directory and a
  // half-written PNG never appears under the final name.
  const fs::path temp = plat_path_from_utf8(dump.path + ".partial-" + std::to_string(++s_dump_sequence));
  std::error_code ec;
  fs::create_directories(final_path.parent_path(), ec);
  if (ec) return "cannot create texture dump directory: " + ec.message();
  // Merely saves work; another writer can still create the file after this test, and the rename
  // that refuses to replace settles that case.
  if (fs::exists(final_path, ec)) return {};
  std::FILE* f = plat_create_exclusive(temp);
  if (!f) return "cannot create temporary texture dump PNG";
  bool ok;
  {
    std::lock_guard<std::mutex> hold(s_png_writer_mutex);
    ok = encode_dump_png(f, *dump.image);
    // The order matters: ferror needs the stream still open, and fclose stands before `ok` in its
    // expression so that it runs even after a failed encode. A failing close counts too, since
    // buffered data may be written only then.
    ok = !std::ferror(f) && ok;
    ok = std::fclose(f) == 0 && ok;
  }
  if (!ok) {
    fs::remove(temp, ec);
    return "cannot write texture dump PNG";
  }
  const int moved = plat_rename_noreplace(temp, final_path);
  fs::remove(temp, ec);
  // EEXIST means another writer published this name first. The name is built from the content
  // hashes, so that file serves as well.
  if (moved == 0 || moved == EEXIST) return {};
  return "cannot publish texture dump PNG";
}

// With `keep` the observations stay and later draws can widen them; without it they are dropped
// and their share of the record budget returns. A failure leaves early with `pending` and all
// observations intact, so a later pass retries, and names already queued are skipped through the
// history.
bool finalize_source(DuckTexturePack* pack, Source& source, bool keep) {
  if (source.owner != pack) return true;
  for (const Observation& o : source.observations)
    if (!finalize_observation(pack, source, o)) return false;
  source.pending = false;
  if (!keep) {
    pack->observation_count -= source.observations.size();
    source.observations.clear();
  }
  return true;
}

// Also waits for the worker to finish the queue, and reduces any failure to false without its
// message.
bool flush_sources(DuckTexturePack* pack) { return duck_texture_pack_flush_dumps(pack, nullptr, 0) == 1; }

}  // namespace duckpack

using namespace duckpack;

extern "C" {

// Returns 1 when something new was recorded, 0 when the draw added nothing or cannot be dumped,
// and -1 on an error, including one left by an earlier write.
int duck_texture_pack_dump_draw(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                char* err, size_t err_size) {
  if (!pack || !query) return -1;
  try {
    const HdTextureDrawQuery& q = *query;
    Rect area;
    if (!query_rect(q, &area)) return 0;
    {
      std::lock_guard<std::mutex> hold(pack->worker.mutex);
      if (!pack->worker.worker_error.empty()) {
        copy_message(err, err_size, pack->worker.worker_error);
        return -1;
      }
    }
    // Done before the 16-bit filter, so uploads read only by such draws are still marked as used.
    for (const Upload& u : pack->uploads)
      if (rects_intersect(u.rect, area)) u.source->used = true;
    const DuckTexturePackConfig& c = pack->config;
    if (q.texture_format == 2 && !c.DumpC16Textures) return 0;
    int result = 0;
    if (c.DumpTexturePages) {
      // In page mode a snapshot belongs to one page position, format and, for indexed formats,
      // palette position. It is taken at the first draw that needs it and reused as long as it
      // stays in page_sources.
      SharedSource page;
      for (const PageSource& p : pack->page_sources) {
        if (p.texture_format != q.texture_format || p.source->rect.x != q.page_x || p.source->rect.y != q.page_y)
          continue;
        if (q.texture_format < 2 && (p.clut_x != q.clut_x || p.clut_y != q.clut_y)) continue;
        page = p.source;
        break;
      }
      if (!page) {
        const Rect r{q.page_x, q.page_y, 256u >> shift_of(q.texture_format), 256};
        page = capture_source(pack, r, q.vram, 1);
        if (page) pack->page_sources.push_back(PageSource{page, q.texture_format, q.clut_x, q.clut_y});
      }
      if (page) result = record_usage(pack, *page, area, q, semi_transparent);
    } else {
      for (size_t i = 0; i < pack->uploads.size(); i++) {
        const Upload u = pack->uploads[i];
        if (!rects_intersect(u.rect, area)) continue;
        // Each upload records only its own share of the read: an upload over columns 320 to 383
        // and a read over 352 to 415 give x = 352 and width 32.
        const uint32_t x0 = std::max(u.rect.x, area.x), y0 = std::max(u.rect.y, area.y);
        const uint32_t x1 = std::min(u.rect.x + u.rect.width, area.x + area.width);
        const uint32_t y1 = std::min(u.rect.y + u.rect.height, area.y + area.height);
        if (record_usage(pack, *u.source, Rect{x0, y0, x1 - x0, y1 - y0}, q, semi_transparent) == 1) result = 1;
      }
    }
    if (!pack->last_error.empty()) {
      copy_message(err, err_size, pack->last_error);
      return -1;
    }
    // The clock is read only once in 256 draws, and a checkpoint runs at most once a second. The
    // next time is set first, so a failing checkpoint is not repeated at once.
    if ((++pack->draw_counter & 0xFFu) == 0) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= pack->next_checkpoint) {
        pack->next_checkpoint = now + std::chrono::seconds(1);
        if (duck_texture_pack_checkpoint_dumps(pack, err, err_size) != 1) return -1;
      }
    }
    return result;
  } catch (const std::exception& e) {
    copy_message(err, err_size, e.what());
  } catch (...) {
    copy_message(err, err_size, "texture dump allocation failed");
  }
  return -1;
}

int duck_texture_pack_checkpoint_dumps(DuckTexturePack* pack, char* err, size_t err_size) {
  if (!pack) return -1;
  try {
    // One failing source does not stop the others. Success means the dumps were queued, not that
    // their files exist yet.
    bool ok = true;
    for (const SharedSource& s : pack->sources)
      if (s->pending && !finalize_source(pack, *s, true)) ok = false;
    if (ok) return 1;
    copy_message(err, err_size, pack->last_error);
  } catch (const std::exception& e) {
    copy_message(err, err_size, e.what());
  } catch (...) {
    copy_message(err, err_size, "texture dump checkpoint allocation failed");
  }
  return -1;
}

int duck_texture_pack_flush_dumps(DuckTexturePack* pack, char* err, size_t err_size) {
  if (!pack) return -1;
  try {
    bool ok = true;
    // Must finish before the worker's mutex is taken below, because finalizing an observation
    // locks that same mutex.
    for (const SharedSource& s : pack->sources)
      if (!finalize_source(pack, *s, false)) ok = false;
    Worker& w = pack->worker;
    std::unique_lock<std::mutex> lk(w.mutex);
    // An empty queue is not enough, as the last job may still be being written; dump_busy covers
    // it.
    w.wake.wait(lk, [&] { return w.dump_queue.empty() && !w.dump_busy; });
    if (!w.worker_error.empty()) {
      copy_message(err, err_size, w.worker_error);
      return -1;
    }
    lk.unlock();
    if (ok) return 1;
    copy_message(err, err_size, pack->last_error);
  } catch (const std::exception& e) {
    copy_message(err, err_size, e.what());
  } catch (...) {
    copy_message(err, err_size, "texture dump finalization allocation failed");
  }
  return -1;
}

void duck_texture_pack_reset_dump(DuckTexturePack* pack) {
  if (!pack) return;
  // Comes before the errors are cleared, since flushing can set them again; its result is ignored
  // for that reason.
  duck_texture_pack_flush_dumps(pack, nullptr, 0);
  // A new history lets the same names be queued again, while files already on disk are still left
  // as they are. Replacing the object instead of emptying it leaves any other holder of the old
  // one undisturbed.
  pack->dump_history = std::make_shared<DumpHistory>();
  pack->last_error.clear();
  std::lock_guard<std::mutex> hold(pack->worker.mutex);
  pack->worker.worker_error.clear();
}

}  // extern "C"
