// The DuckStation-style pack's worker: one thread per pack, below normal priority, started on first need, that
// writes queued texture dumps (always first) and decodes requested catalogue entries into a cache bounded in bytes
// and entries; leases keep decoded images alive past eviction. Requests, leases and budget changes come from the
// drawing thread (any thread), under the worker's one lock; files are read and decoded outside it.
#include <limits>
#include <new>

#include "hdtex/duckstation_texture_pack_internal.h"
#include "hdtex/texture_preload.h"
#include "platform/plat_thread.h"

namespace duckpack {

// When set, the worker calls this with the id after marking the entry as decoding and dropping the
// lock, so the hook may block while other threads go on using the pack.
std::atomic<void (*)(uint64_t id)> g_decode_test_hold{nullptr};

namespace {

// Counts only on-demand entries, in whatever state; preloaded ones are subtracted before the
// comparison.
constexpr size_t kMaxCachedEntries = 512;
constexpr size_t kDecodeQueueMax = 32;

// The least recently used entry that may go: ready ones (and failed ones when `failed_too`), never preloaded.
std::unordered_map<uint64_t, hdtex::DecodeItem>::iterator lru_victim(Worker* w, bool failed_too) {
  auto victim = w->decodes.end();
  uint64_t oldest = std::numeric_limits<uint64_t>::max();
  for (auto it = w->decodes.begin(); it != w->decodes.end(); ++it) {
    const hdtex::DecodeItem& d = it->second;
    const bool candidate = d.state == hdtex::kDecodeReady || (failed_too && d.state == hdtex::kDecodeFailed);
    // Queued and decoding entries never qualify, so a decode in flight keeps its entry. Preloaded
    // images are pinned.
    if (!candidate || d.preloaded || d.last_use >= oldest) continue;
    oldest = d.last_use;
    victim = it;
  }
  return victim;
}

void evict(Worker* w, std::unordered_map<uint64_t, hdtex::DecodeItem>::iterator it) {
  // A failed entry holds no image and was never added to decoded_bytes, so erasing it must not
  // subtract anything.
  if (it->second.image) w->decoded_bytes -= it->second.bytes;
  w->decodes.erase(it);
}

// Evicts (and counts) ready images until `incoming` more bytes fit; false when they still do not.
bool make_room(Worker* w, uint64_t incoming) {
  // With a budget of 100, 80 bytes held and 30 incoming, evicting a 40-byte image leaves 40 + 30 =
  // 70, which fits. An image larger than the whole budget empties the on-demand cache before this
  // returns false.
  while (w->decoded_bytes + incoming > w->decode_budget) {
    auto victim = lru_victim(w, false);
    if (victim == w->decodes.end()) return false;
    evict(w, victim);
    w->decode_evictions++;
  }
  return true;
}

void worker_main(void* arg) {
  Worker* w = static_cast<Worker*>(arg);
  plat_thread_set_below_normal_priority();
  std::unique_lock<std::mutex> lk(w->mutex);
  for (;;) {
    // Stopping does not cut the dump queue short: the dump branch comes before the stop check, so
    // the remaining dumps are written first, while decodes still queued are dropped.
    w->wake.wait(lk, [w] { return w->stop || !w->dump_queue.empty() || !w->decode_queue.empty(); });
    if (!w->dump_queue.empty()) {
      Dump job = std::move(w->dump_queue.front());
      w->dump_queue.pop_front();
      w->dump_busy = true;
      w->wake.notify_all();
      lk.unlock();
      std::string error;
      try {
        error = write_dump(job);
      } catch (const std::exception& e) {
        error = e.what();
      } catch (...) {
        error = "texture dump allocation failed";
      }
      // Read before the job is cleared, because clearing it drops the image reference. That
      // happens outside the lock, and the queue's byte count falls only afterwards.
      const uint64_t size = job.image ? job.image->rgba.size() : 0;
      job = Dump{};
      lk.lock();
      w->queued_dump_bytes -= size;
      w->dump_busy = false;
      if (!error.empty()) w->worker_error = error;
      lk.unlock();
      w->wake.notify_all();
      lk.lock();
      continue;
    }
    if (w->stop) return;
    // The queue cannot be empty here: the wait ended, no dump was pending and stop is not set.
    const uint64_t id = w->decode_queue.front();
    w->decode_queue.pop_front();
    auto it = w->decodes.find(id);
    if (it == w->decodes.end()) continue;
    it->second.state = hdtex::kDecodeDecoding;
    // Path and budget are copied because neither the map nor the budget may be read once the lock
    // is dropped.
    const std::string path = it->second.path;
    const uint64_t budget = w->decode_budget;
    lk.unlock();
    if (void (*hold)(uint64_t) = g_decode_test_hold.load()) hold(id);
    hdtex::SharedImage image;
    try {
      image = hdtex::decode_image_file(path, budget);
    } catch (...) {
      // An exception leaving the thread function would end the process, so it becomes a null image
      // and the entry is marked failed below.
      image = nullptr;
    }
    lk.lock();
    // Insertions made while the lock was dropped can rehash the map and invalidate the old
    // iterator, hence the second lookup.
    it = w->decodes.find(id);
    if (it == w->decodes.end()) continue;
    const uint64_t size = image ? image->rgba.size() : 0;
    if (!image || !make_room(w, size)) {
      // make_room may have evicted other entries, never this decoding one.
      it = w->decodes.find(id);
      it->second.state = hdtex::kDecodeFailed;
      continue;
    }
    it = w->decodes.find(id);
    w->decoded_bytes += size;
    it->second.image = std::move(image);
    it->second.bytes = size;
    it->second.state = hdtex::kDecodeReady;
    it->second.last_use = ++w->use_clock;
    w->decoded_count++;
  }
}

// kJobNotRun is the initial value and also stays when a job throws, so only an explicit
// kJobDecoded lets a result be used.
enum PreloadStatus : uint8_t { kJobNotRun = 0, kJobDecoded = 1, kJobFailed = 2, kJobOverCap = 3 };

struct PreloadJob {
  uint64_t id;
  std::string path;
};

void preload_job(const PreloadJob& job, uint64_t budget, psx_texpreload::Reservation* res, uint8_t* status,
                 hdtex::SharedImage* result) {
  switch (hdtex::preload_image_file(job.path, budget, res, result)) {
  case hdtex::PreloadResult::decoded: *status = kJobDecoded; break;
  case hdtex::PreloadResult::over_cap: *status = kJobOverCap; break;
  case hdtex::PreloadResult::failed: *status = kJobFailed; break;
  }
}

}  // namespace

// The request path calls this with the worker's lock held; a new thread then blocks on that lock
// until the request has been queued. A failed start leaves `thread` null, so the next call tries
// again.
bool worker_ensure_started(Worker* w) {
  if (w->thread) return true;
  std::string err;
  w->thread = plat_thread_start("hdtex-duck", &worker_main, w, &err);
  return w->thread != nullptr;
}

Worker::~Worker() {
  {
    // Setting the flag under the lock keeps the worker from missing it between testing its wait
    // condition and going to sleep. The lock is released before the join because the worker needs
    // it to finish.
    std::lock_guard<std::mutex> hold(mutex);
    stop = true;
  }
  wake.notify_all();
  if (thread) plat_thread_join(thread);
  thread = nullptr;
}

}  // namespace duckpack

using namespace duckpack;

extern "C" {

int duck_texture_pack_request_decode(DuckTexturePack* pack, uint64_t id) {
  // Ids are one-based catalogue positions: with 3 entries, 1 to 3 are valid and id 3 reads
  // entries[2].
  if (!pack || id == 0 || id > pack->entries.size()) return -1;
  const Entry& entry = pack->entries[id - 1];
  if (entry.ambiguous) return -1;
  Worker& w = pack->worker;
  try {
    std::lock_guard<std::mutex> hold(w.mutex);
    auto it = w.decodes.find(id);
    if (it != w.decodes.end()) {
      it->second.last_use = ++w.use_clock;
      // 1 means ready, 0 pending and -1 failed. A failure is remembered, so the file is not tried
      // again while its entry stays in the map.
      return it->second.state == hdtex::kDecodeReady ? 1 : it->second.state == hdtex::kDecodeFailed ? -1 : 0;
    }
    if (w.decode_budget == 0) return -1;
    // Nothing is recorded when the queue is full, so the caller has to ask again.
    if (w.decode_queue.size() >= kDecodeQueueMax) return 0;
    // With 600 entries of which 100 are preloaded, 500 count and nothing is evicted. Failed
    // entries may go here, since the limit is on entries and not bytes.
    if (w.decodes.size() - w.preloaded_count >= kMaxCachedEntries) {
      auto victim = lru_victim(&w, true);
      if (victim == w.decodes.end()) return 0;
      evict(&w, victim);
    }
    // Without a thread the entry is not queued; a later request tries to start one again.
    if (!worker_ensure_started(&w)) return 0;
    hdtex::DecodeItem item;
    item.path = entry.path;
    item.last_use = ++w.use_clock;
    w.decodes.emplace(id, std::move(item));
    w.decode_queue.push_back(id);
    w.wake.notify_one();
    return 0;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int duck_texture_pack_acquire_decoded(DuckTexturePack* pack, uint64_t id, HdTexturePixels* out) {
  if (!out) return -1;
  *out = HdTexturePixels{};
  if (!pack) return -1;
  Worker& w = pack->worker;
  std::lock_guard<std::mutex> hold(w.mutex);
  auto it = w.decodes.find(id);
  if (it == w.decodes.end()) return 0;
  if (it->second.state == hdtex::kDecodeFailed) return -1;
  if (it->second.state != hdtex::kDecodeReady) return 0;
  // The lease is taken under the lock, so the worker cannot evict the image between the state
  // check and the lease.
  if (!hdtex::lease_pixels(it->second.image, out)) return -1;
  it->second.last_use = ++w.use_clock;
  return 1;
}

void duck_texture_pixels_release(HdTexturePixels* pixels) { hd_texture_pixels_release(pixels); }

int duck_texture_pack_preload(DuckTexturePack* pack, uint64_t cap_bytes, uint32_t threads,
                              HdTexturePreloadStats* stats) {
  if (stats) *stats = HdTexturePreloadStats{};
  if (!pack) return -1;
  Worker& w = pack->worker;
  HdTexturePreloadStats st{};
  auto finish = [&](int result) {
    // Whatever is neither loaded nor over the cap counts as failed, including jobs that threw or
    // gave way to an on-demand decode: 10 in total, 7 loaded and 2 over the cap give 1.
    st.failed = st.total - st.loaded - st.over_cap;
    if (stats) *stats = st;
    return result;
  };
  std::atomic<int32_t> worker_errors{0};
  try {
    std::vector<PreloadJob> jobs;
    uint64_t budget = 0, already = 0;
    {
      std::lock_guard<std::mutex> hold(w.mutex);
      budget = w.decode_budget;
      for (const auto& kv : w.decodes)
        if (kv.second.preloaded) already += kv.second.bytes;
      st.bytes = already;
      for (size_t i = 0; i < pack->entries.size(); i++) {
        if (pack->entries[i].ambiguous) continue;
        st.total++;
        auto it = w.decodes.find(i + 1);
        if (it != w.decodes.end() && it->second.preloaded) st.loaded++;
      }
      // The cap covers earlier preloads too: a cap of 100 with 60 already held leaves 40 to
      // reserve. This check also keeps that unsigned subtraction from wrapping.
      if (cap_bytes < already) return finish(-1);
      for (size_t i = 0; i < pack->entries.size(); i++) {
        if (pack->entries[i].ambiguous) continue;
        auto it = w.decodes.find(i + 1);
        if (it != w.decodes.end() && it->second.preloaded) continue;
        jobs.push_back({i + 1, pack->entries[i].path});
      }
    }

    psx_texpreload::Reservation reservation(cap_bytes - already);
    // Each job writes only its own element of these two vectors, which are never resized during
    // the run, so the threads need no lock for them.
    std::vector<uint8_t> status(jobs.size(), kJobNotRun);
    std::vector<hdtex::SharedImage> results(jobs.size());
    psx_texpreload::run(uint32_t(jobs.size()), threads, [&](uint32_t i) {
      try {
        preload_job(jobs[i], budget, &reservation, &status[i], &results[i]);
      } catch (...) {
        worker_errors.fetch_add(1);
      }
    });
    st.worker_errors = worker_errors.load();

    std::lock_guard<std::mutex> hold(w.mutex);
    for (size_t i = 0; i < jobs.size(); i++) {
      if (status[i] == kJobOverCap) {
        st.over_cap++;
        continue;
      }
      if (status[i] != kJobDecoded) continue;
      auto it = w.decodes.find(jobs[i].id);
      if (it != w.decodes.end() && (it->second.preloaded || it->second.state == hdtex::kDecodeQueued ||
                                    it->second.state == hdtex::kDecodeDecoding))
        continue;  // wanted on demand meanwhile: that decode stands, this image goes
      if (it == w.decodes.end()) it = w.decodes.emplace(jobs[i].id, hdtex::DecodeItem{}).first;
      hdtex::DecodeItem& item = it->second;
      // Preloaded images are not charged to the decode budget, so an on-demand image replaced here
      // gives its bytes back. This must come before item.bytes is overwritten.
      if (item.state == hdtex::kDecodeReady && item.image) w.decoded_bytes -= item.bytes;
      item.state = hdtex::kDecodeReady;
      item.preloaded = true;
      item.path = jobs[i].path;
      // The size is read before the move below empties results[i].
      item.bytes = results[i]->rgba.size();
      item.image = std::move(results[i]);
      item.last_use = ++w.use_clock;
      w.preloaded_count++;
      w.decoded_count++;
      st.bytes += item.bytes;
      st.loaded++;
    }
    // Ambiguous entries are not in the total, so a pack with nothing to preload also returns 1.
    return finish(st.loaded == st.total ? 1 : 0);
  } catch (...) {
    st.worker_errors = worker_errors.load();
    return finish(-1);
  }
}

void duck_texture_pack_set_decode_budget(DuckTexturePack* pack, uint64_t bytes) {
  if (!pack) return;
  Worker& w = pack->worker;
  std::lock_guard<std::mutex> hold(w.mutex);
  w.decode_budget = bytes;
  // Lowering the budget evicts at once, oldest first; at 0 every ready on-demand image goes, while
  // preloaded ones stay and new on-demand decodes are refused.
  make_room(&w, 0);
}

}  // extern "C"
