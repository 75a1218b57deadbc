// settings.toml: the bytes are loaded (never throwing), the record saved and loaded again. The text written for
// the reloaded record must equal the text written for the first one: a save and reload loses nothing.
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
  std::string text1, text2, err;
  if (!TovrikV4::format_user_settings(first, dir, text1, &err)) return 0;
  if (!TovrikV4::save_user_settings(path, first, &err)) fuzz::fail("save_user_settings", err);
  const TovrikV4::UserSettings second = TovrikV4::load_user_settings(path);
  if (second.parse_failed) fuzz::fail("a saved settings file does not load", text1);
  if (!TovrikV4::format_user_settings(second, dir, text2, &err)) fuzz::fail("format after reload", err);
  if (text1 != text2) fuzz::fail("save and reload changed the settings", text1 + "\n----\n" + text2);
  return 0;
}
