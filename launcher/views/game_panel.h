// The dashboard's "game" panel: the cover gallery, the disc verdict with its checklist, the chosen file and the
// buttons that choose another disc; the verdict block is shared with the setup wizard's media step. Main thread,
// inside the frame loop.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_theme.h"

// Set by the dashboard before it draws the panel: whether the panel fills a fixed column, and the dashboard body's
// height in pixels (0 until a dashboard sets it, which leaves the cover out).
extern bool g_game_fill_h;
extern float g_game_visible_h;

// The verdict headline, the disc selection of a set (unless locked), the checklist and, with netplay, the track
// row and the disc's message, in `width` pixels.
void draw_verdict_block(LauncherModel* m, const LauncherTheme& th, float width);

// The browse button's label ("Browse For ROM", "Browse For Disc 2") into `out` (at most 47 bytes kept) and the
// desktop dialog's title ("Select Disc", "Select Disc 2"; the noun untranslated) into `title` (at most 63).
void game_browse_texts(LauncherModel* m, char* label, size_t label_size, char* title, size_t title_size);

// ---- The cover gallery ----------------------------------------------------------------------------------------

// The covers of one disc serial, rebuilt when the serial changes and kept for the process.
struct ArtworkGallery {
  std::string key;                            // the serial the gallery was built for
  std::vector<std::filesystem::path> images;  // its catalogue
  std::vector<LauncherTexture> textures;      // the images that loaded within the pixel budget, in order
  size_t index = 0;                           // the cover shown
  bool open = false;                          // the "Cover gallery" popup is open
  // Frees every texture (the GL context must be current) and forgets the serial.
  void clear();
};
extern ArtworkGallery g_artwork;

// The pixels all textures of one gallery may hold together (2^25: two 4096 x 4096 covers).
constexpr long long kArtworkPixelBudget = 33554432;

// Rebuilds g_artwork when the model's serial differs from its key: scans the model's artwork_dir (or the default
// root beside the program) and loads the covers in catalogue order, dropping what fails and what would lift the
// pixel total past the budget. Nothing is scanned or decoded for an unchanged serial. True when it rebuilt.
bool artwork_gallery_refresh(LauncherModel* m);

// Refreshes the gallery and draws the cover block in `width` x `height`: the cover (or the default box art, or the
// placeholder), arrows and a counter for two covers or more, and the enlarged "Cover gallery" popup on a click.
void draw_artwork_gallery(LauncherModel* m, float width, float height);
