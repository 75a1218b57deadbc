// A bounded run of the image fuzz case (state_fuzz_one.h): mutations of a compressed image, aimed at its header and
// section headers as well as anywhere, through the check and the quiet loader. CI runs it under AddressSanitizer and
// UndefinedBehaviorSanitizer; longer runs: the libFuzzer target in state_fuzz/ (scripts/fuzz 60 boot_state).
#include <random>

#include "state_fixture.h"
#include "state_fuzz_one.h"

using namespace st;

namespace {

TEST(StateFuzz, MutatedImagesKeepTheLoadersPromises) {
    FuzzMachine& m = fuzz_machine();
    (void)m;
    const Bytes seed = compressed_image();
    // Offsets of every section header, so mutations can aim at ids, encodings, lengths and prefixes.
    std::vector<size_t> heads;
    for (size_t off = 36; off + 16 <= seed.size();) {
        heads.push_back(off);
        off += 16 + get64(seed.data() + off + 8);
    }
    std::mt19937 rng(0xB5B5);
    int accepted = 0;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 400; ++i) {
        Bytes b = seed;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t head = heads[rng() % heads.size()];
            switch (rng() % 6) {
            case 0: b[rng() % 36] ^= uint8_t(1u << (rng() % 8)); break;                     // header
            case 1: b[head + rng() % 16] ^= uint8_t(1u << (rng() % 8)); break;              // section header
            case 2: if (head + 20 <= b.size()) put32(b.data() + head + 16, uint32_t(rng())); break;  // prefix
            case 3: b[rng() % b.size()] = uint8_t(rng()); break;                            // anywhere
            case 4: b.resize(rng() % b.size()); break;                                      // cut
            default: put32(b.data() + head, uint32_t(rng() % 40)); break;                   // another id
            }
            if (b.size() < 40) break;
        }
        accepted += state_fuzz_one(b.data(), b.size());
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(state_fuzz_one(seed.data(), seed.size()), 1) << "the seed itself loads";
    RecordProperty("accepted", accepted);
}

}  // namespace
