// CD-ROM diagnostics: the record layouts as the debug server reads them (filled by the real code), the trace ring
// and its kinds, the sector timing ring and its summary, the read bursts and the last-sector copy.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cdrom_test_util.h"
#include "host/host_values.h"

using namespace cdt;

namespace {

// Reads a field by its byte offset, so a moved or resized member fails the test even if the code
// still compiles. The copy through memcpy also works at offsets that are not aligned for T.
template <typename T>
T at(const void* record, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
  return v;
}

// Needs at least one record, since n is the number written so far and n - 1 the newest. The
// reference points into the live ring, so its contents change once the ring comes round to that
// slot.
const CdromTraceRecord& trace_newest() {
  const CdromTraceRecord* ring = nullptr;
  const uint64_t n = cdrom_debug_get_trace(&ring);
  return ring[(n - 1) % 65536];
}

// Every trace record of `kind` still in the ring.
std::vector<CdromTraceRecord> trace_of(char kind) {
  const CdromTraceRecord* ring = nullptr;
  const uint64_t n = cdrom_debug_get_trace(&ring);
  std::vector<CdromTraceRecord> v;
  // Starts at the oldest record still held: with 65537 written, record 0 is gone and the walk
  // covers 1 to 65536. Records come out as copies, oldest first.
  for (uint64_t s = n > 65536 ? n - 65536 : 0; s < n; ++s)
    if (ring[s % 65536].kind == kind) v.push_back(ring[s % 65536]);
  return v;
}

// The keys of a JSON member list, in order.
std::vector<std::string> json_keys(const std::string& text) {
  std::vector<std::string> keys;
  // Takes each quoted string as a key, which holds only as long as no value is a string and the
  // quotes come in pairs. Moving i to the closing quote makes the next search start behind it.
  for (size_t i = text.find('"'); i != std::string::npos; i = text.find('"', i + 1)) {
    const size_t j = text.find('"', i + 1);
    keys.push_back(text.substr(i + 1, j - i - 1));
    i = j;
  }
  return keys;
}

uint64_t json_value(const std::string& text, const std::string& key) {
  const size_t at = text.find("\"" + key + "\":");
  // A missing key gives all ones, so a comparison with 0 cannot pass by accident. The 3 skips both
  // quotes and the colon. An array value such as late_bins does not parse as a number and has to
  // be searched for as text.
  return at == std::string::npos ? ~0ull : std::strtoull(text.c_str() + at + key.size() + 3, nullptr, 10);
}

std::string timing_json() {
  char buf[4096];
  EXPECT_EQ(cdrom_timing_stats_json(buf, sizeof buf), 1);
  return buf;
}

// A timing record handled `late` cycles after its scheduled cycle `t` (negative: early), with `flags`.
uint64_t timing_record_at(uint64_t t, int64_t late, uint8_t flags) {
  // The schedule and the clock are set by hand, so a record's lateness is exact without running
  // the drive. The sum is signed: t = 10000000 with late = -10 gives 9999990.
  g_cdrom.s_cd_timing_next_due = t;
  psx_cycle_count = uint64_t(int64_t(t) + late);
  const uint64_t seq = cd_timing_begin_sector(7);
  cd_timing_mark(seq, flags);
  return seq;
}

}  // namespace

TEST(CdromDiagLayout, EachRecordFilledByTheControllerReadsAtItsOffsets) {
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  exchange(0x0E, {0x80});
  setloc(21);
  exchange(0x06);
  // Sector 21 announced; 22 and 23 arrive while its INT1 is unacknowledged: 23 is held.
  ASSERT_EQ(wait_irq(), 1);
  // Nothing acknowledges sector 21 during this run, and the pended flags and counters checked
  // below depend on that.
  run(2 * kP2);

  const CdromTraceRecord& t = trace_newest();
  EXPECT_EQ(at<char>(&t, 32), t.kind);
  // Switched on for this one write only, so the newest record is certain to be the write itself.
  cdrom_debug_trace_registers(1);
  psx_write_byte(kIndex, 1);
  cdrom_debug_trace_registers(0);
  const CdromTraceRecord& w = trace_newest();
  EXPECT_EQ(at<char>(&w, 32), 'W');
  EXPECT_EQ(at<uint8_t>(&w, 33), 1) << "width of a register access";
  EXPECT_EQ(at<uint32_t>(&w, 8), kIndex);
  EXPECT_EQ(at<uint32_t>(&w, 12), 1u);
  EXPECT_EQ(at<uint8_t>(&w, 43), 0x80) << "mode";
  EXPECT_EQ(at<uint8_t>(&w, 46), 1) << "reading";

  const CdromCommandRecord* cmds = nullptr;
  const uint64_t nc = cdrom_debug_get_command_history(&cmds);
  // The last two commands were Setloc and ReadN, hence nc - 2 and nc - 1. Setloc's three BCD
  // parameters 00 02 21 fill offsets 35 to 37.
  const CdromCommandRecord& setloc_rec = cmds[(nc - 2) % 8192];
  EXPECT_EQ(at<char>(&setloc_rec, 32), 'C');
  EXPECT_EQ(at<uint8_t>(&setloc_rec, 33), 0x02);
  EXPECT_EQ(at<uint8_t>(&setloc_rec, 34), 3);
  EXPECT_EQ(at<uint8_t>(&setloc_rec, 37), 0x21) << "parameters from 35";
  EXPECT_EQ(at<uint8_t>(&setloc_rec, 68), 1) << "response count";
  EXPECT_EQ(at<uint8_t>(&setloc_rec, 69), 0x02) << "response bytes from 69";
  EXPECT_EQ(at<uint8_t>(&cmds[(nc - 1) % 8192], 69), 0x22) << "ReadN answers with the reading bit";

  const CdromSectorRecord* secs = nullptr;
  const uint64_t ns = cdrom_debug_get_sector_history(&secs);
  ASSERT_GE(ns, 3u);
  // Sectors 21, 22 and 23 are the three newest records, so 21 is at ns - 3. Of its 2048 bytes the
  // record keeps the first 128.
  const CdromSectorRecord& s21 = secs[(ns - 3) % 8192];
  EXPECT_EQ(at<int32_t>(&s21, 8), 21);
  EXPECT_EQ(at<int32_t>(&s21, 12), 2048);
  EXPECT_EQ(at<uint16_t>(&s21, 30), 128);
  const std::vector<uint8_t> user = tovrik_cdrom_fixture_user(21);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&s21) + 32, user.data(), 128), 0) << "captured from 32";
  EXPECT_EQ(at<uint8_t>(&s21, 27), 1) << "delivered";

  CdromTimingRecord tr;
  ASSERT_EQ(cdrom_timing_record(cdrom_timing_total() - 1, &tr), 1);
  EXPECT_EQ(at<int32_t>(&tr, 44), 23);
  EXPECT_EQ(at<uint8_t>(&tr, 48), CD_TIMING_DATA | CD_TIMING_PENDED) << "flags at 48";

  CdromBurst b[1];
  ASSERT_EQ(cdrom_get_bursts(b, 1), 1u);
  EXPECT_EQ(at<uint32_t>(b, 32), 1u) << "divisor at 32";
  EXPECT_EQ(at<uint32_t>(b, 28), 32u) << "the instant rate at 28";

  CdromDebugSnapshot d;
  cdrom_debug_snapshot(&d);
  EXPECT_EQ(at<uint8_t>(&d, 184), 1) << "pending_dataready at 184";
  EXPECT_EQ(at<uint64_t>(&d, 0), cdrom_debug_get_trace(nullptr));
  EXPECT_EQ(at<int32_t>(&d, 100), 23) << "last_sector_lba";
  EXPECT_EQ(at<uint64_t>(&d, 136), g_cdrom_counters.int1_pended);
  // A null destination has to be accepted.
  cdrom_debug_snapshot(nullptr);

  CdromLastSectorInfo info;
  uint8_t bytes[16];
  // 16 bytes are asked for at offset 2040, but the sector ends at 2048, so only 8 are copied.
  EXPECT_EQ(cdrom_debug_copy_last_sector(2040, 16, bytes, &info), 8u);
  EXPECT_EQ(at<uint8_t>(&info, 24), 0x80) << "last_sector_mode at 24";
  EXPECT_EQ(at<int32_t>(&info, 12), 23);
  EXPECT_EQ(std::memcmp(bytes, tovrik_cdrom_fixture_user(23).data() + 2040, 8), 0);
  // An offset equal to the size copies nothing and still fills the info.
  std::memset(&info, 0xFF, sizeof info);
  // The info was filled with 0xFF just before, so a zero in its padding shows that the call wrote
  // it.
  EXPECT_EQ(cdrom_debug_copy_last_sector(2048, 16, bytes, &info), 0u);
  EXPECT_EQ(info.last_sector_size, 2048);
  EXPECT_EQ(info.zero[0], 0);
  EXPECT_EQ(cdrom_debug_copy_last_sector(0, 16, nullptr, &info), 0u);
}

TEST(CdromDiagTrace, TheRingWrapsAndTheClearsEmptyIt) {
  boot();
  EXPECT_EQ(cdrom_debug_get_trace(nullptr), 1u) << "the reset's own record";
  cdrom_read(kIndex);
  EXPECT_EQ(cdrom_debug_get_trace(nullptr), 1u) << "register accesses are traced only while switched on";
  cdrom_debug_trace_registers(1);
  // With the reset's record 0 in place these reads become records 1 to 65536, one more than the
  // ring can hold beside it, and 65536 % 65536 = 0 overwrites the oldest.
  for (int i = 0; i < 65536; ++i) cdrom_read(kIndex);  // kind "R"
  cdrom_debug_trace_registers(0);
  const CdromTraceRecord* ring = nullptr;
  EXPECT_EQ(cdrom_debug_get_trace(&ring), 65537u);
  EXPECT_EQ(ring[0].seq, 65536u) << "record 65536 took slot 0";
  EXPECT_EQ(ring[0].kind, 'R');
  EXPECT_EQ(ring[1].seq, 1u);
  cdrom_debug_clear_trace();
  EXPECT_EQ(cdrom_debug_get_trace(&ring), 0u);
  // Joined by OR, the fields give 0 only if each is 0, here at both ends of the ring.
  EXPECT_EQ(ring[0].seq | ring[0].kind | ring[65535].seq, 0u);

  exchange(0x01);
  EXPECT_GT(cdrom_debug_get_command_history(nullptr), 0u);
  cdrom_debug_clear_command_history();
  const CdromCommandRecord* cmds = nullptr;
  EXPECT_EQ(cdrom_debug_get_command_history(&cmds), 0u);
  EXPECT_EQ(cmds[0].command, 0);
  cdrom_debug_clear_sector_history();
  EXPECT_EQ(cdrom_debug_get_sector_history(nullptr), 0u);
}

TEST(CdromDiagTrace, MaskedResponsesReplacedHeldInterruptsAndNoDmaWordsUnderZero) {
  setenv("PSX_CD_DMA_TRACE", "0", 1);
  boot();
  tovrik_cdrom_mount_fixture(CdromFixture::Raw);
  bank(1);
  // Register 2 of bank 1 is the interrupt enable mask; 0x1F below switches all five bits on again.
  psx_write_byte(kReg2, 0x00);  // every response masked
  command(0x01);
  const std::vector<CdromTraceRecord> f = trace_of('f');
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].b, 3u) << "the masked flag";
  bank(1);
  psx_write_byte(kReg2, 0x1F);
  // The masked response is still held by the controller and has to be cleared away before the read
  // starts.
  ack();
  response();

  // At real speed a slow guest loses the held INT1 to the next sector.
  setloc(21);
  exchange(0x06);
  ASSERT_EQ(wait_irq(), 1);
  // Single speed, with the INT1 of 21 left pending: 22 is held behind it, then 23 takes its place.
  // The record names 23, the sector that arrived, and not the lost 22.
  run(2 * kP1);
  const std::vector<CdromTraceRecord> p = trace_of('P');
  ASSERT_EQ(p.size(), 1u) << "sector 22's held INT1 replaced by 23's";
  EXPECT_EQ(p[0].b, 23u) << "the sector read last";
  ack();
  run(1000);

  bank(0);
  // Bit 7 requests the sector data, so the reads below take words from a loaded buffer.
  psx_write_byte(kReg3, 0x80);
  for (int i = 0; i < 16; ++i) cdrom_dma_read();
  EXPECT_TRUE(trace_of('D').empty()) << "PSX_CD_DMA_TRACE=0";
}

TEST(CdromDiagTiming, RecordsByValidSequenceAndTheWindowReset) {
  boot();
  cdrom_timing_reset();
  // Sequence numbers are compared relative to this one, so the test does not depend on where the
  // reset leaves the count.
  const uint64_t first = cd_timing_begin_sector(1);
  for (int i = 0; i < 4096; ++i) cd_timing_begin_sector(2);
  CdromTimingRecord r;
  EXPECT_EQ(cdrom_timing_total(), first + 4097);
  EXPECT_EQ(cdrom_timing_record(first, &r), 0) << "4097 behind the total";
  EXPECT_EQ(cdrom_timing_record(first + 1, &r), 1) << "4096 behind";
  EXPECT_EQ(cdrom_timing_record(first + 1, nullptr), 0);
  // The total is the number of the next record, which does not exist yet.
  EXPECT_EQ(cdrom_timing_record(cdrom_timing_total(), &r), 0);
  EXPECT_EQ(cdrom_timing_record(UINT64_MAX, &r), 0);

  cd_probe_note(CD_PROBE_SEEK, 1000);
  cd_probe_note(CD_PROBE_STOP, 30);
  cd_stream_start_note();
  std::string j = timing_json();
  EXPECT_EQ(json_value(j, "seek_cycles"), 1000u);
  // The window counts each record begun since the reset, and 4097 - 4096 = 1 of them has already
  // left the ring.
  EXPECT_EQ(json_value(j, "records"), 4097u);
  EXPECT_EQ(json_value(j, "dropped"), 1u);
  EXPECT_EQ(json_value(j, "stream_starts"), 1u);
  cdrom_timing_reset();
  j = timing_json();
  for (const char* k : {"stream_starts", "records", "dropped", "read_start_count", "read_start_cycles", "pause_count",
                        "pause_cycles", "seek_count", "seek_cycles", "motor_count", "motor_cycles", "stop_count",
                        "stop_cycles", "latency_upper_cycles", "window_cycles"})
    EXPECT_EQ(json_value(j, k), 0u) << k;
}

TEST(CdromDiagTiming, TheSummaryCountsDataRecordsIntoItsBins) {
  boot();
  cdrom_timing_reset();
  const uint64_t t = 10000000;
  const struct {
    int64_t late;
    uint8_t flags;
  } records[] = {{0, 0x01}, {1, 0x01}, {64, 0x01}, {65, 0x01}, {1024, 0x01}, {1025, 0x01}, {5000, 0x01},
                 {5001, 0x01}, {-10, 0x01}, {9999999, 0x00}, {3, 0x01 | 0x04}, {3, 0x01 | 0x08}, {3, 0x01 | 0x02}};
  // All share one scheduled cycle, so the lateness alone decides the bin: 0, 1 to 64, 65 to 1024,
  // 1025 to 5000, and above. The record that is 9999999 late lacks flag 0x01 and would spoil the
  // maximum and the span if it were counted.
  for (const auto& rec : records) timing_record_at(t, rec.late, rec.flags);
  // Armed and exposed: 0x6E400 after it was handled is not over one sector, 0x6E401 is.
  for (uint64_t d : {uint64_t(0x6E400), uint64_t(0x6E401)}) {
    const uint64_t seq = timing_record_at(t, 0, 0x01);
    psx_cycle_count = t + 100;
    cd_timing_arm_irq(seq);
    psx_cycle_count = t + d;
    cd_timing_note_exposed();
    psx_cycle_count = t + d + 5;
    // If this later call counted, the first delay would grow from 0x6E400 to 0x6E405 and
    // exposure_over_1x_sector would be 2.
    cd_timing_note_exposed();  // only the first exposure counts
  }
  const std::string j = timing_json();
  const std::vector<std::string> keys = {
      "stream_starts", "records", "dropped", "data_sectors", "schedule_exact", "schedule_early", "schedule_late",
      "late_cycles_avg", "late_cycles_max", "late_bins", "irq_armed", "arm_delay_avg", "arm_delay_max",
      "intc_exposed", "exposure_delay_avg", "exposure_delay_max", "exposure_over_1x_sector", "pended", "lost",
      "dma_refills", "data_span_cycles", "window_cycles", "read_start_count", "read_start_cycles", "pause_count",
      "pause_cycles", "seek_count", "seek_cycles", "motor_count", "motor_cycles", "stop_count", "stop_cycles",
      "latency_upper_cycles"};
  EXPECT_EQ(json_keys(j), keys);
  EXPECT_EQ(json_value(j, "records"), 15u);
  EXPECT_EQ(json_value(j, "data_sectors"), 14u) << "the record without flag 0x01 is not counted";
  EXPECT_EQ(json_value(j, "schedule_exact"), 3u);
  EXPECT_EQ(json_value(j, "schedule_early"), 1u);
  EXPECT_EQ(json_value(j, "schedule_late"), 10u);
  EXPECT_EQ(json_value(j, "late_cycles_max"), 5001u);
  // Only late records enter the average: the three exact ones and the early one are left out, and
  // the three records of 3 cycles make up the 9. That is 12189 / 10 = 1218, rounded down.
  EXPECT_EQ(json_value(j, "late_cycles_avg"), (1 + 64 + 65 + 1024 + 1025 + 5000 + 5001 + 9) / 10u);
  // The bins add up to 13, not 14, because the early record falls into none. The 5 is made of 1,
  // 64 and the three records of 3 cycles.
  EXPECT_NE(j.find("\"late_bins\":[3,5,2,2,1]"), std::string::npos) << j;
  EXPECT_EQ(json_value(j, "irq_armed"), 2u);
  EXPECT_EQ(json_value(j, "arm_delay_max"), 100u);
  EXPECT_EQ(json_value(j, "intc_exposed"), 2u);
  EXPECT_EQ(json_value(j, "exposure_delay_max"), 0x6E401u);
  EXPECT_EQ(json_value(j, "exposure_over_1x_sector"), 1u);
  EXPECT_EQ(json_value(j, "pended"), 1u);
  EXPECT_EQ(json_value(j, "lost"), 1u);
  EXPECT_EQ(json_value(j, "dma_refills"), 1u);
  EXPECT_EQ(json_value(j, "data_span_cycles"), 5001u) << "latest actual minus earliest scheduled";

  // The whole text or nothing.
  char small[64];
  // The text does not fit into 64 bytes, so the filler must survive at both ends.
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(cdrom_timing_stats_json(small, sizeof small), 0);
  EXPECT_EQ(small[0], 'x');
  EXPECT_EQ(small[63], 'x');
  EXPECT_EQ(cdrom_timing_stats_json(nullptr, 100), 0);
}

TEST(CdromDiagBursts, GapsStartNewBurstsAndTheCopyIsNewestFirst) {
  boot();
  s_frame_count = 1000;
  // Bursts from earlier tests in the same process may still be in the ring, so the counts are
  // taken relative to this total.
  const uint32_t total0 = cdrom_get_burst_total();
  cdrom_set_speed(3);
  cdrom_burst_note_sector();
  s_frame_count += 30;
  cdrom_burst_note_sector();
  EXPECT_EQ(cdrom_get_burst_total(), total0 + 1) << "30 frames later: the same burst";
  s_frame_count += 31;
  cdrom_burst_note_sector();
  EXPECT_EQ(cdrom_get_burst_total(), total0 + 2) << "31 frames later: a new one";
  CdromBurst b[4];
  // The two new bursts come first, followed by at most two older ones, since four were asked for.
  ASSERT_EQ(cdrom_get_bursts(b, 4), 2u + (total0 ? std::min(2u, total0) : 0u));
  EXPECT_EQ(b[0].first_frame, 1061u);
  EXPECT_EQ(b[0].sectors, 1u);
  EXPECT_EQ(b[1].first_frame, 1000u);
  EXPECT_EQ(b[1].last_frame, 1030u);
  EXPECT_EQ(b[1].sectors, 2u);
  EXPECT_EQ(b[1].divisor, 3u);
  EXPECT_EQ(b[1].rate, 32u);
  EXPECT_EQ(cdrom_get_bursts(b, 0), 0u);
  EXPECT_EQ(cdrom_get_bursts(nullptr, 4), 0u);

  // Under a warm route: its rate, divisor 0.
  const int32_t lbas[2] = {100, 200};
  cdrom_register_warm_route(50, lbas, 2, 700);
  // The route is active after a Setloc to its first number, 50, and then one to 100, an LBA from
  // its list.
  warm_route_on_setloc(50);
  warm_route_on_setloc(100);
  ASSERT_TRUE(cdrom_warm_route_active());
  // More than 30 frames, so the sector opens a new burst that records the route's settings instead
  // of joining the one at divisor 3.
  s_frame_count += 100;
  cdrom_burst_note_sector();
  ASSERT_EQ(cdrom_get_bursts(b, 1), 1u);
  EXPECT_EQ(b[0].divisor, 0u);
  EXPECT_EQ(b[0].rate, 700u);

  // 130 bursts are more than the 128 the ring holds, each 31 frames after the one before, so the
  // oldest one kept starts 127 * 31 = 3937 frames before the newest.
  for (int i = 0; i < 130; ++i) {
    s_frame_count += 31;
    cdrom_burst_note_sector();
  }
  static CdromBurst many[200];
  EXPECT_EQ(cdrom_get_bursts(many, 200), 128u) << "at most the ring";
  EXPECT_EQ(many[0].first_frame, uint32_t(s_frame_count));
  EXPECT_EQ(many[127].first_frame, uint32_t(s_frame_count) - 127 * 31);
  // The frame counter is a global that outlives the test, so it goes back to 0 for those that
  // follow.
  s_frame_count = 0;
}

TEST(CdromDiagLogs, TheReadStartLineUnderPsxRbCdBisectAndNoCommandLogWithoutNetplay) {
  // The switch is read once per process, at the first read start: the check runs in a fresh process of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child captures the text to count its lines, then prints it again, because the pattern at
  // the end is matched against the child's stderr. Exit code 0 means exactly one line with the
  // expected start. In the pattern, lba=21 and seek=00:02:21 are the same place: 21 + 150 = 171 =
  // 2 * 75 + 21.
  EXPECT_EXIT(
      {
        setenv("PSX_RB_CD_BISECT", "1", 1);
        boot();
        tovrik_cdrom_mount_fixture(CdromFixture::Raw);
        exchange(0x0E, {0x80});
        setloc(21);
        testing::internal::CaptureStderr();
        exchange(0x06);
        const std::string err = testing::internal::GetCapturedStderr();
        std::fputs(err.c_str(), stderr);
        // One line, and no command log without a rollback session.
        std::_Exit(std::count(err.begin(), err.end(), '\n') == 1 && err.rfind("tovrik: rb cd-bisect ReadN-arm cyc=", 0) == 0
                       ? 0
                       : 1);
      },
      testing::ExitedWithCode(0), " rd0=451584 mode=80 div=1 cmd=06 lba=21 seek=00:02:21 irq_f=00 present_d=");
}
