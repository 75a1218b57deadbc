// settings.toml: the bytes are loaded (never throwing), the record saved and loaded again, twice. The first
// save keeps every line the loaded record writes (it may add per-player dead zones: the shared "deadzone" line
// fills players without their own on reload); the saved file is then a fixed point, which a second save and
// reload leave unchanged.
#include "config/settings_writer.h"
#include "config/user_settings.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto dir = fuzz::scratch() / "settings";
  static const bool made = std::filesystem::create_directories(dir) || true;
  (void)made;
  const auto path = dir / "settings.toml";
  fuzz::write_file(path, data, size);
  TovrikV4::UserSettings first;
  try {
    first = TovrikV4::load_user_settings(path);
  } catch (const std::exception& e) {
    fuzz::fail("load_user_settings threw", e.what());
  }
  if (first.parse_failed) return 0;
  std::string text1, text2, text3, err;
  if (!TovrikV4::format_user_settings(first, dir, text1, &err)) return 0;
  auto save_and_reload = [&](const TovrikV4::UserSettings& s, std::string& text) {
    if (!TovrikV4::save_user_settings(path, s, &err)) fuzz::fail("save_user_settings", err);
    const TovrikV4::UserSettings again = TovrikV4::load_user_settings(path);
    if (again.parse_failed) fuzz::fail("a saved settings file does not load", fuzz::read_file(path));
    if (!TovrikV4::format_user_settings(again, dir, text, &err)) fuzz::fail("format after reload", err);
    return again;
  };
  const TovrikV4::UserSettings second = save_and_reload(first, text2);
  for (size_t a = 0; a < text1.size();) {
    size_t b = text1.find('\n', a);
    if (b == std::string::npos) b = text1.size();
    const std::string line = text1.substr(a, b - a);
    if (!line.empty() && text2.find(line + "\n") == std::string::npos)
      fuzz::fail("save and reload lost a value", line + "\n----\n" + text2);
    a = b + 1;
  }
  save_and_reload(second, text3);
  if (text2 != text3) fuzz::fail("a saved settings file is no fixed point", text2 + "\n----\n" + text3);
  return 0;
}
