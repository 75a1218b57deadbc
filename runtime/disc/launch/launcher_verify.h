/* The records and callback types the launcher exchanges with the runtime's disc and BIOS checks: the verdict
 * records the runtime fills for a chosen BIOS or disc image, and the progress hook of a BIOS preparation. Plain C
 * so the launcher reads them as they are; the layouts are fixed. The verdict functions are in
 * disc/launch/bios_choice.h, disc/launch/disc_choice.h and disc/launch/disc_prepare.h. */
#ifndef TOVRIK_DISC_LAUNCHER_VERIFY_H
#define TOVRIK_DISC_LAUNCHER_VERIFY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The verdict on a BIOS image, zeroed before it is filled; every text is NUL-terminated and cut to fit. */
typedef struct RecompLauncherCBiosVerify {
    int32_t usable;        /* 1: the launcher may start the game with this BIOS now */
    int32_t identified;    /* 1: the file was read and its CRC-32 computed (0 again for a recognised retail image) */
    char message[160];     /* the verdict text */
    int32_t needs_prepare; /* 1: a backend must first be compiled for this image (preparation or a rebuild) */
    int32_t not_required;  /* 1: the game runs without this image (never set by this runtime) */
} RecompLauncherCBiosVerify;

/* The verdict on a disc image, zeroed before it is filled; fields not named by the verdict stay zero. */
typedef struct RecompLauncherCDiscVerify {
    char serial[16];          /* the boot serial (ABCD-12345), or the expected one when none was read */
    char region[8];           /* "NTSC-U", "PAL", "NTSC-J" or empty */
    int32_t identified;       /* 1 for a PS1 data disc */
    int32_t verdict;          /* 1 accepted, 2 accepted with a warning, 3 rejected */
    int32_t verdict_detail;   /* kept with the verdict; the launcher does not interpret it */
    int32_t image_valid;      /* 1, or 0 when the required-disc check failed (netplay requires 1) */
    char detail_text[65];     /* a short identity detail; netplay requires it non-empty */
    char message[160];        /* the required-disc message when that check failed, else empty */
    uint8_t reserved_a[3];
    int32_t reserved_b;
    int32_t regional_handoff; /* 1: another regional executable of the program owns this disc */
} RecompLauncherCDiscVerify;

/* Progress of a BIOS preparation: `fraction` 0..1 (negative: no change, only text), `text` one line. Called on
 * the thread that runs the preparation (the launcher's job thread). */
typedef void (*RecompLauncherCProgressFn)(void* user, float fraction, const char* text);

/* The callbacks' types as the launcher's game record stores them. */
typedef int (*RecompLauncherCBiosVerifyFn)(const char* path, RecompLauncherCBiosVerify* out);
typedef int (*RecompLauncherCBiosPrepareFn)(const char* path, char* err, size_t err_size,
                                             RecompLauncherCProgressFn progress, void* user);
typedef int (*RecompLauncherCDiscVerifyFn)(const char* path, RecompLauncherCDiscVerify* out);
typedef int (*RecompLauncherCPrepareDiscFn)(const char* source, char* out, size_t out_size, char* err,
                                             size_t err_size);

#ifdef __cplusplus
#define TOVRIK_VERIFY_ASSERT(c, m) static_assert(c, m)
#else
#define TOVRIK_VERIFY_ASSERT(c, m) _Static_assert(c, m)
#endif
TOVRIK_VERIFY_ASSERT(sizeof(RecompLauncherCDiscVerify) == 276 &&
                         offsetof(RecompLauncherCDiscVerify, detail_text) == 40 &&
                         offsetof(RecompLauncherCDiscVerify, message) == 105 &&
                         offsetof(RecompLauncherCDiscVerify, regional_handoff) == 272,
                     "disc verdict layout");
TOVRIK_VERIFY_ASSERT(sizeof(RecompLauncherCBiosVerify) == 176 &&
                         offsetof(RecompLauncherCBiosVerify, needs_prepare) == 168,
                     "BIOS verdict layout");
#undef TOVRIK_VERIFY_ASSERT

#ifdef __cplusplus
}
#endif

#endif
