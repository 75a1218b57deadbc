// The audio trace's taps. Until the trace is built nothing is counted. Called by the mixer and the CD input.
// Emulation thread.
#include "cdrom_spu/spu_internal.h"

extern "C" void audio_trace_pcm(uint32_t, const int16_t*, int32_t) {}
