// The launcher's files beside the executable: asset paths, the images loaded at start-up and freed at the end, the
// four fonts merged into one ImGui font at the UI scale with the colour-emoji sprites, and the theme turned into
// the ImGui style. Main thread.
#include <SDL.h>
#include <imgui_impl_opengl3.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "launcher_imgui.h"
#include "recomp_emoji.h"
#include "ui_compat.h"

// Borrowed from the caller of launcher_backend_run, which sets it before any texture or font is
// loaded; nothing here frees it.
const LauncherTheme* g_th = nullptr;

namespace launcher_views {
// Filled by launcher_textures_load and emptied by launcher_textures_free. Some load only when the
// console profile names them or the model has pak ports, so an empty texture is a normal state
// here.
LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_cart[5], g_tpak, g_verdict_ok,
    g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;
}
using namespace launcher_views;

std::vector<EmojiSprite> g_emoji_sprites;
std::unordered_map<std::string, int> g_emoji_lookup;
// The pixel size the sprites were last rendered at. Zero matches no real size, so
// launcher_backend_run resets it on leaving to make the next run render them again.
int g_emoji_px = 0;
// Bytes of RGBA pixels held by the ready sprites, counted against kEmojiSpriteBudget.
size_t g_emoji_sprite_bytes = 0;
// While set, the frame loop calls apply_scale before its next frame even though the UI scale has
// not changed.
bool g_emoji_atlas_dirty = false;
// Owned by the ImGui atlas. It dies with each atlas clear and with the context, so apply_scale
// renews it and launcher_backend_run nulls it.
ImFont* g_emoji_font = nullptr;

namespace {

// Glyph ranges, inclusive pairs, zero-terminated. The emoji outline ranges lie above U+FFFF, which ImGui 1.86's
// 16-bit glyphs cannot hold, so that font is not merged.
const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
// ImGui keeps the pointer and not a copy until the atlas is built, so the table needs static
// lifetime. It overlaps kRanges at 0x2010 to 0x2027; a merged font does not replace glyphs already
// present, so the main font's win there.
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0, 0x25FF,
                                 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};

bool s_emoji_backend_logged = false;

std::string slashes(const char* s) {
  std::string r = s ? s : "";
  for (char& c : r)
    if (c == '\\') c = '/';
  return r;
}

// Asked before a font path goes to ImGui, whose file loader asserts on a file it cannot open.
bool opens(const std::string& path) {
  if (path.empty()) return false;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

std::string img(const char* file) { return asset((std::string("assets/img/") + file).c_str()); }

// A 32-bit TGA carries its own alpha; anything else (24-bit, unreadable) is keyed on its top-left colour.
LauncherTexture load_pad(const char* file) {
  const std::string path = img(file);
  unsigned char header[18];
  bool alpha = false;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    // Byte 16 of the 18-byte TGA header is the bits per pixel. A file shorter than the header
    // leaves alpha false.
    alpha = std::fread(header, 1, sizeof header, f) == sizeof header && header[16] == 32;
    std::fclose(f);
  }
  return alpha ? launcher_texture_load(path.c_str()) : launcher_texture_load_colorkey(path.c_str(), 24);
}

ImVec4 col(const LauncherColor& c) { return th_color(c); }

// Fills a fresh style and then replaces ImGui's whole one, so repeated calls at different scales
// never accumulate. Sizes stay in UI units, because the scale reaches the screen through the
// framebuffer scale.
void apply_style(const LauncherTheme& t) {
  ImGuiStyle s;
  ImGui::StyleColorsDark(&s);
  s.WindowPadding = ImVec2(t.space_l, t.space_l);
  s.WindowRounding = t.rounding_l;
  s.ChildRounding = t.rounding_l;
  s.ChildBorderSize = 1.0f;
  s.FramePadding = ImVec2(t.space_m, t.space_s);
  s.FrameRounding = t.rounding_s;
  s.FrameBorderSize = 1.0f;
  s.ItemSpacing = ImVec2(t.space_m, t.space_s);
  s.GrabRounding = t.rounding_s;
  ImVec4* c = s.Colors;
  // The theme's roles: window_bg is the background, surface_alt its lower stop, panel_bg the inset surfaces,
  // button the muted frames, selection the hovered ones, accent_alt the accent, accent the caption and link colour,
  // text_dim the muted text, cyan the informational highlight.
  c[ImGuiCol_Text] = col(t.text);
  c[ImGuiCol_TextDisabled] = col(t.text_dim);
  c[ImGuiCol_WindowBg] = col(t.window_bg);
  c[ImGuiCol_ChildBg] = col(t.panel_bg);
  c[ImGuiCol_PopupBg] = col(t.panel_bg);
  c[ImGuiCol_Border] = col(t.border);
  c[ImGuiCol_FrameBg] = col(t.button);
  c[ImGuiCol_FrameBgHovered] = col(t.selection);
  c[ImGuiCol_FrameBgActive] = col(t.selection);
  c[ImGuiCol_ScrollbarBg] = col(t.panel_bg);
  c[ImGuiCol_ScrollbarGrab] = col(t.border);
  c[ImGuiCol_ScrollbarGrabHovered] = col(t.selection);
  c[ImGuiCol_CheckMark] = col(t.accent_alt);
  c[ImGuiCol_Button] = col(t.button);
  c[ImGuiCol_ButtonHovered] = col(t.selection);
  c[ImGuiCol_ButtonActive] = col(t.accent_alt);
  c[ImGuiCol_Header] = col(t.selection);
  c[ImGuiCol_HeaderHovered] = col(t.selection);
  c[ImGuiCol_HeaderActive] = col(t.accent_alt);
  c[ImGuiCol_Separator] = col(t.border);
  c[ImGuiCol_NavHighlight] = col(t.cyan);
  // ImGui's colour table has no slot for links here, so ui_compat holds that colour.
  ui_compat::set_link_color(col(t.accent));
  ImGui::GetStyle() = s;
}

}  // namespace

// An absolute name comes back with only its slashes changed: "C:\art\a.tga" gives "C:/art/a.tga".
// "C:a.tga" has no slash after the colon and counts as relative. An empty name gives the
// executable's folder itself, which launcher_backend_run uses for the moderation data.
std::string asset(const char* name) {
  const std::string n = slashes(name);
  const bool drive = n.size() >= 3 && std::isalpha(static_cast<unsigned char>(n[0])) && n[1] == ':' && n[2] == '/';
  if ((!n.empty() && n[0] == '/') || drive) return n;
  std::string dir;
  // SDL allocates this string, so it is freed here. On null the folder stays empty and the name
  // resolves against the working directory.
  if (char* base = SDL_GetBasePath()) {
    dir = slashes(base);
    SDL_free(base);
  }
  if (!n.empty() && !dir.empty() && dir.back() != '/') dir += '/';
  return dir + n;
}

void launcher_textures_load(const LauncherModel* m) {
  const LauncherConsoleProfile* p = m ? m->profile : nullptr;
  const char* boxart = m && m->boxart_path && *m->boxart_path ? m->boxart_path : "assets/img/boxart.tga";
  g_boxart = launcher_texture_load(asset(boxart).c_str());
  g_pad = load_pad(p && p->pad_image ? p->pad_image : "pad.tga");
  if (p && p->pad_image_analog) g_pad_analog = launcher_texture_load(img(p->pad_image_analog).c_str());
  if (p && p->pad_image_digital) g_pad_digital = launcher_texture_load(img(p->pad_image_digital).c_str());
  // Null and empty differ: a null brand_image takes the default mark, an empty one means no brand
  // at all. The wordmark has no default.
  const char* brand = p && p->brand_image ? p->brand_image : "brand_mark.tga";
  if (*brand) g_brand = launcher_texture_load(img(brand).c_str());
  if (p && p->wordmark_image && *p->wordmark_image) g_wordmark = launcher_texture_load(img(p->wordmark_image).c_str());
  if (launcher_model_pak_ports(m) > 0) {
    static const char* const kCarts[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                          "cart_green.tga"};
    for (int i = 0; i < 5; ++i) g_cart[i] = launcher_texture_load(img(kCarts[i]).c_str());
    g_tpak = launcher_texture_load(img("tpak_empty.tga").c_str());
  }
  g_verdict_ok = launcher_texture_load(img("verdict_ok.tga").c_str());
  g_verdict_warn = launcher_texture_load(img("verdict_warn.tga").c_str());
  g_verdict_bad = launcher_texture_load(img("verdict_bad.tga").c_str());
  g_verdict_none = launcher_texture_load(img("verdict_none.tga").c_str());
  g_memcard = launcher_texture_load(img("memcard.tga").c_str());
  // A missing flag sheet is only logged; start-up goes on.
  if (!recomp_emoji_flags_load(img("flags.png").c_str()))
    std::fprintf(stderr, "[rui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
}

void launcher_textures_free() {
  // A new global texture must be added to this list too, or it outlives the launcher. Resetting
  // each entry leaves no stale handle for a later run that skips loading it.
  LauncherTexture* all[] = {&g_boxart,     &g_pad,          &g_pad_analog,    &g_pad_digital, &g_brand,
                            &g_verdict_ok, &g_verdict_warn, &g_verdict_bad,   &g_verdict_none, &g_memcard,
                            &g_wordmark,   &g_cart[0],      &g_cart[1],       &g_cart[2],     &g_cart[3],
                            &g_cart[4],    &g_tpak};
  for (LauncherTexture* t : all) {
    launcher_texture_free(t);
    *t = LauncherTexture{};
  }
  // The game runs on after the launcher closes: the sheet's pixels are not kept for it.
  recomp_emoji_flags_unload();
}

LauncherFontPaths launcher_font_paths() {
  return {asset("assets/fonts/LatoLatin-Regular.ttf"), asset("assets/fonts/NotoSansJP-Subset.ttf"),
          asset("assets/fonts/NotoSansSymbols2-Regular.ttf"), asset("assets/fonts/OpenMoji-black-glyf.ttf")};
}

// Runs between frames, since clearing the atlas destroys the fonts a frame would be drawing with.
// The order matters: fonts, then sprite rectangles, then the build, then sprite pixels, then the
// upload.
void apply_scale(const LauncherTheme& th, float ui_scale, const LauncherFontPaths& fonts) {
  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas* atlas = io.Fonts;
  atlas->Clear();
  const float size = th_font_px(th);
  // A zero or negative scale counts as 1, which also keeps the inverse below finite. With a size
  // of 16 and a scale of 1.5, glyphs are rasterised at 24 pixels and drawn at two thirds, 16 units
  // high.
  const float density = ui_scale > 0.0f ? ui_scale : 1.0f;
  // Glyphs are rasterised at the density and drawn at its inverse, so text stays `size` UI units high and sharp.
  auto config = [&](bool merge, bool snap) {
    ImFontConfig c;
    c.OversampleH = c.OversampleV = 2;
    c.MergeMode = merge;
    c.PixelSnapH = snap;
    return c;
  };
  ImFont* main = nullptr;
  if (!fonts.main.empty() && opens(fonts.main)) {
    ImFontConfig c = config(false, false);
    main = atlas->AddFontFromFileTTF(fonts.main.c_str(), size * density, &c, kRanges);
  }
  // The built-in font guarantees a base, because the merged fonts below need one already in the
  // atlas.
  if (!main) {
    ImFontConfig c = config(false, false);
    c.SizePixels = size * density;
    main = atlas->AddFontDefault(&c);
  }
  if (opens(fonts.japanese)) {
    ImFontConfig c = config(true, false);
    atlas->AddFontFromFileTTF(fonts.japanese.c_str(), size * density, &c, atlas->GetGlyphRangesJapanese());
  }
  if (opens(fonts.symbols)) {
    ImFontConfig c = config(true, true);
    atlas->AddFontFromFileTTF(fonts.symbols.c_str(), size * density, &c, kSymbolRanges);
  }
  io.FontGlobalScale = 1.0f / density;
  g_emoji_font = main;

  const int px = int(size + 0.5f);
  if (px != g_emoji_px) {
    g_emoji_px = px;
    g_emoji_sprite_bytes = 0;
    for (EmojiSprite& s : g_emoji_sprites) {
      s.rgba.clear();
      s.ready = false;
      // Tested before rendering, so the sprite that crosses the budget is kept and the later ones
      // stay not ready, with no pixels.
      if (g_emoji_sprite_bytes > kEmojiSpriteBudget) continue;
      RecompEmojiBitmap bmp{};
      if (recomp_emoji_render(s.sequence.data(), s.sequence.size(), px, &bmp) && bmp.pixels) {
        const size_t n = size_t(bmp.width) * size_t(bmp.height) * 4;
        s.rgba.assign(bmp.pixels, bmp.pixels + n);
        s.width = bmp.width;
        s.height = bmp.height;
        s.ready = true;
        g_emoji_sprite_bytes += n;
      }
      // Runs whether or not the render succeeded; the bitmap starts zeroed and its pixels have
      // been copied by now.
      recomp_emoji_free(&bmp);
    }
  }
  for (EmojiSprite& s : g_emoji_sprites) {
    // Clearing the atlas dropped the old rectangles, so earlier ids mean nothing. New ones must be
    // registered before the build, which packs them.
    s.rect_id = -1;
    if (s.ready && main)
      s.rect_id = atlas->AddCustomRectFontGlyph(main, s.codepoint, s.width, s.height, float(s.width + 1),
                                                ImVec2(0.0f, (size - float(s.height)) / 2.0f));
  }
  atlas->Build();
  unsigned char* tex = nullptr;
  int tw = 0, tht = 0;
  // This returns the atlas's own RGBA buffer, so sprites copied into it are part of what
  // CreateFontsTexture uploads.
  atlas->GetTexDataAsRGBA32(&tex, &tw, &tht);
  for (const EmojiSprite& s : g_emoji_sprites) {
    if (!s.ready || s.rect_id < 0 || !tex) continue;
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(s.rect_id);
    if (!r || !r->IsPacked()) continue;
    // The smaller of the two sizes keeps the copy inside both the sprite and its rectangle.
    const int w = s.width < r->Width ? s.width : r->Width, h = s.height < r->Height ? s.height : r->Height;
    // Copied row by row, as the atlas is wider than a sprite. In a 512-wide atlas, row 2 of a
    // sprite at X 20, Y 10 starts at byte (12 * 512 + 20) * 4 = 24656.
    for (int y = 0; y < h; ++y)
      std::memcpy(tex + (size_t(r->Y + y) * size_t(tw) + r->X) * 4, s.rgba.data() + size_t(y) * s.width * 4,
                  size_t(w) * 4);
  }
  g_emoji_atlas_dirty = false;
  // Logged once per process, although this function runs again on each scale change.
  if (!s_emoji_backend_logged) {
    s_emoji_backend_logged = true;
    std::fprintf(stderr, "[rui] color emoji backend: %s; flags: %s\n", recomp_emoji_backend_name(),
                 recomp_emoji_flags_available() ? "bundled sheet" : "provider");
  }
  // The old texture goes first, because creating a new one overwrites its handle.
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
  apply_style(th);
}
