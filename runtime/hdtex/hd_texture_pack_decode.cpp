// The Beetle-style pack's decode cache: on-demand requests and leases, the decode thread, LRU eviction within the
// budget, and the parallel preload. Requests, leases and preloads come from the texture-pack front end (any
// thread, under the pack's decode lock); the decode thread is the pack's own and runs below normal priority.
#include <atomic>
#include <exception>

#include "hdtex/hd_texture_pack_internal.h"
#include "hdtex/texture_preload.h"
#include "platform/plat_thread.h"

namespace hdtex {

namespace {

// Keeps decoded replacement images in a map keyed by catalogue key, filled by two routes. A
// request enters a queued item and wakes the worker, which decodes with the lock released and then
// publishes the image as ready or failed; an acquire only leases what is already ready. The
// preload decodes on several threads and publishes its images in one locked pass at the end.
// On-demand images count towards the budget and are evicted by oldest use, while preloaded ones
// stay outside both. Every access to the shared map, queue and counters happens under the cache
// lock.
std::atomic<void (*)(uint64_t)> s_test_gate{nullptr};

void decode_worker(void* arg) {
  DecodeCache* c = static_cast<DecodeCache*>(arg);
  plat_thread_set_below_normal_priority();
  std::unique_lock<std::mutex> lk(c->lock);
  for (;;) {
    c->wake.wait(lk, [c] { return c->stop || !c->decode_queue.empty(); });
    if (c->stop) return;
    uint64_t key = c->decode_queue.front();
    c->decode_queue.pop_front();
    auto it = c->decodes.find(key);
    if (it == c->decodes.end()) continue;
    it->second.state = kDecodeDecoding;
    std::string path = it->second.path;
    // Path and budget are copied because the lock is dropped for the decode; the budget may change
    // meanwhile, so the result is measured against the current one afterwards.
    uint64_t budget = c->decode_budget;
    lk.unlock();
    if (auto* gate = s_test_gate.load()) gate(key);
    SharedImage image;
    try {
      image = decode_image_file(path, budget);
    } catch (...) {
      // An exception leaving the thread function would end the process, so here it becomes a
      // missing image and the item ends as failed.
      image.reset();
    }
    lk.lock();
    // Inserts made while the lock was free may have rehashed the map and invalidated the iterator,
    // so the key is looked up again.
    it = c->decodes.find(key);
    if (it == c->decodes.end()) continue;
    DecodeItem& item = it->second;
    uint64_t n = image ? image->rgba.size() : 0;
    if (image && n <= c->decode_budget) {
      // Room is made before the bytes are added. With a budget of 64 MB, 60 MB held and 10 MB
      // incoming, the oldest images go until at most 54 MB remain.
      evict_decode_cache(c, n);
      if (c->decoded_bytes + n <= c->decode_budget) {
        item.state = kDecodeReady;
        item.image = std::move(image);
        item.bytes = n;
        item.last_use = ++c->use_clock;
        c->decoded_bytes += n;
        continue;
      }
    }
    // Reached without an image or with one that does not fit. The item stays in the map, so later
    // requests get -1 without another read; a successful preload can still replace it.
    item.state = kDecodeFailed;
  }
}

const EntryRecord* usable_entry(const HdTexturePack* pack, uint64_t key) {
  auto it = pack->entries.find(key);
  return it == pack->entries.end() || it->second.ambiguous ? nullptr : &it->second;
}

}  // namespace

DecodeCache::~DecodeCache() {
  {
    // Setting the flag under the lock keeps it from slipping in between the worker's test of the
    // condition and its sleep, where the wake-up would be lost.
    std::lock_guard<std::mutex> g(lock);
    stop = true;
  }
  wake.notify_all();
  plat_thread_join(thread);
  thread = nullptr;
}

// Each round scans the whole map for the ready, not preloaded item with the smallest use_clock
// stamp. Queued and decoding items are passed over because the worker still has to fill them in.
// The caller must hold the lock and must not keep iterators to ready items across the call.
void evict_decode_cache(DecodeCache* c, uint64_t incoming) {
  while (c->decoded_bytes + incoming > c->decode_budget) {
    auto victim = c->decodes.end();
    for (auto it = c->decodes.begin(); it != c->decodes.end(); ++it) {
      const DecodeItem& item = it->second;
      if (item.state != kDecodeReady || item.preloaded) continue;
      if (victim == c->decodes.end() || item.last_use < victim->second.last_use) victim = it;
    }
    if (victim == c->decodes.end()) return;
    c->decoded_bytes -= victim->second.bytes;
    c->decodes.erase(victim);  // leases keep the image itself
  }
}

void decode_set_test_gate(void (*gate)(uint64_t key)) { s_test_gate.store(gate); }

}  // namespace hdtex

using namespace hdtex;

extern "C" void hd_texture_pixels_release(HdTexturePixels* pixels) {
  if (!pixels) return;
  // The lease is a heap-allocated handle to the image, so deleting it drops this one hold. The
  // reset that follows makes a second release of the same struct harmless.
  delete static_cast<SharedImage*>(pixels->lease);
  *pixels = HdTexturePixels{};
}

// Returns 1 when the image is ready, 0 when the caller should ask again later and -1 when there is
// nothing to wait for. It never blocks on a decode.
extern "C" int hd_texture_pack_request_decode(HdTexturePack* pack, uint32_t hash, uint32_t clut) {
  if (!pack) return -1;
  const uint64_t key = catalogue_key(hash, clut);
  const EntryRecord* entry = usable_entry(pack, key);
  if (!entry) return -1;
  DecodeCache& c = pack->decode;
  std::lock_guard<std::mutex> g(c.lock);
  auto it = c.decodes.find(key);
  if (it != c.decodes.end()) {
    switch (it->second.state) {
      case kDecodeReady:
        it->second.last_use = ++c.use_clock;
        return 1;
      case kDecodeFailed:
        return -1;
      // Already queued or being decoded: the key is not queued twice.
      default:
        return 0;
    }
  }
  // A zero budget turns off new on-demand decodes, yet images already ready, such as preloaded
  // ones, were answered above.
  if (c.decode_budget == 0) return -1;
  // With the queue full nothing is recorded, so a later request for this key starts afresh.
  if (c.decode_queue.size() >= kDecodeQueueMax) return 0;
  try {
    DecodeItem item;
    item.path = entry->path;
    it = c.decodes.emplace(key, std::move(item)).first;
    try {
      c.decode_queue.push_back(key);
    } catch (...) {
      // An item left as queued without its key in the queue would answer 0 to every later request
      // and never be decoded.
      c.decodes.erase(it);
      return 0;
    }
  } catch (...) {
    return 0;  // out of memory: the draw goes without and asks again
  }
  if (!c.thread_started) {
    std::string err;
    c.thread = plat_thread_start("hdtex-decode", &decode_worker, &c, &err);
    // Without a thread the key stays queued; a later request tries to start one again.
    c.thread_started = c.thread != nullptr;
  }
  c.wake.notify_one();
  return 0;
}

// Starts no decode itself: an unknown key gives 0, just like one still in progress. The lease is
// taken under the lock, so eviction cannot remove the item halfway through.
extern "C" int hd_texture_pack_acquire_decoded(HdTexturePack* pack, uint32_t hash, uint32_t clut,
                                               HdTexturePixels* out) {
  if (!out) return -1;
  *out = HdTexturePixels{};
  if (!pack) return -1;
  DecodeCache& c = pack->decode;
  std::lock_guard<std::mutex> g(c.lock);
  auto it = c.decodes.find(catalogue_key(hash, clut));
  if (it == c.decodes.end()) return 0;
  DecodeItem& item = it->second;
  if (item.state == kDecodeFailed) return -1;
  if (item.state != kDecodeReady || !item.image) return 0;
  if (!lease_pixels(item.image, out)) return -1;
  item.last_use = ++c.use_clock;
  return 1;
}

extern "C" void hd_texture_pack_set_decode_budget(HdTexturePack* pack, uint64_t bytes) {
  if (!pack) return;
  std::lock_guard<std::mutex> g(pack->decode.lock);
  pack->decode.decode_budget = bytes;
  // A lowered budget takes effect at once rather than at the next decode.
  evict_decode_cache(&pack->decode, 0);
}

namespace {

// kJobNotRun is also what remains when a job throws; such jobs end up in the failed count.
enum JobStatus : uint8_t { kJobNotRun = 0, kJobDecoded = 1, kJobFailed = 2, kJobOverCap = 3 };

struct PreloadJob {
  uint64_t key;
  std::string path;
};

void preload_job(const PreloadJob& job, uint64_t budget, psx_texpreload::Reservation* res, uint8_t* status,
                 SharedImage* result) {
  switch (preload_image_file(job.path, budget, res, result)) {
  case PreloadResult::decoded: *status = kJobDecoded; break;
  case PreloadResult::over_cap: *status = kJobOverCap; break;
  case PreloadResult::failed: *status = kJobFailed; break;
  }
}

}  // namespace

extern "C" int hd_texture_pack_preload(HdTexturePack* pack, uint64_t cap_bytes, uint32_t threads,
                                       HdTexturePreloadStats* stats) {
  if (stats) *stats = HdTexturePreloadStats{};
  if (!pack) return -1;
  DecodeCache& c = pack->decode;
  HdTexturePreloadStats st{};
  auto finish = [&](int result) {
    // Failures are what is left over: of 10 usable entries with 7 loaded and 1 over the cap, 2
    // failed.
    st.failed = st.total - st.loaded - st.over_cap;
    if (stats) *stats = st;
    return result;
  };
  std::atomic<int32_t> worker_errors{0};
  try {
    std::vector<PreloadJob> jobs;
    uint64_t budget = 0, already = 0;
    {
      std::lock_guard<std::mutex> g(c.lock);
      budget = c.decode_budget;
      // Images from an earlier preload count against the new cap, so calling again does not grant
      // the full cap a second time.
      for (const auto& kv : c.decodes)
        if (kv.second.preloaded) already += kv.second.bytes;
      st.bytes = already;
      for (const auto& kv : pack->entries) {
        if (kv.second.ambiguous) continue;
        st.total++;
        auto it = c.decodes.find(kv.first);
        if (it != c.decodes.end() && it->second.preloaded) st.loaded++;
      }
      if (cap_bytes < already) return finish(-1);
      for (const auto& kv : pack->entries) {
        if (kv.second.ambiguous) continue;
        auto it = c.decodes.find(kv.first);
        if (it != c.decodes.end() && it->second.preloaded) continue;
        jobs.push_back({kv.first, kv.second.path});
      }
    }

    psx_texpreload::Reservation reservation(cap_bytes - already);
    std::vector<uint8_t> status(jobs.size(), kJobNotRun);
    // Each job writes only its own slot in status and results, so the workers need no lock between
    // them.
    std::vector<SharedImage> results(jobs.size());
    psx_texpreload::run(uint32_t(jobs.size()), threads, [&](uint32_t i) {
      try {
        preload_job(jobs[i], budget, &reservation, &status[i], &results[i]);
      } catch (...) {
        worker_errors.fetch_add(1);
      }
    });
    st.worker_errors = worker_errors.load();

    std::lock_guard<std::mutex> g(c.lock);
    for (size_t i = 0; i < jobs.size(); i++) {
      if (status[i] == kJobOverCap) {
        st.over_cap++;
        continue;
      }
      if (status[i] != kJobDecoded) continue;
      auto it = c.decodes.find(jobs[i].key);
      if (it != c.decodes.end() &&
          (it->second.preloaded || it->second.state == kDecodeQueued || it->second.state == kDecodeDecoding))
        continue;  // wanted on demand meanwhile: that decode stands, this image goes
      if (it == c.decodes.end()) it = c.decodes.emplace(jobs[i].key, DecodeItem{}).first;
      DecodeItem& item = it->second;
      // An on-demand image turning into a preloaded one leaves the budget's count: with 40 MB
      // counted and 10 MB for this item, 30 MB remain. Without this the total would stay too high,
      // as eviction never subtracts preloaded items.
      if (item.state == kDecodeReady && !item.preloaded) c.decoded_bytes -= item.bytes;
      item.state = kDecodeReady;
      item.preloaded = true;
      item.path = jobs[i].path;
      // The size must be read before the next line moves the image out of results.
      item.bytes = results[i]->rgba.size();
      item.image = std::move(results[i]);
      item.last_use = ++c.use_clock;
      st.bytes += item.bytes;
      st.loaded++;
    }
    // A pack without usable entries counts as complete, since 0 equals 0.
    return finish(st.loaded == st.total ? 1 : 0);
  } catch (...) {
    st.worker_errors = worker_errors.load();
    return finish(-1);
  }
}
