// Stand-in for the CPU subsystem's execution phase, which the GPU marks while it runs a command; the dispatcher
// that reads it deletes this when it lands. Weak. Emulation thread.
#include "gpu/gpu_neighbours.h"

#define GPU_DEFAULT __attribute__((weak))

extern "C" {
GPU_DEFAULT int g_exec_phase = 0;
}
