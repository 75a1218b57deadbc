// The memory-card tests' fixture: a scratch card folder bound to both ports, card files as byte vectors, and the
// guest's byte scripts for reading, writing and identifying a frame with the replies they expect (as text, see
// sio_fixture.h).
#pragma once
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "input/memcard.h"
#include "sio_fixture.h"
#include "support/test_tmp.h"

namespace cardtest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

inline void spit(const fs::path& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline uint32_t crc32(const Bytes& b) {
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t x : b) {
        c ^= x;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

inline Bytes blank_card() {
    Bytes b(MEMCARD_BYTES);
    memcard_format(b.data());
    return b;
}

inline Bytes frame_of(const Bytes& card, uint32_t frame) {
    return Bytes(card.begin() + frame * 128, card.begin() + frame * 128 + 128);
}

// A frame whose bytes all differ: byte i = i * 3 + seed.
inline Bytes pattern(uint8_t seed) {
    Bytes d(128);
    for (int i = 0; i < 128; ++i) d[i] = uint8_t(i * 3 + seed);
    return d;
}

inline uint8_t checksum(uint16_t frame, const Bytes& data) {
    uint8_t x = uint8_t(frame >> 8) ^ uint8_t(frame);
    for (uint8_t b : data) x ^= b;
    return x;
}

inline Bytes read_script(uint16_t frame) {
    Bytes s = {0x81, 0x52, 0x00, 0x00, uint8_t(frame >> 8), uint8_t(frame), 0x00, 0x00, 0x00, 0x00};
    s.insert(s.end(), 128 + 2, 0x00);
    return s;
}

inline Bytes write_script(uint16_t frame, const Bytes& data, int checksum_error = 0) {
    Bytes s = {0x81, 0x57, 0x00, 0x00, uint8_t(frame >> 8), uint8_t(frame)};
    s.insert(s.end(), data.begin(), data.end());
    s.push_back(uint8_t(checksum(frame, data) ^ checksum_error));
    s.insert(s.end(), {0x00, 0x00, 0x00});
    return s;
}

// "XX+ XX+ ..." for bytes that are all acknowledged, with a separating space after each.
inline std::string acked(const Bytes& b) {
    std::string s;
    for (uint8_t x : b) {
        char t[8];
        std::snprintf(t, sizeof t, "%02X+ ", x);
        s += t;
    }
    return s;
}

// The replies to read_script(frame) of a frame holding `data`, ending with `end`.
inline std::string read_replies(uint8_t flag, uint16_t frame, const Bytes& data, uint8_t end) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "%02X.", end);
    return acked({0xFF, flag, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, uint8_t(frame >> 8), uint8_t(frame)}) +
           acked(data) + acked({checksum(frame, data)}) + tail;
}

// The replies to write_script(frame, ...) ending with `end`.
inline std::string write_replies(uint8_t flag, uint16_t frame, uint8_t end) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "%02X.", end);
    return acked({0xFF, flag, 0x5A, 0x5D, 0x00, uint8_t(frame >> 8), uint8_t(frame)}) + acked(Bytes(127, 0x00)) +
           acked({0x00, 0x5C, 0x5D}) + tail;
}

inline std::vector<std::string> temporaries(const fs::path& dir) {
    std::vector<std::string> t;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".tmp.") != std::string::npos) t.push_back(e.path().filename());
    return t;
}

class CardTest : public siotest::SioTest {
protected:
    void SetUp() override {
        SioTest::SetUp();
        dir = tovrik_test_dir();
        card1 = dir / "card1.mcd";
        card2 = dir / "card2.mcd";
    }
    void TearDown() override {
        const MemcardSlotPaths none = {nullptr, 0, nullptr, 0};
        memcard_init_slots(nullptr, &none);
        SioTest::TearDown();
    }
    fs::path dir, card1, card2;
};

}  // namespace cardtest
