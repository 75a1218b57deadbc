// Host fibers: switching order, per-fiber stacks and the running-stack report, the guard page, the stack-size rule.
#include "platform/plat_fiber.h"
#include "platform/plat_thread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What a test and one fiber share. Fibers of one thread run only when switched to, so no lock is
// needed. The log is shared by both fibers, which makes its order the order of the switches.
struct PingPong {
  PsxFiber* main = nullptr;
  PsxFiber* self = nullptr;
  std::vector<std::string>* log = nullptr;
  const char* name = "";
  int rounds = 0;
  uintptr_t stack_seen = 0;
  PlatStackInfo reported{};
};

// Each switch to this fiber runs one round: it logs a line, hands control to main and later
// resumes right after that call.
void ping_entry(void* p) {
  auto* pp = static_cast<PingPong*>(p);
  char here;
  pp->stack_seen = reinterpret_cast<uintptr_t>(&here);
  plat_stack_current(&pp->reported);
  for (int i = 0; i < pp->rounds; i++) {
    pp->log->push_back(std::string(pp->name) + std::to_string(i));
    psx_fiber_switch(pp->main);
  }
  for (;;) psx_fiber_switch(pp->main);  // finished: only ever hands control back
}

// Deep recursion on a fiber proves the whole stack is usable, not just its first page.
int deep(int n) {
  // volatile keeps the compiler from dropping the array, and the check after the recursive call
  // keeps each frame alive until the deeper ones return.
  volatile char pad[1024];
  pad[0] = char(n);
  if (n == 0) return 0;
  int below = deep(n - 1);
  return below + (pad[0] != char(n));  // 0 unless a frame was overwritten
}

void deep_entry(void* p) {
  auto* pp = static_cast<PingPong*>(p);
  // Reuses rounds to carry out the number of damaged frames. Depths 200 down to 0 make 201 frames
  // of at least 1 KiB each.
  pp->rounds = deep(200);  // about 200 KiB of a 256 KiB stack
  for (;;) psx_fiber_switch(pp->main);
}

// A million frames of over 1 KiB need about 1 GiB, so any stack in this test runs out long before
// the recursion ends.
void overflow_entry(void*) {
  for (;;) deep(1 << 20);
}

}  // namespace

TEST(PlatformFiber, TwoFibersInterleaveAndEachRunsOnItsOwnReportedStack) {
  PsxFiber* main = psx_fiber_convert_thread();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(psx_fiber_convert_thread(), main) << "converting twice returns the same fiber";
  EXPECT_EQ(psx_fiber_current(), main);
  std::vector<std::string> log;
  // self stays null until the fiber exists, because creating it needs the address of this record.
  // Both records must outlive their fibers, which keep pointers to them.
  PingPong a{main, nullptr, &log, "a", 2}, b{main, nullptr, &log, "b", 2};
  a.self = psx_fiber_create(256 * 1024, ping_entry, &a);
  b.self = psx_fiber_create(256 * 1024, ping_entry, &b);
  ASSERT_NE(a.self, nullptr);
  ASSERT_NE(b.self, nullptr);
  psx_fiber_switch(a.self);
  psx_fiber_switch(b.self);
  psx_fiber_switch(a.self);
  psx_fiber_switch(b.self);
  EXPECT_EQ(psx_fiber_current(), main);
  EXPECT_EQ(log, (std::vector<std::string>{"a0", "b0", "a1", "b1"}));
  for (PingPong* p : {&a, &b}) {
    void* low = nullptr;
    size_t size = 0;
    ASSERT_TRUE(psx_fiber_stack(p->self, &low, &size));
    EXPECT_EQ(size, 256u * 1024u) << p->name;
    uintptr_t lo = reinterpret_cast<uintptr_t>(low);
    EXPECT_GT(p->stack_seen, lo) << p->name << ": its locals live on its own stack";
    EXPECT_LT(p->stack_seen, lo + size) << p->name;
    // low is the lowest address of the stack and base the highest, so they differ by exactly the
    // size asked for.
    EXPECT_EQ(p->reported.base, lo + size) << p->name << ": the platform layer reports the fiber's stack";
  }
  PlatStackInfo back;
  ASSERT_TRUE(plat_stack_current(&back));
  char here;
  EXPECT_GT(back.base, reinterpret_cast<uintptr_t>(&here)) << "back on the thread's own stack";
  // The main fiber runs on the thread's own stack, so there is no fiber stack to report.
  EXPECT_FALSE(psx_fiber_stack(main, nullptr, nullptr));
  psx_fiber_destroy(a.self);
  psx_fiber_destroy(b.self);
  psx_fiber_destroy(main);     // ignored: the running main fiber
  psx_fiber_destroy(nullptr);  // ignored
  psx_fiber_switch(nullptr);
  psx_fiber_switch(main);      // switching to itself does nothing
  EXPECT_EQ(psx_fiber_current(), main);
}

TEST(PlatformFiber, WholeStackIsUsableAndOverflowHitsTheGuardPage) {
  PsxFiber* main = psx_fiber_convert_thread();
  PingPong p{main};
  p.self = psx_fiber_create(256 * 1024, deep_entry, &p);
  ASSERT_NE(p.self, nullptr);
  psx_fiber_switch(p.self);
  EXPECT_EQ(p.rounds, 0) << "every frame of the recursion kept its bytes";
  psx_fiber_destroy(p.self);
  // In this style the child process starts the test binary anew and runs this test up to the death
  // statement, so its thread is already converted there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        PsxFiber* m = psx_fiber_convert_thread();
        PsxFiber* f = psx_fiber_create(64 * 1024, overflow_entry, nullptr);
        psx_fiber_switch(f);
        (void)m;
      },
      "");
}

// Sizes are in KiB, with a floor of 256 and a cap of 1048576, which is 1 GiB. "big" gives the
// default but "0" the floor, so text without a number must be told apart from zero. The last row
// doesn't fit in 64 bits and must reach the cap instead of wrapping round.
TEST(PlatformFiber, StackSizeFromEnvironmentText) {
  struct Case {
    const char* name;
    const char* text;
    size_t kb;
  } cases[] = {
      {"unset gives the default", nullptr, 1024},
      {"empty gives the default", "", 1024},
      {"not a number gives the default", "big", 1024},
      {"small values give the floor", "100", 256},
      {"the floor itself", "256", 256},
      {"just above the floor is kept", "257", 257},
      {"zero gives the floor", "0", 256},
      {"negative gives the floor", "-5", 256},
      {"huge values are capped", "99999999999999999999", 1048576},
  };
  for (const Case& c : cases) EXPECT_EQ(psx_fiber_stack_kb_from_text(c.text), c.kb) << c.name;
}

TEST(PlatformFiber, CreateNeedsAConvertedThread) {
  // A fresh thread has no fiber yet; creation there must refuse instead of switching from nowhere.
  PsxFiber* made = reinterpret_cast<PsxFiber*>(1);
  // Both pointers start as a non-null marker that is never dereferenced, so a null afterwards
  // shows that the thread stored its result.
  PsxFiber* current = reinterpret_cast<PsxFiber*>(1);
  // The thread's entry is a lambda without captures, so the addresses of both results travel in
  // this struct.
  struct Args {
    PsxFiber** made;
    PsxFiber** current;
  } args{&made, &current};
  std::string err;
  PlatThread* t = plat_thread_start(
      "fibertest",
      [](void* p) {
        auto* a = static_cast<Args*>(p);
        *a->current = psx_fiber_current();
        *a->made = psx_fiber_create(65536, overflow_entry, nullptr);
      },
      &args, &err);
  ASSERT_NE(t, nullptr) << err;
  plat_thread_join(t);
  EXPECT_EQ(current, nullptr);
  EXPECT_EQ(made, nullptr);
}
