// The launcher's named colour and size sets: nine built-in themes as constant data, one chosen from a console name.
// The launcher entry hands one to the launcher views; both runtime-menu renderers take theirs from the menu's theme
// name. Nothing changes a theme at run time. Any thread.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Red, green, blue and alpha, each 0..1.
typedef struct LauncherColor {
  float r, g, b, a;
} LauncherColor;

typedef struct LauncherTheme {
  LauncherColor window_bg, surface_alt, panel_bg, hover, button, selection, border, accent_alt, accent_active,
      accent_contrast, accent, text, text_dim, green, amber, cyan, shadow;
  float space_xs, space_s, space_m, space_l, rounding_s, rounding_l, row_height, metric_a, metric_b, metric_c, metric_d;
  int32_t flag;  // 1 in the default, NES and Genesis themes
} LauncherTheme;

// The theme a console name selects by its leading characters (letters in any case, digits exactly): "ps" PS,
// "gba" GBA, "nds" NDS, "n64" N64, "nes" NES, "gbc" GBC, "gb" GB, "ge" Genesis; null or anything else the default.
LauncherTheme launcher_theme_by_name(const char* name);
LauncherTheme launcher_theme_n64(void);
LauncherTheme launcher_theme_nes(void);
LauncherTheme launcher_theme_gbc(void);
LauncherTheme launcher_theme_gb(void);
LauncherTheme launcher_theme_genesis(void);

#ifdef __cplusplus
}
#endif
