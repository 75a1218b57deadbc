/* The checksum kernel_cdrom.c prints of what it read, which its test computes from the disc's files (FNV-1a, 32
   bits). Plain C: compiled for the guest and for the host. */
#ifndef TOVRIK_KERNEL_CHECKSUM_H
#define TOVRIK_KERNEL_CHECKSUM_H

#include <stdint.h>

static inline uint32_t kernel_checksum(const uint8_t* p, uint32_t n) {
    uint32_t h = 2166136261u;
    for (uint32_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

#endif
