// Emoji in the netplay pages' names and chat: every emoji sequence shown becomes one private-use character whose
// glyph is a colour sprite (rendered once per sequence by the launcher core, registered in the font atlas by the
// next font rebuild), and text sent anywhere is turned back into the original sequences first. ImGui 1.86 keeps
// glyphs in 16 bits, so the sprites take U+E000 onwards rather than a plane above U+FFFF. UI thread.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_imgui.h"
#include "launcher_netplay.h"
#include "recomp_emoji.h"

namespace {

constexpr size_t kMaxSprites = 1024;
constexpr unsigned kSpriteBase = 0xE000;

// Bytes of the UTF-8 character led by `c`, 1 for anything that leads none.
size_t lead_len(unsigned char c) {
  if (c >= 0xC0 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF7) return 4;
  return 1;
}

size_t utf8_encode(unsigned cp, char* out) {
  if (cp < 0x80) return out[0] = char(cp), 1;
  if (cp < 0x800) {
    out[0] = char(0xC0 | (cp >> 6));
    out[1] = char(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = char(0xE0 | (cp >> 12));
    out[1] = char(0x80 | ((cp >> 6) & 0x3F));
    out[2] = char(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | (cp >> 18));
  out[1] = char(0x80 | ((cp >> 12) & 0x3F));
  out[2] = char(0x80 | ((cp >> 6) & 0x3F));
  out[3] = char(0x80 | (cp & 0x3F));
  return 4;
}

// The display character of a sequence: its sprite's once rendered, 0 when it has none (not yet, or never).
unsigned sprite_for(const char* seq, size_t len) {
  if (g_emoji_px <= 0) return 0;
  std::string key(seq, len);
  auto it = g_emoji_lookup.find(key);
  if (it != g_emoji_lookup.end()) {
    const EmojiSprite& s = g_emoji_sprites[size_t(it->second)];
    return s.ready ? s.codepoint : 0;
  }
  if (g_emoji_sprites.size() >= kMaxSprites || g_emoji_sprite_bytes > kEmojiSpriteBudget) return 0;
  const int index = int(g_emoji_sprites.size());
  EmojiSprite s;
  s.sequence = key;
  s.codepoint = ImWchar(kSpriteBase + unsigned(index));
  RecompEmojiBitmap bmp{};
  if (recomp_emoji_render(seq, len, g_emoji_px, &bmp) && bmp.pixels && bmp.width > 0 && bmp.height > 0) {
    s.width = bmp.width;
    s.height = bmp.height;
    const size_t n = size_t(bmp.width) * size_t(bmp.height) * 4;
    s.rgba.assign(bmp.pixels, bmp.pixels + n);
    s.ready = true;
    g_emoji_sprite_bytes += n;
    g_emoji_atlas_dirty = true;
  }
  recomp_emoji_free(&bmp);
  // Kept whether or not it rendered: a sequence that fails is not tried again until the sprites are re-rendered.
  const bool ready = s.ready;
  const unsigned cp = s.codepoint;
  g_emoji_sprites.push_back(std::move(s));
  g_emoji_lookup.emplace(std::move(key), index);
  return ready ? cp : 0;
}

}  // namespace

void emoji_display(const char* text, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  out[0] = '\0';
  if (!text) return;
  const size_t n = std::strlen(text);
  size_t w = 0, pos = 0;
  // False when the bytes did not all fit: the output ends there, never inside a character.
  auto copy = [&](const char* from, size_t len) {
    const size_t room = out_size - 1 - w;
    const bool whole = len <= room;
    if (!whole) {
      len = room;
      while (len > 0 && (static_cast<unsigned char>(from[len]) & 0xC0) == 0x80) --len;
    }
    std::memcpy(out + w, from, len);
    w += len;
    return whole;
  };
  while (pos < n && w + 1 < out_size) {
    size_t at = 0, len = 0;
    const bool found = recomp_emoji_scan(text, n, pos, &at, &len) != 0 && len > 0;
    if (!copy(text + pos, (found ? at : n) - pos) || !found || w + 1 >= out_size) break;
    if (const unsigned cp = sprite_for(text + at, len)) {
      char enc[4];
      const size_t e = utf8_encode(cp, enc);
      if (w + e >= out_size) break;
      std::memcpy(out + w, enc, e);
      w += e;
    } else if (!copy(text + at, len)) {
      break;
    }
    pos = at + len;
  }
  out[w] = '\0';
}

void emoji_restore(const char* text, char* out) {
  out[0] = '\0';
  if (!text) return;
  const size_t n = std::strlen(text);
  size_t w = 0;
  for (size_t i = 0; i < n;) {
    size_t len = lead_len(static_cast<unsigned char>(text[i]));
    if (i + len > n) len = 1;
    const char* put = text + i;
    size_t put_len = len;
    if (len == 3) {
      const unsigned cp = (unsigned(text[i] & 0x0F) << 12) | (unsigned(text[i + 1] & 0x3F) << 6) |
                          unsigned(text[i + 2] & 0x3F);
      if (cp >= kSpriteBase && cp - kSpriteBase < g_emoji_sprites.size()) {
        const std::string& seq = g_emoji_sprites[cp - kSpriteBase].sequence;
        put = seq.data();
        put_len = seq.size();
      }
    }
    if (w + put_len > kEmojiTextMax - 1) break;
    std::memcpy(out + w, put, put_len);
    w += put_len;
    i += len;
  }
  out[w] = '\0';
}

int emoji_input_callback(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
  char plain[kEmojiTextMax], shown[kEmojiTextMax];
  emoji_restore(data->Buf, plain);
  emoji_display(plain, shown, sizeof shown);
  const int len = int(std::strlen(shown));
  if (std::strcmp(shown, data->Buf) == 0 || len >= data->BufSize) return 0;
  int cursor = data->CursorPos;
  cursor = cursor < 0 ? 0 : (cursor > data->BufTextLen ? data->BufTextLen : cursor);
  if (cursor > int(kEmojiTextMax) - 1) cursor = int(kEmojiTextMax) - 1;
  char head[kEmojiTextMax], head_plain[kEmojiTextMax], head_shown[kEmojiTextMax];
  std::memcpy(head, data->Buf, size_t(cursor));
  head[cursor] = '\0';
  emoji_restore(head, head_plain);
  emoji_display(head_plain, head_shown, sizeof head_shown);
  const int new_cursor = int(std::strlen(head_shown));
  data->DeleteChars(0, data->BufTextLen);
  data->InsertChars(0, shown);
  data->CursorPos = data->SelectionStart = data->SelectionEnd = new_cursor;
  return 0;
}

void np_draw_country_flag(const LauncherTheme& th, const char* code) {
  if (!code || !code[0] || !code[1]) return;
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; };
  const char a = up(code[0]), b = up(code[1]);
  if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return;
  const char* backend = recomp_emoji_backend_name();
  const bool colour = recomp_emoji_backend_available() && !(backend && std::strcmp(backend, "directwrite") == 0);
  if (recomp_emoji_flags_has(a, b) || colour) {
    char seq[9];
    utf8_encode(0x1F1E6u + unsigned(a - 'A'), seq);
    utf8_encode(0x1F1E6u + unsigned(b - 'A'), seq + 4);
    seq[8] = '\0';
    char shown[32];
    emoji_display(seq, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
  } else {
    ImGui::TextColored(th_color(th.text_dim), "[%c%c]", a, b);
  }
  ImGui::SameLine(0.0f, 6.0f);
}
