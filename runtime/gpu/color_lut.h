// The display colour table: a 32768-entry map from 15-bit pixels to 8-bit RGB that models a television (gamma,
// gain, phosphor primaries, black lift) seen on an sRGB or Display P3 monitor. Called by the displayed-pixel
// readout. Any thread; a table is immutable once built.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ColorLutParams {
  int32_t kind;          // 0 raw, 1 crt, 2 composite, 3 trinitron
  double strength;       // CRT gamma strength 0..1; negative: the kind's default
  int32_t target_space;  // 1 Display P3, anything else sRGB
} ColorLutParams;

typedef struct ColorLut ColorLut;  // 98305 bytes: 32768 x {r, g, b}, then a passthrough flag byte

// "raw", "crt", "composite", "trinitron" (exact, lower case) -> 1 and the kind; anything else -> 0, kind untouched.
int screen_kind_from_name(const char* name, int* kind);
// Null params or kind 0 give the passthrough table. Null only when the allocation fails. Free with color_lut_destroy.
ColorLut* color_lut_create(const ColorLutParams* params);
void color_lut_destroy(ColorLut* lut);
int color_lut_is_passthrough(const ColorLut* lut);  // 0 for null
void color_lut_map555(const ColorLut* lut, uint16_t pixel, uint8_t* r, uint8_t* g, uint8_t* b);

#ifdef __cplusplus
}
#endif
