// What the GPU benchmarks share: a back end that does nothing, so only the front end is measured.
#pragma once
#include "gpu/gpu_backend.h"

extern const GpuRenderBackend NULL_BACKEND;
