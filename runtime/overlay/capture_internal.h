// What the capture file, the capture store and automatic capture share inside runtime/overlay. Any thread unless
// said otherwise.
#pragma once
#include <stdint.h>

#include <string>

// A copy of the capture path (empty before one is set).
std::string capture_path_copy();
// Forget the capture file's sequence and history state (tests).
void capture_file_reset_for_test();
// The writer threads' sleep, through the test hook when one is set.
void capture_sleep_ms(uint32_t ms);
// Forget automatic capture's pacing and status (tests; no writer may run).
void autocapture_reset_for_test();
