// The ".dss" file form of a datashard record: one record per file, little-endian, checked whole before anything
// of it is used (the counts in the file size the arrays and name the guest memory a replay writes). Called by the
// datashard loader and writer and the libFuzzer target; any thread, no state.
#include <string.h>

#include "disc/disc_checksum.h"
#include "overlay/datashard.h"

namespace ovl {

namespace {

uint32_t rd32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void wr32(std::vector<uint8_t>& o, uint32_t v) {
    for (int k = 0; k < 4; k++) o.push_back(uint8_t(v >> (8 * k)));
}

// Reads `count` ranges at `p`; 0 unless each lies inside the index space and their lengths add up to `bytes`.
bool read_ranges(const uint8_t* p, uint32_t count, uint32_t bytes, std::vector<DataShardRange>& out) {
    out.resize(count);
    uint64_t total = 0;
    for (uint32_t k = 0; k < count; k++) {
        const uint32_t index = rd32(p + 8 * k), length = rd32(p + 8 * k + 4);
        if (index >= kDsIndexSpace || length > kDsIndexSpace - index) return false;
        total += length;
        out[k] = {index, length};
    }
    return total == bytes;
}

}  // namespace

DataShard* ds_parse_file(const uint8_t* data, size_t size, uint32_t key) {
    if (!data || size < kDsHeaderBytes || rd32(data) != kDsMagic || rd32(data + 4) != key) return nullptr;
    const uint32_t n_in = rd32(data + 0x10), n_out = rd32(data + 0x14);
    const uint32_t in_b = rd32(data + 0x18), out_b = rd32(data + 0x1C);
    const uint64_t want = uint64_t(kDsHeaderBytes) + 8ull * n_in + in_b + 8ull * n_out + out_b;
    if (want != size) return nullptr;
    DataShard* d = new DataShard{};
    d->key = key;
    d->cycles = uint64_t(rd32(data + 8)) | uint64_t(rd32(data + 12)) << 32;
    d->n_in = n_in;
    d->n_out = n_out;
    for (int k = 0; k < 4; k++) d->args[k] = rd32(data + 0x20 + 4 * k);
    for (int k = 0; k < 19; k++) d->regs[k] = rd32(data + 0x30 + 4 * k);
    const uint8_t* p = data + kDsHeaderBytes;
    bool ok = read_ranges(p, n_in, in_b, d->in_ranges);
    p += 8ull * n_in;
    if (ok) {
        d->in_bytes.assign(p, p + in_b);
        p += in_b;
        ok = read_ranges(p, n_out, out_b, d->out_ranges);
        p += 8ull * n_out;
    }
    if (!ok) {
        delete d;
        return nullptr;
    }
    d->out_bytes.assign(p, p + out_b);
    d->in_crc = crc32_compute(d->in_bytes.data(), d->in_bytes.size());
    return d;
}

std::vector<uint8_t> ds_file_bytes(const DataShard& d) {
    std::vector<uint8_t> o;
    o.reserve(kDsHeaderBytes + 8 * (d.in_ranges.size() + d.out_ranges.size()) + d.in_bytes.size() + d.out_bytes.size());
    wr32(o, kDsMagic);
    wr32(o, d.key);
    wr32(o, uint32_t(d.cycles));
    wr32(o, uint32_t(d.cycles >> 32));
    wr32(o, uint32_t(d.in_ranges.size()));
    wr32(o, uint32_t(d.out_ranges.size()));
    wr32(o, uint32_t(d.in_bytes.size()));
    wr32(o, uint32_t(d.out_bytes.size()));
    for (uint32_t a : d.args) wr32(o, a);
    for (uint32_t r : d.regs) wr32(o, r);
    for (const DataShardRange& r : d.in_ranges) wr32(o, r.index), wr32(o, r.length);
    o.insert(o.end(), d.in_bytes.begin(), d.in_bytes.end());
    for (const DataShardRange& r : d.out_ranges) wr32(o, r.index), wr32(o, r.length);
    o.insert(o.end(), d.out_bytes.begin(), d.out_bytes.end());
    return o;
}

}  // namespace ovl
