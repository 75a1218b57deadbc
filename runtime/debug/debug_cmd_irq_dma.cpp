// Interrupt, timer and DMA inspection commands: the interrupt controller with the CPU's interrupt bits, the vblank
// rate and video timing, the distance to each device's next interrupt, the root counters, the DMA controller with
// its GPU ordering-table walks, and the DMA register trace and CD-ROM DMA history rings.
// Main (guest) thread, inside debug_server_poll; they only read, apart from the trace clear.
#include <cstring>

#include "cdrom_spu/cdrom.h"
#include "core/dma_internal.h"
#include "core/psx_devices.h"
#include "core/psx_sched.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "gpu/gpu_state.h"
#include "input/sio.h"

namespace {

// Each command takes the device state through accessor calls or globals and formats it as one JSON
// object, either directly or in a DebugText buffer when the reply has a list. The two ring dumps
// follow the same path: clamp the requested count, get the ring and its valid window from the
// controller, size the buffer by the count, then let debug_ring_list step through sequence numbers
// and call back for each record. The callback finds the slot by modulo and skips it when the
// stored sequence differs. The lower limit of 1 on the count also keeps the unsigned budget
// arithmetic from wrapping.
int32_t clamp_count(int32_t v, int32_t hi) { return v < 2 ? 1 : v > hi ? hi : v; }

// The DMA controller's register trace record (the controller's own layout).
struct DmaTraceRecord {
  // The record's own sequence number, which the dump compares with the one it asked for to tell
  // whether the slot still holds that record.
  uint64_t seq;
  // The ring arrives as an untyped pointer and is cast to this struct, so order and widths have to
  // match the writer exactly. That is why reg, value and mask stay here although the dump doesn't
  // print them.
  uint32_t frame, kind, ch, words, reg, value, mask, madr, bcr, chcr, dpcr, dicr_before, dicr_after, istat_before,
      istat_after, func, store_pc;
};
// These sizes must equal those of the controller's rings, because they turn a sequence into a
// slot. They are also the largest counts the two dumps accept.
constexpr uint64_t kDmaTraceRing = 16384, kCdHistoryRing = 8192;

// The kind is stored as the character code of a letter, so 83 ('S') gives "start".
const char* dma_kind_name(uint32_t k) {
  switch (k) {
  case 'W': return "write";
  case 'S': return "start";
  case 'C': return "complete";
  default: return "unknown";
  }
}

}  // namespace

void cmd_irq_state(int32_t id, const char*) {
  // Register 12 of coprocessor 0 is the status register. With no CPU yet it reads as 0, and the
  // three bits below print 0 too.
  const uint32_t sr = s_cpu ? s_cpu->cop0[12] : 0;
  // An interrupt from the controller reaches the CPU only when pending is nonzero and both IEc
  // (bit 0) and IM2 (bit 10) are set. For example, sr = 0x00400401 prints IEc, IM2 and BEV as 1.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\",\"cop0_sr\":\"0x%08X\","
      "\"IEc\":%d,\"IM2\":%d,\"BEV\":%d,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"}",
      id, i_stat, i_mask, i_stat & i_mask, sr, int(sr & 1), int((sr >> 10) & 1), int((sr >> 22) & 1), dma_get_dpcr(),
      dma_get_dicr());
}

void cmd_vblank_rate(int32_t id, const char*) {
  // No rate is computed here: the reply gives counts and cycle lengths, and the caller derives the
  // rate from them.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,\"pollhack_raise\":%llu,\"doff_min\":%d,"
      "\"doff_max\":%d,\"doff_cnt\":%u,\"video_standard\":\"%s\",\"vblank_cycles\":%u,\"hblank_cycles\":%u,"
      "\"lines_per_frame\":%u,\"video_standard_changes\":%u}",
      id, (unsigned long long)g_vblank_raise_count, (unsigned long long)g_vblank_deliver_count,
      (unsigned long long)g_pollhack_vblank_count, g_doff_min_last, g_doff_max_last, g_doff_cnt_last,
      psx_video_timing_is_pal() ? "PAL" : "NTSC", g_psx_vblank_cycles, g_psx_hblank_cycles, g_psx_lines_per_frame,
      unsigned(psx_video_timing_generation()));
}

void cmd_cycles_to_next_event(int32_t id, const char*) {
  // The four device distances are asked for with the current i_mask, the same value the reply
  // prints, so they have to be read together with it.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"cycles_to_next_event\":%u,\"timers\":%u,"
      "\"cdrom\":%u,\"dma\":%u,\"sio\":%u}",
      id, i_stat, i_mask, cycles_to_next_event(), timers_cycles_to_irq(i_mask), cdrom_cycles_to_irq(i_mask),
      dma_cycles_to_irq(i_mask), sio_cycles_to_irq(i_mask));
}

void cmd_timers_state(int32_t id, const char*) {
  uint16_t counters[3], targets[3];
  uint32_t modes[3], latches[3], fracs[3];
  // One call fills all five arrays, so the values of the three counters belong to the same
  // snapshot.
  timers_get_snapshot(counters, modes, targets, latches, fracs);
  DebugText t(1024);
  t.add("{\"id\":%d,\"ok\":true,\"timers\":[", id);
  // An entry takes fewer than 100 characters even with the largest values, so three of them and
  // the frame fit in 1024 bytes. The mode is cut to 16 bits to match its four hex digits.
  for (int i = 0; i < 3; ++i)
    t.add("%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%d,\"frac\":%u}", i ? "," : "",
          i, unsigned(counters[i]), modes[i] & 0xFFFFu, unsigned(targets[i]), int(latches[i]), fracs[i]);
  t.add("]}");
  debug_server_send_line(t.buf);
}

void cmd_dma_state(int32_t id, const char*) {
  DmaDebugState st{};
  dma_debug_get_state(&st);
  GpuOtStats ot{};
  dma_debug_get_gpu_ot_stats(&ot);
  DebugText t(4096);
  if (!t.ok()) {
    debug_server_send_error(id, "oom");
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[", id, st.dpcr, st.dicr);
  // The length test leaves 192 bytes of the 4096 for the entry about to be added and the text
  // after it.
  for (int ch = 0; ch < 7 && t.len < 3904; ++ch) {
    const DmaDebugChannel& c = st.ch[ch];
    t.add("%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,\"remaining_words\":%u,"
          "\"cycles_accum\":%u}",
          ch ? "," : "", ch, c.madr, c.bcr, c.chcr, c.busy, c.remaining, c.cycles);
  }
  t.add("]");
  t.add(",\"gpu_ot\":{\"starts\":%llu,\"starts_dropped\":%llu,\"completes\":%llu,\"cancels\":%llu,\"nodes_last\":%u,"
        "\"nodes_max\":%u,\"words_last\":%u,\"words_max\":%u,\"cycles_last\":%llu,\"cycles_max\":%llu,\"active\":%u}",
        (unsigned long long)ot.walks_started, (unsigned long long)ot.restarts, (unsigned long long)ot.walks_completed,
        (unsigned long long)ot.walks_cancelled, ot.last_nodes, ot.max_nodes, ot.last_words, ot.max_words,
        (unsigned long long)ot.last_cycles, (unsigned long long)ot.max_cycles, unsigned(ot.active));
  t.add(",\"gpu_ot_chcr\":{\"reads_total\":%llu,\"reads_in_walk\":%llu,\"cancel_ring_count\":%u,"
        "\"initiator_pc\":\"0x%08X\"},\"gpu_ot_cancels\":[",
        (unsigned long long)ot.chcr2_reads, (unsigned long long)ot.chcr2_reads_walking, ot.cancel_idx,
        ot.initiator_pc);
  // cancel_idx counts all cancels and is not a slot number; the ring keeps the last 8.
  const uint32_t held = ot.cancel_idx < 8 ? ot.cancel_idx : 8;
  for (uint32_t k = 0; k < held && t.len < 3904; ++k) {
    // Oldest first. With cancel_idx = 10, held is 8 and the slots run 2, 3 and so on to 7, then 0
    // and 1. With cancel_idx = 3 they are 0, 1 and 2.
    const GpuOtCancel& c = ot.cancels[(ot.cancel_idx - held + k) % 8];
    t.add("%s{\"pc\":\"0x%08X\",\"chcr\":\"0x%08X\",\"nodes\":%u,\"words\":%u,\"cycles\":%u,\"polls\":%u}",
          k ? "," : "", c.store_pc, c.chcr2, c.nodes, c.words, c.cycles, c.polls);
  }
  t.add("]}");
  debug_server_send_line(t.buf);
}

void cmd_dma_trace_dump(int32_t id, const char* line) {
  const int32_t count = clamp_count(debug_json_int(line, "count", 256, nullptr), 16384);
  const void* raw = nullptr;
  // The accessor returns the total and sets raw in the same call, so the cast on the next line has
  // to come after it.
  const DebugRingWindow w = debug_ring_window(dma_debug_get_trace(&raw), kDmaTraceRing);
  const DmaTraceRecord* ring = static_cast<const DmaTraceRecord*>(raw);
  // 512 bytes are reserved per record, which makes about 8 MB at the largest count; hence the
  // check for a failed allocation.
  DebugText t(size_t(count) * 512 + 256);
  if (!t.ok()) {
    debug_server_send_error(id, "oom");
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)w.total,
        (unsigned long long)w.oldest);
  // The budget is 512 bytes under the buffer size. At count = 1 it is 256 of 768 bytes; a count of
  // 0 would wrap it.
  const int emitted = debug_ring_list(
      t, debug_ring_newest_first(w, uint64_t(count)), w.total, false, size_t(count) * 512 - 256, uint64_t(count),
      [&](uint64_t seq, const char* sep) {
        const DmaTraceRecord& e = ring[seq % kDmaTraceRing];
        // Sequences 5 and 16389 share slot 5. If the slot holds another sequence than the one
        // wanted, nothing is printed for it.
        if (e.seq != seq) return false;
        t.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\","
              "\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_before\":\"0x%08X\",\"dicr_after\":\"0x%08X\","
              "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
              sep, (unsigned long long)e.seq, e.frame, dma_kind_name(e.kind), e.ch, e.words, e.madr, e.bcr, e.chcr,
              e.dpcr, e.dicr_before, e.dicr_after, e.istat_before, e.istat_after, e.func, e.store_pc);
        return true;
      });
  // The number comes last because it is known only after the walk. It can be lower than the
  // requested count.
  t.add("],\"emitted\":%d}", emitted);
  debug_server_send_line(t.buf);
}

void cmd_dma_trace_clear(int32_t id, const char*) {
  dma_debug_clear_trace();
  send_ok(id);
}

void cmd_dma_cdrom_history(int32_t id, const char* line) {
  const int32_t count = clamp_count(debug_json_int(line, "count", 256, nullptr), 8192);
  // -1, or another negative number, leaves that side of the frame range open.
  const int32_t frame_lo = debug_json_int(line, "frame_lo", -1, nullptr);
  const int32_t frame_hi = debug_json_int(line, "frame_hi", -1, nullptr);
  const int32_t newest = debug_json_int(line, "newest", 0, nullptr);
  const DmaCdromHistoryRecord* ring = nullptr;
  const DebugRingWindow w = debug_ring_window(dma_debug_get_cdrom_history(&ring), kCdHistoryRing);
  // A record needs more room here than in the register trace, as it carries up to 32 data words
  // besides its fields.
  const size_t size = size_t(count) * 1152 + 256;
  DebugText t(size);
  if (!t.ok()) {
    debug_server_send_error(id, "oom");
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)w.total,
        (unsigned long long)w.oldest);
  const uint64_t held = w.total - w.oldest;
  // With newest set, the start is count records before the end; otherwise it is the oldest record
  // held. For total = 10000, oldest = 1808 and count = 256 that is 9744 or 1808. The frame filter
  // runs afterwards, so newest together with a frame range searches only those last records and
  // may list fewer.
  const uint64_t first = newest && uint64_t(count) < held ? w.total - uint64_t(count) : w.oldest;
  const int emitted = debug_ring_list(
      t, first, w.total, false, size_t(count) * 1152 - 896, uint64_t(count), [&](uint64_t seq, const char* sep) {
        const DmaCdromHistoryRecord& e = ring[seq % kCdHistoryRing];
        if (e.seq != seq) return false;
        // The sign is tested before the cast, since -1 would turn into 4294967295 and reject
        // nearly every record. Both bounds are inclusive and look at the start frame only, so a
        // transfer that began before frame_lo is skipped even if it ended inside the range.
        if (frame_lo >= 0 && e.frame_start < uint32_t(frame_lo)) return false;
        if (frame_hi >= 0 && e.frame_start > uint32_t(frame_hi)) return false;
        t.add("%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\",\"final_addr\":\"0x%08X\","
              "\"requested_words\":%u,\"moved_words\":%u,\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\","
              "\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\",\"i_stat_start\":\"0x%08X\",\"i_stat_end\":\"0x%08X\","
              "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"lba\":%d,\"sector_size\":%d,\"sector_read_pos_start\":%d,"
              "\"sector_read_pos_end\":%d,\"mode\":\"0x%02X\",\"sector_available_start\":%u,"
              "\"sector_available_end\":%u,\"completed\":%u,\"first_words\":",
              sep, (unsigned long long)e.seq, e.frame_start, e.frame_end, e.start_addr, e.final_addr,
              e.requested_words, e.moved_words, e.bcr, e.chcr, e.dpcr, e.dicr_start, e.dicr_end, e.i_stat_start,
              e.i_stat_end, e.func, e.pc, e.lba, e.sector_size, e.sector_read_pos_start, e.sector_read_pos_end,
              unsigned(e.mode), e.sector_available_start, e.sector_available_end, unsigned(e.completed));
        // The words are written straight into the text buffer and t.len is moved along, so the
        // next t.add continues behind them. The stored count is capped at 16 words per array.
        append_word_array(t.buf, t.cap, &t.len, e.first_words, e.first_count < 16 ? e.first_count : 16);
        t.add(",\"last_words\":");
        append_word_array(t.buf, t.cap, &t.len, e.last_words, e.last_count < 16 ? e.last_count : 16);
        t.add("}");
        return true;
      });
  t.add("],\"emitted\":%d}", emitted);
  debug_server_send_line(t.buf);
}
