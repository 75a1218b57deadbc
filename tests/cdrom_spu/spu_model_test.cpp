// The SPU against the Python models' goldens (spu_goldens.py): the scenario's sound RAM goes in by DMA words, its
// register writes, reads and CD pushes happen at their frames on the guest clock, and every output frame, every
// read, the interrupts, the key ons and the final sound RAM must equal the model's.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "cdrom_spu/spu_fixture.h"

using namespace spu_test;

namespace {

// One timed step of a scenario. For 'r' the value is what the model read; cd is filled only for
// 'c' and holds left and right samples in turn.
struct Event {
  uint32_t frame;
  char kind;  // 'w' write, 'r' read, 'c' CD push
  uint32_t addr, value;
  std::vector<int16_t> cd;
};

// The events stay in file order and replay does not sort them, so the file must list them by
// rising frame. The last two counts are the model's totals, compared after the replay.
struct Scenario {
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> ram;
  std::vector<Event> events;
  uint32_t frames = 0, interrupts = 0, key_ons = 0;
};

// Two hex digits make one byte, so "0aff" gives 0x0A, 0xFF. An odd last digit is dropped, and text
// that is not hex makes std::stoul throw.
std::vector<uint8_t> unhex(const std::string& s) {
  std::vector<uint8_t> out(s.size() / 2);
  for (size_t i = 0; i < out.size(); i++) out[i] = uint8_t(std::stoul(s.substr(2 * i, 2), nullptr, 16));
  return out;
}

std::string golden(const char* name) { return std::string(SPU_GOLDEN_DIR) + "/" + name; }

// The first word of a line picks the record and unknown words are skipped. Addresses, values and
// data are hex, frame numbers and counts decimal.
bool load(const char* name, Scenario& sc) {
  std::ifstream f(golden(name));
  if (!f) return false;
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "ram") {
      std::string addr, bytes;
      in >> addr >> bytes;
      sc.ram.push_back({uint32_t(std::stoul(addr, nullptr, 16)), unhex(bytes)});
    } else if (kind == "w" || kind == "r") {
      Event e{};
      std::string addr, value;
      in >> e.frame >> addr >> value;
      e.kind = kind[0];
      e.addr = uint32_t(std::stoul(addr, nullptr, 16));
      e.value = uint32_t(std::stoul(value, nullptr, 16));
      sc.events.push_back(e);
    } else if (kind == "cd") {
      Event e{};
      std::string data;
      in >> e.frame >> data;
      e.kind = 'c';
      auto bytes = unhex(data);
      e.cd.resize(bytes.size() / 2);
      std::memcpy(e.cd.data(), bytes.data(), bytes.size());
      sc.events.push_back(e);
    } else if (kind == "end") {
      in >> sc.frames >> sc.interrupts >> sc.key_ons;
    }
  }
  // The frame count comes only from the "end" line, so a file cut off before it is refused like
  // one that does not open.
  return sc.frames > 0;
}

// A file that does not open gives an empty vector, which expect_frames then reports as a wrong
// frame count.
std::vector<int16_t> load_frames(const char* name) {
  std::ifstream f(golden(name), std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(f)), {});
  std::vector<int16_t> out(b.size() / 2);
  std::memcpy(out.data(), b.data(), out.size() * 2);
  return out;
}

class SpuModel : public SpuTest {
 protected:
  std::vector<uint32_t> out;

  void run_to(uint32_t frame) {
    // The clock is set, not advanced, so no error builds up over many events. The cast comes
    // before the multiplication because frame x 768 passes 32 bits from frame 5592406 on.
    psx_cycle_count = uint64_t(frame) * 768;
    spu_catch_up();
    // The ring is emptied at every stop. It holds 16384 frames, so a longer gap between two events
    // would lose the oldest ones.
    auto more = pop_all();
    out.insert(out.end(), more.begin(), more.end());
  }

  // Replays the scenario; returns the number of reads that differed (each reported).
  int replay(const Scenario& sc) {
    for (const auto& [addr, bytes] : sc.ram) {
      // The transfer address counts units of 8 bytes: byte address 0x1000 is written as 0x200. The
      // DMA words that follow move it on by themselves.
      w(kTransferAddr, addr / 8);
      for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        uint32_t word;
        std::memcpy(&word, &bytes[i], 4);
        spu_dma_write(word);
      }
    }
    int bad_reads = 0;
    for (const Event& e : sc.events) {
      // Frames 0 to e.frame - 1 are mixed before the event is applied, so the first frame it can
      // change is e.frame itself.
      run_to(e.frame);
      if (e.kind == 'w') w(e.addr, e.value);
      else if (e.kind == 'c') spu_cd_audio_push(e.cd.data(), int(e.cd.size() / 2));
      else {
        const uint16_t got = r(e.addr);
        // Every difference is counted but only the first ten are printed, so one early slip does
        // not flood the log.
        if (got != e.value && ++bad_reads <= 10)
          ADD_FAILURE() << "read at frame " << e.frame << " of 0x" << std::hex << e.addr << ": 0x" << got
                        << ", model 0x" << e.value;
      }
    }
    // Mixes the tail after the last event, so that the frame count can match the golden.
    run_to(sc.frames);
    return bad_reads;
  }

  // ASSERT and FAIL leave only this function; the calling test goes on to its other checks.
  // Stopping at the first difference names the frame where the two part.
  void expect_frames(const std::vector<int16_t>& want) {
    ASSERT_EQ(out.size() * 2, want.size()) << "frame count";
    for (size_t i = 0; i < out.size(); i++) {
      if (left(out[i]) != want[2 * i] || right(out[i]) != want[2 * i + 1]) {
        FAIL() << "first difference at frame " << i << ": (" << left(out[i]) << ", " << right(out[i])
               << "), model (" << want[2 * i] << ", " << want[2 * i + 1] << ")";
      }
    }
  }
};

TEST_F(SpuModel, OneLoopingVoiceThroughItsEnvelopeMatchesThePlainVoiceModel) {
  Scenario sc;
  ASSERT_TRUE(load("voice.scn", sc)) << "golden missing: " << golden("voice.scn");
  EXPECT_EQ(replay(sc), 0);
  const auto want = load_frames("voice.out");
  expect_frames(want);
  // Two silent outputs would also compare equal, so the golden itself must contain sound.
  bool nonzero = false;
  for (int16_t s : want) nonzero |= s != 0;
  EXPECT_TRUE(nonzero) << "the golden is not silence";
  EXPECT_EQ(g_spu.voices[0].active, 0) << "the release ended the voice";
  EXPECT_EQ(g_spu.key_on_count, sc.key_ons);
}

TEST_F(SpuModel, TwentyFourVoicesWithNoiseReverbAndCdInputMatchTheMixerModel) {
  Scenario sc;
  ASSERT_TRUE(load("mix.scn", sc)) << "golden missing: " << golden("mix.scn");
  EXPECT_EQ(replay(sc), 0);
  expect_frames(load_frames("mix.out"));
  EXPECT_EQ(events_of(SPU_EVENT_IRQ).size(), sc.interrupts);
  EXPECT_GT(sc.interrupts, 0u) << "the scenario's interrupt fired in the model";
  EXPECT_EQ(g_spu.key_on_count, sc.key_ons);
  std::ifstream f(golden("mix.ram"), std::ios::binary);
  std::vector<char> want((std::istreambuf_iterator<char>(f)), {});
  // The size is asserted first because the loop below indexes want up to SPU_RAM_BYTES.
  ASSERT_EQ(want.size(), size_t(SPU_RAM_BYTES));
  for (uint32_t a = 0; a < SPU_RAM_BYTES; a++)
    if (uint8_t(want[a]) != g_spu.spu_ram[a]) FAIL() << "sound RAM differs first at 0x" << std::hex << a;
}

}  // namespace
