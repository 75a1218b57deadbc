// The GPU register snapshot: every front-end register as one 288-byte little-endian stream (savestates, netplay
// digests, render-pass checkpoints), its validated reader, the named-field dump and the pass checkpoint slot.
// Called by savestates, render passes and outside comparison tools. Emulation thread only.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/psx_devices.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_ws.h"

namespace {

// One field of the stream: its name, where it lives in GpuRegs and its width in the stream (and in memory).
struct Field {
  const char* name;
  size_t offset;
  // Either 2, 4 or 64. A width of 64 marks the sixteen command words, which emit, parse and the
  // dump handle in a branch of their own.
  uint8_t width;
  // Whether the general path of gpu_cosim_dump prints the field. The command words carry false yet
  // still appear, because the dump handles them before it tests this flag.
  bool dumped;
};

// The width must equal the size of the member, since values are copied to and from GpuRegs by
// offset with exactly that many bytes.
#define F(n, w) {#n, offsetof(GpuRegs, n), w, true}
#define FQ(n, w) {#n, offsetof(GpuRegs, n), w, false}
// The 24-bit present hold word is synthesised from two fields; it has no single home.
constexpr size_t kHoldWord = (size_t)-1;
// The order of this table is the stream layout, and emit, parse, the sizing pass and the dump all
// walk it. Reordering entries changes the meaning of existing streams. Adding one changes the
// total, so the exact size test then refuses streams of the former length.
const Field kFields[] = {
    F(texpage_x, 4), F(texpage_y, 4), F(semi_transparency, 4), F(texpage_colors, 4), F(dither_enabled, 4),
    F(draw_to_display, 4), F(texture_disable, 4), F(texture_window_value, 4), F(set_mask_bit, 4),
    F(check_mask_bit, 4), F(interlace_field, 4), F(reverse_flag, 4), F(draw_area_left, 4), F(draw_area_top, 4),
    F(draw_area_right, 4), F(draw_area_bottom, 4), F(draw_offset_x, 4), F(draw_offset_y, 4), F(hres1, 4),
    F(hres2, 4), F(vres, 4), F(video_mode, 4), F(display_depth, 4), F(vertical_interlace, 4),
    F(display_disabled, 4), F(irq1_flag, 4), F(dma_direction, 4), F(lcf, 4), F(display_area_x, 4),
    F(display_area_y, 4), F(h_display_x1, 4), F(h_display_x2, 4), F(v_display_y1, 4), F(v_display_y2, 4),
    F(gpuread_latch, 4), F(gp0_state, 4),
    {"gp0_cmd_buf", offsetof(GpuRegs, gp0_cmd_buf), 64, false},
    F(gp0_words_collected, 4), F(gp0_words_needed, 4), F(gp0_next_source_addr, 4), F(gp0_cmd_source_addr, 4),
    F(polyline_color, 2), F(polyline_prev_x, 4), F(polyline_prev_y, 4), F(polyline_prev_c, 2),
    F(polyline_semi_trans, 4), F(polyline_has_prev, 4), F(vram_write_x, 2), F(vram_write_y, 2),
    F(vram_write_w, 2), F(vram_write_h, 2), F(vram_write_col, 2), F(vram_write_row, 2),
    F(vram_write_remaining, 4), F(vram_read_active, 4), F(vram_read_x, 2), F(vram_read_y, 2), F(vram_read_w, 2),
    F(vram_read_h, 2), F(vram_read_col, 2), F(vram_read_row, 2), FQ(s_d24_upload_x1, 4),
    {"s_d24_present_hold", kHoldWord, 4, false}, FQ(s_d24_prev_disp_h, 4),
};
#undef F
#undef FQ

// The emitter: with a null `out` it only counts bytes (the sizing pass); otherwise it writes each field after
// checking that it fits, and fails at the first field that does not.
struct Cursor {
  uint8_t* out;
  // One past the last writable byte; not consulted while `out` is null.
  uint8_t* end;
  size_t bytes;
};

void put_le(uint8_t* p, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) p[i] = (uint8_t)(v >> (8 * i));
}
// Each byte is widened to 64 bits before the shift, so a high byte cannot spill into the sign of
// an int.
uint64_t get_le(const uint8_t* p, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v |= (uint64_t)p[i] << (8 * i);
  return v;
}

uint64_t field_value(const GpuRegs& r, const Field& f) {
  const uint8_t* base = reinterpret_cast<const uint8_t*>(&r);
  // Bits 0-7 hold the count, bit 8 the skip flag, and bit 9 is always set to mark this layout. A
  // hold of 3 with skip set gives 0x303.
  if (f.offset == kHoldWord)
    return (uint32_t)((r.s_d24_present_hold & 0xFF) | (r.s_d24_present_skip ? 0x100 : 0) | 0x200);
  if (f.width == 2) {
    uint16_t v;
    std::memcpy(&v, base + f.offset, 2);
    return v;
  }
  uint32_t v;
  std::memcpy(&v, base + f.offset, 4);
  return v;
}

bool emit(const GpuRegs& r, Cursor* c) {
  for (const Field& f : kFields) {
    if (c->out) {
      // Comparing the room left with the width avoids forming a pointer beyond the buffer.
      if ((size_t)(c->end - c->out) < f.width) return false;
      if (f.width == 64) {
        for (int i = 0; i < 16; ++i) put_le(c->out + 4 * i, r.gp0_cmd_buf[i], 4);
      } else {
        put_le(c->out, field_value(r, f), f.width);
      }
      c->out += f.width;
    }
    c->bytes += f.width;
  }
  return true;
}

// The length comes from the table itself through a counting run of emit, so no separate constant
// has to follow a change to kFields.
size_t stream_bytes() {
  Cursor c = {nullptr, nullptr, 0};
  emit(g_gpu, &c);
  return c.bytes;
}

// Fields are stored as they are read, so a failure midway leaves `r` partly overwritten. Callers
// therefore parse into a scratch copy and assign it to g_gpu only on success. Values are not
// judged here; that is the task of regs_valid.
bool parse(const uint8_t* p, size_t size, GpuRegs* r) {
  const uint8_t* end = p + size;
  uint8_t* base = reinterpret_cast<uint8_t*>(r);
  for (const Field& f : kFields) {
    if ((size_t)(end - p) < f.width) return false;
    if (f.width == 64) {
      for (int i = 0; i < 16; ++i) r->gp0_cmd_buf[i] = (uint32_t)get_le(p + 4 * i, 4);
    } else if (f.offset == kHoldWord) {
      // With bit 9 set, bit 8 is the skip flag: 0x303 gives hold 3, skip 1. Without it the skip
      // flag follows from the count: 3 gives hold 3, skip 1, and 0 gives both zero.
      const uint32_t w = (uint32_t)get_le(p, 4);
      r->s_d24_present_hold = (int32_t)(w & 0xFF);
      // Older streams held the count alone in this word.
      r->s_d24_present_skip = (w & 0x200) ? ((w >> 8) & 1) : ((w & 0x1FF) != 0);
    } else if (f.width == 2) {
      const uint16_t v = (uint16_t)get_le(p, 2);
      std::memcpy(base + f.offset, &v, 2);
    } else {
      const uint32_t v = (uint32_t)get_le(p, 4);
      std::memcpy(base + f.offset, &v, 4);
    }
    p += f.width;
  }
  return true;
}

// A live transfer rectangle and cursor must lie within what the port can reach.
bool transfer_ok(uint32_t w, uint32_t h, uint32_t col, uint32_t row) {
  return w >= 1 && w <= 1024 && h >= 1 && h <= 512 && col < w && row < h;
}

// Fields that index buffers or drive a transfer must be ones the port itself could have left.
bool regs_valid(const GpuRegs& r) {
  if (r.gp0_state > 4) return false;
  if (r.gp0_words_collected > 16 || r.gp0_words_needed > 16) return false;
  if (r.gp0_state == 1) {
    const int len = gp0_command_word_count((uint8_t)(r.gp0_cmd_buf[0] >> 24));
    // While parameters are being gathered, word 0 is already held and at least one word is still
    // due. A four-word command thus allows 1, 2 or 3 collected words, and the stored length must
    // agree with the opcode in the top byte of word 0.
    if (len < 2 || r.gp0_words_needed != (uint32_t)len || r.gp0_words_collected < 1 ||
        r.gp0_words_collected >= r.gp0_words_needed)
      return false;
  }
  if ((r.gp0_state == 3 || r.gp0_state == 4) && r.polyline_has_prev > 3) return false;
  if (r.gp0_state == 2) {
    if (!transfer_ok(r.vram_write_w, r.vram_write_h, r.vram_write_col, r.vram_write_row)) return false;
    // Two 16-bit pixels travel per word, rounded up: a 3 by 3 upload has 9 pixels and takes at
    // most 5 words.
    const uint32_t max_words = (r.vram_write_w * r.vram_write_h + 1) / 2;
    if (r.vram_write_remaining < 1 || r.vram_write_remaining > max_words) return false;
  }
  if (r.vram_read_active > 1) return false;
  // The read rectangle is tested only while a download is active, so leftover values from a
  // finished one do not cause a refusal.
  if (r.vram_read_active && !transfer_ok(r.vram_read_w, r.vram_read_h, r.vram_read_col, r.vram_read_row))
    return false;
  if (r.s_d24_upload_x1 < 0 || r.s_d24_upload_x1 > 1024) return false;
  return true;
}

// The back end is handed these values by call, so this must run after g_gpu has been replaced.
void resend_backend_state() {
  const GpuRegs& r = g_gpu;
  gr_set_texture_window(r.texture_window_value);
  gr_set_draw_area((int)r.draw_area_left, (int)r.draw_area_top, (int)r.draw_area_right, (int)r.draw_area_bottom);
  gr_set_draw_offset(r.draw_offset_x, r.draw_offset_y);
  gr_set_mask_bits((int)r.set_mask_bit, (int)r.check_mask_bit);
  gr_set_dither((int)r.dither_enabled);
}

// Checkpoint slot of render passes.
uint8_t s_pass_regs[512];
// Zero means the slot is empty; restore then does nothing.
size_t s_pass_regs_len = 0;
// This counter and the two records below live outside GpuRegs, so the stream does not carry them
// and they are saved beside it.
uint32_t s_pass_poll_count = 0;
GpuDoffStats s_pass_doff;
GpuSplitTrace s_pass_split_this;

constexpr uint64_t kFnvPrime = 0x100000001B3ull;
constexpr uint64_t kFnvStart = 0x14650FB0739D0383ull;

}  // namespace

extern "C" {

unsigned gpu_snapshot_bytes(void) { return (unsigned)stream_bytes(); }

// No size is passed, so the caller must provide at least gpu_snapshot_bytes() bytes. A null buffer
// is ignored.
void gpu_snapshot_write(uint8_t* buf) {
  if (!buf) return;
  Cursor c = {buf, buf + stream_bytes(), 0};
  emit(g_gpu, &c);
}

// Runs the same tests as gpu_snapshot_read on a scratch copy, leaving the live registers
// unchanged.
int gpu_snapshot_validate(const uint8_t* buf, size_t size) {
  if (!buf || size != stream_bytes()) return 0;
  GpuRegs scratch = g_gpu;
  return parse(buf, size, &scratch) && regs_valid(scratch);
}

int gpu_snapshot_read(const uint8_t* buf, size_t size) {
  if (!buf || size != stream_bytes()) return 0;
  GpuRegs scratch = g_gpu;
  if (!parse(buf, size, &scratch) || !regs_valid(scratch)) return 0;
  // Nothing live changes before this point, so a refused stream leaves the machine as it was. The
  // calls below take their arguments from g_gpu and must follow the assignment.
  g_gpu = scratch;
  psx_video_timing_set_pal((int)(g_gpu.video_mode & 1));
  gpu_ws_reset_scene_state(1);
  gr_set_draw_area((int)g_gpu.draw_area_left, (int)g_gpu.draw_area_top, (int)g_gpu.draw_area_right,
                   (int)g_gpu.draw_area_bottom);
  gr_set_dither((int)g_gpu.dither_enabled);
  // A snapshot may be taken in the middle of a CPU-to-VRAM upload, so the back end is told whether
  // one is in progress.
  gr_vram_upload_set_open(g_gpu.gp0_state == 2);
  ws_nw_sync_target();
  // The back end draws with the restored texture window, offset and mask rules, not with stale ones.
  gr_set_texture_window(g_gpu.texture_window_value);
  gr_set_draw_offset(g_gpu.draw_offset_x, g_gpu.draw_offset_y);
  gr_set_mask_bits((int)g_gpu.set_mask_bit, (int)g_gpu.check_mask_bit);
  return 1;
}

unsigned gpu_cosim_snapshot_bytes(void) { return gpu_snapshot_bytes(); }

// A larger buffer is accepted and the bytes after the stream stay untouched; a smaller one returns
// 0 with nothing written.
int gpu_cosim_snapshot_write(uint8_t* buf, size_t size) {
  if (!buf || size < stream_bytes()) return 0;
  Cursor c = {buf, buf + size, 0};
  return emit(g_gpu, &c) ? 1 : 0;
}

void gpu_cosim_dump(char* text, size_t size) {
  if (!text || size < 2) return;
  size_t pos = 0;
  text[0] = '\0';
  auto append = [&](const char* fmt, const char* name, unsigned long long v) -> bool {
    int n = name ? std::snprintf(text + pos, size - pos, fmt, name, v) : std::snprintf(text + pos, size - pos, fmt, v);
    if (n < 0) {
      text[0] = '\0';
      pos = 0;
      return false;
    }
    // snprintf returns the length it wanted, so a result that fills the remaining room means
    // truncation. The dump then stops, still terminated but without its closing newline.
    if ((size_t)n >= size - pos) {
      pos = size - 1;  // what fits stays
      return false;
    }
    pos += (size_t)n;
    return true;
  };
  for (const Field& f : kFields) {
    if (f.width == 64) {
      for (int i = 0; i < 16; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "gp0_cmd_buf%d", i);
        if (!append(" %s %08llx", name, g_gpu.gp0_cmd_buf[i])) return;
      }
      continue;
    }
    if (!f.dumped) continue;
    // Values print as unsigned hex of the stored width, so a drawing offset of -1 appears as
    // ffffffff.
    if (!append(" %s %llx", f.name, field_value(g_gpu, f))) return;
  }
  if (pos + 1 < size) {
    text[pos++] = '\n';
    text[pos] = '\0';
  }
}

int gpu_pass_checkpoint_save(void) {
  const size_t n = stream_bytes();
  if (n > sizeof s_pass_regs) return 0;
  Cursor c = {s_pass_regs, s_pass_regs + n, 0};
  if (!emit(g_gpu, &c)) return 0;
  // Set only once the whole stream is written, because a nonzero length is what tells restore the
  // slot is filled. A second save replaces the first.
  s_pass_regs_len = n;
  s_pass_poll_count = g_gpustat_poll_count;
  s_pass_doff = g_doff_frame;
  s_pass_split_this = g_split_trace_this;
  gpu_ws_presentation_save();
  return 1;
}

void gpu_pass_checkpoint_restore(void) {
  if (!s_pass_regs_len) return;
  GpuRegs scratch = g_gpu;
  if (parse(s_pass_regs, s_pass_regs_len, &scratch)) g_gpu = scratch;
  g_gpustat_poll_count = s_pass_poll_count;
  g_doff_frame = s_pass_doff;
  g_split_trace_this = s_pass_split_this;
  gpu_ws_presentation_restore();
  resend_backend_state();
  ws_nw_sync_target();
  gpu_ws_presentation_restore();  // nothing the re-synchronisation changed survives
  // The checkpoint is used up: another restore without a new save has no effect.
  s_pass_regs_len = 0;
}

// Folds each stream byte into the hash by xor then multiply, wrapping at 64 bits, as FNV-1a does.
// Returns 0 if the stream would not fit the local buffer.
uint64_t gpu_pass_state_hash(void) {
  uint8_t buf[512];
  const size_t n = stream_bytes();
  if (n > sizeof buf) return 0;
  Cursor c = {buf, buf + n, 0};
  emit(g_gpu, &c);
  uint64_t h = kFnvStart;
  for (size_t i = 0; i < n; ++i) {
    h ^= buf[i];
    h *= kFnvPrime;
  }
  // The poll count is not in the stream, so it is mixed in afterwards, as one value rather than
  // byte by byte. States that differ only in this count therefore hash differently.
  h ^= (uint64_t)g_gpustat_poll_count;
  h *= kFnvPrime;
  return h;
}

}  // extern "C"
