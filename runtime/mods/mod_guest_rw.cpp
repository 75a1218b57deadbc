// Guest reads and writes for plugins: the bus loads and host stores of the guest core, or, inside the host-output
// scope, side-effect-free peeks and dropped stores. Apart from the scope so that a program with reads and writes of
// its own (the GTE benchmarks) can still link the mod runtime. Main (guest) thread.
#include <cstdint>

#include "core/code_tracking.h"
#include "core/psx_memory.h"
#include "mods/mod_hooks.h"
#include "mods/psx_mod_plugin.h"

extern "C" {

uint32_t psx_mod_read_word(uint32_t address) {
  return psx_mod_host_output_scope() ? ho_peek_word(address) : psx_read_word(address);
}
uint16_t psx_mod_read_half(uint32_t address) {
  return uint16_t(psx_mod_host_output_scope() ? ho_peek_half(address) : psx_read_half(address));
}
uint8_t psx_mod_read_byte(uint32_t address) {
  return uint8_t(psx_mod_host_output_scope() ? ho_peek_byte(address) : psx_read_byte(address));
}

void psx_mod_write_word(uint32_t address, uint32_t value) {
  if (!TovrikV4::mod_host_output_write_blocked()) psx_host_write_word(address, value);
}
void psx_mod_write_half(uint32_t address, uint16_t value) {
  if (!TovrikV4::mod_host_output_write_blocked()) psx_host_write_half(address, value);
}
void psx_mod_write_byte(uint32_t address, uint8_t value) {
  if (!TovrikV4::mod_host_output_write_blocked()) psx_host_write_byte(address, value);
}
void psx_mod_write_code_word(uint32_t address, uint32_t word) {
  if (TovrikV4::mod_host_output_write_blocked()) return;
  psx_host_write_word(address, word);
  dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, 4);
}

}  // extern "C"
