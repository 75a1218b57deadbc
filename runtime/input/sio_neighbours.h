// What SIO0 and the memory cards use of the diagnostics and debug server, declared once with the names that
// subsystem gives them (the guest machine core's services come from core/psx_devices.h and core/psx_memory.h).
// Included by runtime/input sources and by the debug defaults. Guest thread.
#pragma once
#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Takes one pending debug request, runs it and hands the reply back; returns at once when none is pending.
void debug_server_poll(void);
// The debug server's SIO write log: every register write, `width_bits` 8 for the data register, else 16.
void debug_server_log_sio_write(uint32_t addr, uint32_t value, int width_bits);
// Arms a one-shot watch for the next guest store of `byte` (a card data byte the guest just read).
void card_data_writes_arm(uint8_t byte, int card_state, int frame_byte_index, int port);
// A read summary (the first 32 since the last reset are kept), at the end byte of every card read.
void card_read_summary_record(int port, uint8_t command, uint16_t frame, uint8_t checksum, int32_t data_idx,
                              const uint8_t* data);
// The event ring: SIO0 writes (9, 28, delay) when it schedules interrupt 7 and (10, 28, 0 or 1) when it raises it.
void event_ring_record_aux(int kind, int detail, int value);
// The compiled function last entered through the dispatch table, and the PC of the last store compiled code ran.
extern uint32_t g_debug_current_func_addr;
extern uint32_t g_debug_last_store_pc;

#ifdef __cplusplus
}
#endif
