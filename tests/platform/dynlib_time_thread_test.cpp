// Dynamic libraries, the performance counter and deadline sleep, named threads and stack bounds.
#include "platform/plat_dynlib.h"
#include "platform/plat_thread.h"
#include "platform/plat_time.h"

#include <gtest/gtest.h>

#include <cstring>
#include <pthread.h>

// A failed call returns null and puts the loader's text, with the path or symbol name in it, into
// err. The library is opened by bare name, so the system's search path must offer zlib.
TEST(PlatformDynlib, LoadsFindsAndReportsLoaderText) {
  std::string err;
  EXPECT_EQ(plat_dynlib_open("/no/such/lib.so", &err), nullptr);
  EXPECT_NE(err.find("/no/such/lib.so"), std::string::npos) << err;
  void* lib = plat_dynlib_open("libz.so.1", &err);
  ASSERT_NE(lib, nullptr) << err;
  EXPECT_NE(plat_dynlib_symbol(lib, "crc32", &err), nullptr) << err;
  EXPECT_EQ(plat_dynlib_symbol(lib, "tovrik_no_such_symbol", &err), nullptr);
  EXPECT_NE(err.find("tovrik_no_such_symbol"), std::string::npos) << err;
  plat_dynlib_close(lib);
  EXPECT_STREQ(PLAT_DYNLIB_SUFFIX, ".so");
}

TEST(PlatformTime, CounterIsMonotonicAndSleepReachesDeadline) {
  EXPECT_EQ(plat_perf_frequency(), 1000000000ull);
  uint64_t a = plat_perf_counter();
  // One tick is a nanosecond, so a 500th of the frequency is 2,000,000 ticks. Only lower bounds
  // are checked, since the scheduler may wake the thread late.
  uint64_t deadline = a + plat_perf_frequency() / 500;  // 2 ms
  plat_sleep_until(deadline);
  EXPECT_GE(plat_perf_counter(), deadline);
  uint64_t b = plat_perf_counter();
  plat_sleep_until(b - 1);  // already passed: returns at once
  plat_sleep_us(0);
  plat_sleep_us(100);
  EXPECT_GE(plat_perf_counter(), b + 100000);
}

// Describes a stack from 0x800 up to 0x1000, far below the real stack pointer; base is the high
// end.
static bool fake_stack(PlatStackInfo* out) {
  out->base = 0x1000;
  out->size_bytes = 0x800;
  return true;
}

struct ThreadProbe {
  char name[16] = {};
  size_t depth = 0;
  PlatStackInfo info;
};

// Runs on the new thread, because the stack calls report on whichever thread makes them.
static void probe_thread(void* p) {
  auto* probe = static_cast<ThreadProbe*>(p);
  pthread_getname_np(pthread_self(), probe->name, sizeof probe->name);
  plat_stack_current(&probe->info);
  probe->depth = plat_stack_depth();
}

TEST(PlatformThread, NamedThreadStackBoundsAndProvider) {
  ThreadProbe probe;
  std::string err;
  PlatThread* t = plat_thread_start("tovrik-probe-long-name", probe_thread, &probe, &err);
  ASSERT_NE(t, nullptr) << err;
  // The thread writes into probe, a local of this test, without a lock, so join must come before
  // the reads. Linux keeps 15 characters of a thread name plus the NUL, hence the cut at "lo".
  plat_thread_join(t);
  EXPECT_STREQ(probe.name, "tovrik-probe-lo");
  EXPECT_GT(probe.info.size_bytes, 0u);
  EXPECT_GT(probe.depth, 0u);
  EXPECT_LT(probe.depth, probe.info.size_bytes);

  PlatStackInfo mine;
  ASSERT_TRUE(plat_stack_current(&mine));
  EXPECT_LT(plat_stack_depth(), mine.size_bytes);
  plat_set_stack_provider(fake_stack);
  PlatStackInfo fiber;
  ASSERT_TRUE(plat_stack_current(&fiber));
  EXPECT_EQ(fiber.base, 0x1000u);
  EXPECT_EQ(plat_stack_depth(), 0u) << "a stack pointer above the reported base is not a depth";
  // Null removes the provider, and the bounds are the thread's own again.
  plat_set_stack_provider(nullptr);
  ASSERT_TRUE(plat_stack_current(&fiber));
  EXPECT_EQ(fiber.base, mine.base);
}
