// CD-ROM controller costs: nanoseconds per idle device-service step and per next-event query (both run at every
// service point of the guest clock), sectors per host millisecond of a 1000-sector read at the instant rate 4096
// with a guest that takes each sector at once, XA-ADPCM and CD-DA sectors per host millisecond, one trace record,
// and the sector-by-sector check of a 1000-sector resident completion.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "cdrom_spu/cdrom_internal.h"
#include "cdrom_spu/spu.h"
#include "disc/disc_fixture.h"
#include "support/guest_machine.h"

namespace {

constexpr uint32_t kIndex = 0x1F801800u, kReg1 = 0x1F801801u, kReg2 = 0x1F801802u, kReg3 = 0x1F801803u;

const benchmark::Counter ns_per(double calls) {
  return benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                            benchmark::Counter::kIs1000);
}

void BM_CdromAdvanceIdle(benchmark::State& state) {
  tovrik_boot_guest_machine();
  cdrom_init(nullptr);
  for (auto _ : state) {
    psx_cycle_count += 64;
    cdrom_advance(64);
  }
  state.counters["ns_per_call"] = ns_per(double(state.iterations()));
}
BENCHMARK(BM_CdromAdvanceIdle);

void BM_CdromCyclesToIrqIdle(benchmark::State& state) {
  tovrik_boot_guest_machine();
  cdrom_init(nullptr);
  uint32_t sum = 0;
  for (auto _ : state) sum += cdrom_cycles_to_irq(0xFFFFFFFFu);
  benchmark::DoNotOptimize(sum);
  state.counters["ns_per_call"] = ns_per(double(state.iterations()));
}
BENCHMARK(BM_CdromCyclesToIrqIdle);

// Moves the drive's own clock to its next event.
void step_drive() {
  uint32_t d = cdrom_cycles_to_irq(0xFFFFFFFFu);
  if (d == 0xFFFFFFFFu || d == 0) d = 1;
  psx_cycle_count += d;
  cdrom_advance(d);
}

void acknowledge() {
  cdrom_write(kIndex, 1);
  cdrom_write(kReg3, 0x1F);
}

void command(uint8_t cmd, std::initializer_list<uint8_t> params) {
  cdrom_write(kIndex, 0);
  for (uint8_t p : params) cdrom_write(kReg2, p);
  cdrom_write(kReg1, cmd);
  acknowledge();  // polled: the response is taken as soon as it is set
}

void BM_CdromInstantRead1000Sectors(benchmark::State& state) {
  const std::filesystem::path image =
      std::filesystem::temp_directory_path() / ("tovrik-bench-cdrom-" + std::to_string(getpid()) + ".iso");
  disc_fixture::write_file(image, disc_fixture::iso_user_sectors(1024));
  tovrik_boot_guest_machine();
  cdrom_init(image.string().c_str());
  cdrom_set_speed(0);
  cdrom_set_instant_rate(4096);
  uint64_t sectors = 0;
  uint32_t sum = 0;
  for (auto _ : state) {
    command(0x02, {0x00, 0x02, 0x00});
    command(0x06, {});
    for (int got = 0; got < 1000;) {
      step_drive();
      cdrom_write(kIndex, 1);
      if ((cdrom_read(kReg3) & 7) != 1) continue;
      acknowledge();
      cdrom_write(kIndex, 0);
      cdrom_write(kReg3, 0x80);
      for (int w = 0; w < 512; ++w) sum += cdrom_dma_read();
      cdrom_write(kReg3, 0x00);
      ++got;
    }
    command(0x09, {});
    sectors += 1000;
  }
  benchmark::DoNotOptimize(sum);
  state.counters["sectors_per_ms"] = benchmark::Counter(double(sectors) / 1000.0, benchmark::Counter::kIsRate);
  cdrom_init(nullptr);
  std::filesystem::remove(image);
}
BENCHMARK(BM_CdromInstantRead1000Sectors)->Unit(benchmark::kMillisecond);

// One stereo 37800 Hz XA sector as the drive handles it before the push: decode, resample to 44100 Hz, volume
// matrix (not the identity, so it is applied).
void BM_CdromXaSector(benchmark::State& state) {
  tovrik_boot_guest_machine();
  cdrom_init(nullptr);
  disc_fixture::XaEncoder enc;
  const std::vector<int16_t> pcm = disc_fixture::tone_pcm(1000.0, 37800.0, 0, 2016, 12000.0, true);
  const std::vector<uint8_t> raw =
      disc_fixture::xa_audio_sector(24, 1, 0, 0x01, disc_fixture::xa_encode_area(pcm.data(), true, enc));
  static int16_t decoded[CDROM_XA_MAX_DECODED][2], out[CDROM_XA_MAX_OUTPUT][2];
  const uint8_t vol[4] = {0x60, 0x20, 0x20, 0x60};
  uint64_t sectors = 0;
  for (auto _ : state) {
    const int n = cdrom_xa_decode_sector(raw.data(), decoded);
    const int m = cdrom_xa_resample(decoded, n, 0, out);
    cdrom_audio_apply_volume(out, m, vol);
    benchmark::DoNotOptimize(out[m - 1][0]);
    ++sectors;
  }
  state.counters["sectors_per_ms"] = benchmark::Counter(double(sectors) / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CdromXaSector);

// CD-DA sectors played from a cue/bin audio track in report mode into the SPU's CD input (emptied as it fills).
void BM_CdromCddaSector(benchmark::State& state) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tovrik-bench-cdda-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path cue = disc_fixture::audio_disc::write(dir);
  tovrik_boot_guest_machine();
  cdrom_init(cue.string().c_str());
  command(0x0E, {0x04});
  uint64_t sectors = 0;
  for (auto _ : state) {
    if (!g_cdrom.cdda_playing || sectors % 4096 == 0) {
      spu_cd_audio_reset();
      command(0x03, {0x02});
    }
    psx_cycle_count += 0x6E400;
    cdrom_cdda_step(0x6E400);
    acknowledge();
    ++sectors;
  }
  state.counters["sectors_per_ms"] = benchmark::Counter(double(sectors) / 1000.0, benchmark::Counter::kIsRate);
  cdrom_init(nullptr);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CdromCddaSector);

// One trace record: the controller state copied into the ring (every register access writes one).
void BM_CdromTraceRecord(benchmark::State& state) {
  tovrik_boot_guest_machine();
  cdrom_init(nullptr);
  uint32_t v = 0;
  for (auto _ : state) trace_cdrom('R', 0x1F801800u, v++, 1);
  state.counters["ns_per_record"] = ns_per(double(state.iterations()));
}
BENCHMARK(BM_CdromTraceRecord);

// A resident completion of 1000 sectors checked against the disc, sector by sector; the commit answers 0, so the
// stream stays as it was for the next round.
int refuse_commit(void* calls) {
  ++*static_cast<uint64_t*>(calls);
  return 0;
}

void BM_CdromResidentCheck1000Sectors(benchmark::State& state) {
  const std::filesystem::path image =
      std::filesystem::temp_directory_path() / ("tovrik-bench-resident-" + std::to_string(getpid()) + ".bin");
  const std::vector<uint8_t> user = disc_fixture::iso_user_sectors(1100);
  disc_fixture::write_file(image, disc_fixture::raw_sectors(user, 0, 2));
  tovrik_boot_guest_machine();
  cdrom_init(image.string().c_str());
  command(0x0E, {0x80});
  command(0x02, {0x00, 0x02, 0x50});  // LBA 50
  command(0x06, {});
  while (cdrom_read(kIndex) & 0x20) cdrom_read(kReg1);  // the read's response taken: the stream is quiet
  const uint8_t* run = &user[50 * 2048];
  uint64_t bytes = 0, commits = 0;
  for (auto _ : state) {
    cdrom_resident_complete_read(50, 1000, run, refuse_commit, &commits);
    bytes += 1000 * 2048;
  }
  if (commits != uint64_t(state.iterations())) state.SkipWithError("the completion was refused before its commit");
  state.counters["MB_per_s"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsRate);
  cdrom_init(nullptr);
  std::filesystem::remove(image);
}
BENCHMARK(BM_CdromResidentCheck1000Sectors)->Unit(benchmark::kMillisecond);

}  // namespace
