/* A plugin with state of its own, written as a plugin author would: two snapshot providers under the package ids
 * "test.snap-a" and "test.snap-b", registered from its static constructor. The tests change the state, capture,
 * change it again and restore. Main thread. */
#include <string.h>

#include "mods/psx_mod_plugin.h"

/* The state the tests read and change: a 300-byte table and a 4-byte counter. */
unsigned char snapshot_plugin_table[300];
uint32_t snapshot_plugin_counter;
int snapshot_plugin_registered;

static uint32_t table_size(void) { return sizeof snapshot_plugin_table; }
static int table_write(void* destination, uint32_t size) {
  if (size != sizeof snapshot_plugin_table) return 0;
  memcpy(destination, snapshot_plugin_table, size);
  return 1;
}
static int table_validate(const void* payload, uint32_t size) {
  (void)payload;
  return size == sizeof snapshot_plugin_table;
}
static void table_read(const void* payload, uint32_t size) { memcpy(snapshot_plugin_table, payload, size); }

static uint32_t counter_size(void) { return 4; }
static int counter_write(void* destination, uint32_t size) {
  if (size != 4) return 0;
  memcpy(destination, &snapshot_plugin_counter, 4);
  return 1;
}
static int counter_validate(const void* payload, uint32_t size) {
  (void)payload;
  return size == 4;
}
static void counter_read(const void* payload, uint32_t size) { memcpy(&snapshot_plugin_counter, payload, size); }

__attribute__((constructor)) static void snapshot_plugin_register(void) {
  static const PSXModSnapshotProvider table = {1, table_size, table_write, table_validate, table_read, NULL};
  static const PSXModSnapshotProvider counter = {2, counter_size, counter_write, counter_validate, counter_read, NULL};
  snapshot_plugin_registered = psx_mod_register_snapshot_provider("test.snap-b", &table) +
                               psx_mod_register_snapshot_provider("test.snap-a", &counter);
}
