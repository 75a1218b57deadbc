// The parallel preload driver: how many threads one preload uses and how they share the jobs. Called by the
// preloads on the front end's thread; the extra threads live only inside run().
#include "hdtex/texture_preload.h"

#include <algorithm>
#include <system_error>

namespace psx_texpreload {

namespace {
std::atomic<uint32_t> s_hardware_override{0};
}

void set_hardware_threads_override(uint32_t threads) { s_hardware_override.store(threads); }

int run(uint32_t job_count, uint32_t requested_threads, const std::function<void(uint32_t)>& job) {
  uint32_t hw = s_hardware_override.load();
  if (hw == 0) hw = std::thread::hardware_concurrency();
  uint32_t threads = std::min(std::max(hw, 1u), std::max(requested_threads, 1u));
  std::atomic<uint32_t> next{0};
  auto loop = [&]() {
    for (uint32_t i = next.fetch_add(1); i < job_count; i = next.fetch_add(1)) job(i);
  };
  Joiner joiner;
  if (threads > 1 && job_count > 1) {
    uint32_t extra = std::min(threads, job_count) - 1;
    for (uint32_t i = 0; i < extra; i++) {
      try {
        joiner.threads.emplace_back(loop);
      } catch (const std::system_error&) {
        break;  // the threads that exist do the work
      }
    }
  }
  int started = int(joiner.threads.size());
  loop();
  joiner.join();
  return started;
}

}  // namespace psx_texpreload
