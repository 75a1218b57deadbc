// Shared by the decode cache and preload tests: packs of real images, waiting for the decode thread (bounded, by
// polling), a gate that holds the decode thread on its current key, and counting stb's allocations.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "hdtex/hd_texture_pack_internal.h"
#include "hdtex/texture_image_stb.h"
#include "hdtex_fixture.h"
#include "image_fixture.h"

namespace cachefix {

using hdfix::PackPtr;
using imgfix::Bytes;
namespace fs = std::filesystem;

// Polls the request until it is no longer pending (at most about 30 s, then the last answer).
inline int wait_decoded(HdTexturePack* p, uint32_t hash, uint32_t clut) {
  int r = 0;
  for (int i = 0; i < 30000; i++) {
    r = hd_texture_pack_request_decode(p, hash, clut);
    if (r != 0) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return r;
}

// The file name of key (hash, CLUT 1).
inline std::string name_of(uint32_t h) { return hdfix::key_name(h, 1) + ".png"; }

// A grey image of one value, w x h, as the PNG for key (h, 1).
inline void grey_entry(const fs::path& dir, uint32_t hash, uint32_t w, uint32_t h, uint8_t value) {
  fs::create_directories(dir);
  ASSERT_TRUE(imgfix::write_png_file(dir / name_of(hash), w, h, nullptr, value));
}

inline void bytes_entry(const fs::path& dir, uint32_t hash, const Bytes& file) {
  fs::create_directories(dir);
  imgfix::write_bytes(dir / name_of(hash), file);
}

// True when every pixel of the lease is (v, v, v, 255).
inline bool lease_is_grey(const HdTexturePixels& px, uint8_t v) {
  for (uint32_t y = 0; y < px.height; y++) {
    const uint8_t* row = px.pixels + size_t(y) * px.stride;
    for (uint32_t x = 0; x < px.width; x++)
      if (row[x * 4] != v || row[x * 4 + 1] != v || row[x * 4 + 2] != v || row[x * 4 + 3] != 255) return false;
  }
  return true;
}

inline size_t item_count(HdTexturePack* p) {
  std::lock_guard<std::mutex> g(p->decode.lock);
  return p->decode.decodes.size();
}

inline bool has_item(HdTexturePack* p, uint32_t hash) {
  std::lock_guard<std::mutex> g(p->decode.lock);
  return p->decode.decodes.count(hdtex::catalogue_key(hash, 1)) != 0;
}

inline uint64_t decoded_bytes(HdTexturePack* p) {
  std::lock_guard<std::mutex> g(p->decode.lock);
  return p->decode.decoded_bytes;
}

// Holds the decode thread inside the gate (after it took a key) until released. One at a time.
struct Gate {
  static inline std::mutex m;
  static inline std::condition_variable cv;
  static inline bool hold = false;
  static inline int entered = 0;
  static void pass(uint64_t) {
    std::unique_lock<std::mutex> lk(m);
    entered++;
    cv.notify_all();
    cv.wait(lk, [] { return !hold; });
  }
  Gate() {
    std::lock_guard<std::mutex> g(m);
    hold = true;
    entered = 0;
    hdtex::decode_set_test_gate(&pass);
  }
  // Waits until the decode thread is held (at most about 30 s).
  bool wait_entered(int n = 1) {
    std::unique_lock<std::mutex> lk(m);
    return cv.wait_for(lk, std::chrono::seconds(30), [n] { return entered >= n; });
  }
  void release() {
    std::lock_guard<std::mutex> g(m);
    hold = false;
    cv.notify_all();
  }
  ~Gate() {
    release();
    hdtex::decode_set_test_gate(nullptr);
  }
};

// Counts stb's allocation requests and the largest one while it lives.
struct StbWatch {
  static inline std::atomic<size_t> largest{0};
  static inline std::atomic<size_t> count{0};
  static void see(size_t n, bool) {
    count++;
    size_t cur = largest.load();
    while (n > cur && !largest.compare_exchange_weak(cur, n)) {
    }
  }
  StbWatch() {
    largest = 0;
    count = 0;
    texture_stb_set_alloc_observer(&see);
  }
  ~StbWatch() { texture_stb_set_alloc_observer(nullptr); }
};

}  // namespace cachefix
