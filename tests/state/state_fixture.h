// The savestate tests' fixture over the shared machine (state_machine.h): raw and compressed images, every digest
// in one list, an image editor (sections decoded, changed and framed again) and a test case with a fresh machine
// and card folder. Test thread only.
#pragma once
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "state/state_digest.h"
#include "state_machine.h"
#include "support/test_tmp.h"

namespace st {

inline Bytes slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}
inline void spit(const fs::path& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// ---- Images ---------------------------------------------------------------------------------------------------
inline Bytes raw_image() {
    uint8_t* p = nullptr;
    size_t n = 0;
    EXPECT_EQ(boot_state_save_buffer_raw(&g_ctx, kBios, kEntry, &p, &n), 1);
    Bytes b(p, p + n);
    std::free(p);
    return b;
}
inline Bytes compressed_image() {
    uint8_t* p = nullptr;
    size_t n = 0;
    EXPECT_EQ(boot_state_save_buffer(&g_ctx, kBios, kEntry, &p, &n), 1);
    Bytes b(p, p + n);
    std::free(p);
    return b;
}
inline int load_quiet(const Bytes& b) {
    return boot_state_load_buffer_quiet(b.data(), b.size(), kBios, kEntry, &g_ctx);
}

// Every digest of the state digests, in a fixed order.
inline std::vector<uint32_t> all_digests() {
    NetplayCoreDigestParts c;
    netplay_core_digest_parts(&g_ctx, &c);
    NetplaySioDigestParts s;
    netplay_sio_digest_parts(&s);
    return {c.cpu, c.clock, c.timers, c.ram, c.dirty, c.mod, c.combined, netplay_av_digest(), netplay_cdrom_digest(),
            netplay_spu_regs_digest(), netplay_spu_digest(), netplay_mdec_digest(), netplay_aux_digest(),
            netplay_spad_digest(), netplay_dma_digest(), netplay_sio_digest(), s.regs, s.pads, s.cards, s.pacing,
            s.tail, netplay_baseline_ext_digest(), netplay_master_digest(&g_ctx)};
}

// An image as its sections: header words and, per section, id, encoding and the decoded payload; framed again with
// each section's encoding (1 = zlib with the u32 prefix) unless `prefix` overrides a compressed section's prefix.
struct Image {
    uint32_t header[9];
    struct Section {
        uint32_t id, encoding;
        Bytes payload;
        int64_t prefix = -1;  // a compressed section's stored uncompressed length, when not the real one
    };
    std::vector<Section> sections;
    Bytes trailing;

    static Image parse(const Bytes& b) {
        Image img;
        for (int i = 0; i < 9; ++i) img.header[i] = get32(b.data() + 4 * i);
        size_t off = 36;
        for (uint32_t i = 0; i < img.header[7]; ++i) {
            Section s;
            s.id = get32(b.data() + off);
            s.encoding = get32(b.data() + off + 4);
            const uint64_t n = get64(b.data() + off + 8);
            off += 16;
            if (s.encoding == 1) {
                uLongf out = get32(b.data() + off);
                s.payload.resize(out);
                uLong in = uLong(n - 4);
                EXPECT_EQ(uncompress2(s.payload.data(), &out, b.data() + off + 4, &in), Z_OK);
            } else {
                s.payload.assign(b.begin() + long(off), b.begin() + long(off + n));
            }
            off += n;
            img.sections.push_back(std::move(s));
        }
        img.trailing.assign(b.begin() + long(off), b.end());
        return img;
    }
    Section* find(uint32_t id) {
        for (Section& s : sections)
            if (s.id == id) return &s;
        return nullptr;
    }
    const Section* find(uint32_t id) const { return const_cast<Image*>(this)->find(id); }
    void drop(uint32_t id) {
        for (size_t i = 0; i < sections.size(); ++i)
            if (sections[i].id == id) {
                sections.erase(sections.begin() + long(i));
                header[7]--;
                return;
            }
    }
    void add(uint32_t id, uint32_t encoding, Bytes payload) {
        sections.push_back({id, encoding, std::move(payload)});
        header[7]++;
    }
    Bytes bytes() const {
        Bytes b(36);
        for (int i = 0; i < 9; ++i) put32(b.data() + 4 * i, header[i]);
        for (const Section& s : sections) {
            Bytes body = s.payload;
            if (s.encoding == 1) {
                uLongf n = compressBound(uLong(s.payload.size()));
                body.assign(n + 4, 0);
                compress2(body.data() + 4, &n, s.payload.data(), uLong(s.payload.size()), 1);
                body.resize(n + 4);
                put32(body.data(), s.prefix >= 0 ? uint32_t(s.prefix) : uint32_t(s.payload.size()));
            }
            uint8_t h[16];
            put32(h, s.id);
            put32(h + 4, s.encoding);
            put32(h + 8, uint32_t(body.size()));
            put32(h + 12, uint32_t(uint64_t(body.size()) >> 32));
            b.insert(b.end(), h, h + 16);
            b.insert(b.end(), body.begin(), body.end());
        }
        b.insert(b.end(), trailing.begin(), trailing.end());
        return b;
    }
};

class StateTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tovrik_test_dir();
        fs::create_directories(dir / "cards");
        boot_machine(dir / "cards");
    }
    fs::path dir;
};

}  // namespace st
