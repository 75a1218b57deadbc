// The game.toml [controller] edit: the first byte picks the key and the value, the rest is the file. The edit
// either refuses and leaves the file byte for byte as it was, or writes a file that loads as TOML with the new
// value.
#include "config/config_read.h"
#include "config/settings_writer.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kKeys[] = {"multitap_analog", "p1_analog", "multitap", "deadzone"};
  const char* key = kKeys[data[0] & 3];
  const bool value = (data[0] & 4) != 0;
  const auto path = fuzz::scratch() / "edit.toml";
  fuzz::write_file(path, data + 1, size - 1);
  const std::string before = fuzz::read_file(path);
  std::string err;
  if (!TovrikV4::upsert_game_toml_controller_bool(path, key, value, &err)) {
    if (fuzz::read_file(path) != before) fuzz::fail("a refused edit changed the file", err);
    if (err.empty()) fuzz::fail("a refused edit", "gave no reason");
    return 0;
  }
  const std::string after = fuzz::read_file(path);
  toml::value doc;
  std::string why;
  if (!TovrikV4::cfg_parse_text(after, "edit.toml", &doc, &why)) fuzz::fail("the edited file does not load", why);
  const toml::value& c = doc.as_table().at("controller");
  if (!c.is_table() || !c.as_table().count(key) || !c.as_table().at(key).is_boolean() ||
      c.as_table().at(key).as_boolean() != value)
    fuzz::fail("the edited file lacks the new value", after);
  return 0;
}
