// Plugin commands and counters: name limits, the 16-command table, replies and their NUL, handlers running without
// the table's lock, counters matched by text, the 128-counter table and its overflow, and the snapshot. Both tables
// live for the process (the test plugin has entries in them), so each case reads how many are in use first.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "mods/mod_commands.h"

using namespace TovrikV4;

namespace {

int32_t reply_a(const char*, char* reply, uint32_t size) {
  std::snprintf(reply, size, "a");
  return 10;
}
int32_t reply_b(const char*, char* reply, uint32_t size) {
  std::snprintf(reply, size, "b");
  return 20;
}
// Fills every byte of the buffer, leaving no NUL of its own.
int32_t fill_all(const char*, char* reply, uint32_t size) {
  std::memset(reply, 'x', size);
  return int32_t(size);
}
std::string g_args;
int32_t record_args(const char* args, char*, uint32_t) {
  g_args = args;
  return 0;
}
// Registers a command from inside a handler: would deadlock if the table's lock were held around handlers.
int32_t registers_inside(const char*, char* reply, uint32_t size) {
  const int ok = psx_mod_register_command("cmd.inner", reply_b);
  std::snprintf(reply, size, "%d", ok);
  return ok;
}

}  // namespace

TEST(ModCommands, RunRepliesAndRefusals) {
  ASSERT_EQ(psx_mod_register_command("cmd.fill", fill_all), 1);
  ASSERT_EQ(psx_mod_register_command("cmd.args", record_args), 1);
  char reply[8];
  std::memset(reply, '?', sizeof reply);
  EXPECT_EQ(psx_mod_run_command("cmd.unknown", "", reply, sizeof reply), -1);
  EXPECT_EQ(reply[0], '\0') << "an unknown name leaves an empty reply";
  std::memset(reply, '?', sizeof reply);
  EXPECT_EQ(psx_mod_run_command(nullptr, "", reply, sizeof reply), -1);
  EXPECT_EQ(reply[0], '\0');

  // An unusable buffer: -1 and nothing written.
  std::memset(reply, '?', sizeof reply);
  EXPECT_EQ(psx_mod_run_command("cmd.fill", "", reply, 0), -1);
  EXPECT_EQ(psx_mod_run_command("cmd.fill", "", reply, -4), -1);
  EXPECT_EQ(psx_mod_run_command("cmd.fill", "", nullptr, 8), -1);
  EXPECT_EQ(reply[0], '?');

  EXPECT_EQ(psx_mod_run_command("cmd.fill", "", reply, sizeof reply), 8);
  EXPECT_EQ(reply[7], '\0') << "a full reply ends in NUL";
  EXPECT_EQ(std::string(reply), std::string(7, 'x'));

  EXPECT_EQ(psx_mod_run_command("cmd.args", nullptr, reply, sizeof reply), 0);
  EXPECT_EQ(g_args, "") << "null arguments reach the handler as an empty text";
  EXPECT_EQ(psx_mod_run_command("cmd.args", "a b", reply, sizeof reply), 0);
  EXPECT_EQ(g_args, "a b");
}

TEST(ModCommands, HandlerRunsWithoutTheLock) {
  ASSERT_EQ(psx_mod_register_command("cmd.outer", registers_inside), 1);
  char reply[8] = "";
  // On another thread, so that a deadlock fails the test instead of hanging it.
  int32_t result = -2;
  std::thread t([&] { result = psx_mod_run_command("cmd.outer", "", reply, sizeof reply); });
  t.join();
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(reply, "1");
  EXPECT_EQ(psx_mod_run_command("cmd.inner", "", reply, sizeof reply), 20);
  // The lock is free again afterwards.
  ASSERT_TRUE(g_mod_commands_lock.try_lock());
  g_mod_commands_lock.unlock();
}

// Fills the table, so it runs after the cases that register names of their own.
TEST(ModCommands, NamesTableAndReplacement) {
  EXPECT_EQ(psx_mod_register_command(std::string(63, 'n').c_str(), reply_a), 1) << "63 bytes";
  EXPECT_EQ(psx_mod_register_command(std::string(64, 'n').c_str(), reply_a), 0) << "64 bytes";
  EXPECT_EQ(psx_mod_register_command("", reply_a), 0);
  EXPECT_EQ(psx_mod_register_command(nullptr, reply_a), 0);
  EXPECT_EQ(psx_mod_register_command("cmd.null", nullptr), 0);

  // Fill the table to 16, then one more.
  int made = 0;
  while (g_mod_command_count < kModCommandCapacity)
    ASSERT_EQ(psx_mod_register_command(("cmd.fill" + std::to_string(made++)).c_str(), reply_a), 1);
  EXPECT_EQ(psx_mod_register_command("cmd.seventeenth", reply_a), 0) << "the 17th name";
  // Re-registering a name in use replaces its handler.
  const std::string last = "cmd.fill" + std::to_string(made - 1);
  char reply[16];
  EXPECT_EQ(psx_mod_run_command(last.c_str(), nullptr, reply, sizeof reply), 10);
  EXPECT_EQ(psx_mod_register_command(last.c_str(), reply_b), 1);
  EXPECT_EQ(psx_mod_run_command(last.c_str(), nullptr, reply, sizeof reply), 20);
  EXPECT_STREQ(reply, "b");
  EXPECT_EQ(g_mod_command_count, kModCommandCapacity);
}

TEST(ModCounters, TextMatchOverflowAndSnapshot) {
  static char copy_a[] = "ctr.same";
  static char copy_b[] = "ctr.same";
  const uint64_t before = g_mod_counter_count;
  g_mod_vblanks = 7;
  psx_mod_counter_add(copy_a, 2);
  g_mod_vblanks = 9;
  psx_mod_counter_add(copy_b, 3);
  psx_mod_counter_add("", 100);
  psx_mod_counter_add(nullptr, 100);
  ASSERT_EQ(g_mod_counter_count, before + 1) << "equal texts share one counter; null and empty are ignored";
  EXPECT_EQ(g_mod_counters[before].name, copy_a) << "the first caller's pointer is kept";
  EXPECT_EQ(g_mod_counters[before].total, 5u);
  EXPECT_EQ(g_mod_counters[before].last_vblank, 9u);

  // Names must outlive the table: a static pool for the rest.
  static char names[kModCounterCapacity][16];
  for (int i = 0; g_mod_counter_count < uint64_t(kModCounterCapacity); ++i) {
    std::snprintf(names[i], sizeof names[i], "ctr.n%d", i);
    psx_mod_counter_add(names[i], 1);
  }
  uint64_t overflow = 0;
  psx_mod_counters_snapshot(nullptr, nullptr, nullptr, 0, &overflow);
  psx_mod_counter_add("ctr.one-too-many", 5);
  EXPECT_EQ(g_mod_counter_count, uint64_t(kModCounterCapacity)) << "no 129th counter";
  uint64_t after = 0;
  const char* snap_names[10];
  uint64_t totals[10], vblanks[10];
  std::memset(snap_names, 0, sizeof snap_names);
  EXPECT_EQ(psx_mod_counters_snapshot(snap_names, totals, vblanks, 10, &after), kModCounterCapacity);
  EXPECT_EQ(after, overflow + 5) << "the increment went to the overflow";
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(snap_names[i], g_mod_counters[i].name) << i;
    EXPECT_EQ(totals[i], g_mod_counters[i].total) << i;
    EXPECT_EQ(vblanks[i], g_mod_counters[i].last_vblank) << i;
  }
  // An existing counter still counts when the table is full.
  psx_mod_counter_add("ctr.same", 1);
  EXPECT_EQ(g_mod_counters[before].total, 6u);
  psx_mod_counters_snapshot(nullptr, nullptr, nullptr, 0, &after);
  EXPECT_EQ(after, overflow + 5);
}
