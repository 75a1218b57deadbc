// state.toml: the player's selections, quick toggles and shared source bindings, written in one fixed line layout
// and published atomically, and read back with every rule checked. Called by the mod runtime's start-up and saves,
// the quick toggles and the launcher's mod provider; main thread.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "config/toml_precheck.h"
#include "modpkg/manifest_toml.h"
#include "modpkg/mod_package_manager.h"
#include "modpkg/mod_validate.h"
#include "platform/plat_file.h"

namespace TovrikV4 {

namespace fs = std::filesystem;

namespace {

// A TOML basic string. Control bytes other than tab have no literal form there (a file holding one is refused on
// the next start), so they are written as \u00XX; line feed and carriage return keep their short escapes.
std::string quote_toml(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
  return out;
}

const char* bool_text(bool b) { return b ? "true" : "false"; }

void write_values(std::string& out, const char* header, const std::map<std::string, std::string>& values) {
  if (values.empty()) return;
  out += header;
  for (const auto& [key, value] : values) out += quote_toml(key) + " = " + quote_toml(value) + "\n";
}

// The package's own on/off state and values are written only for a catalogued package whose one feature is its
// implicit "legacy" feature; feature-style packages keep theirs in [[feature]].
bool writes_package_state(const ModPackage* p) {
  return p && p->features.size() == 1 && p->features[0].implicit && p->features[0].id == "legacy";
}

std::string state_text(const ModPackageManager& m) {
  std::string out = "format_version = 2\n";
  if (!m.quick_mods.empty()) {
    out += "\n[quick_mods]\n";
    for (const auto& [key, visible] : m.quick_mods) out += quote_toml(key) + " = " + bool_text(visible) + "\n";
  }
  if (!m.sources.empty()) {
    out += "\n[sources]\n";
    for (const auto& [key, path] : m.sources)
      out += quote_toml(key) + " = " + quote_toml(plat_path_to_utf8(path)) + "\n";
  }
  for (const auto& [id, sel] : m.selections) {
    out += "\n[[package]]\nid = " + quote_toml(id) + "\n";
    if (!sel.version.empty()) out += "version = " + quote_toml(sel.version) + "\n";
    if (writes_package_state(ModPackageManager::find_selected(m.catalog, id, sel))) {
      out += std::string("enabled = ") + bool_text(sel.enabled) + "\n";
      write_values(out, "[package.values]\n", sel.values);
    }
  }
  for (const auto& [id, sel] : m.selections) {
    const ModPackage* package = ModPackageManager::find_selected(m.catalog, id, sel);
    for (const auto& [feature_id, fs_sel] : sel.features) {
      bool enabled = fs_sel.enabled;
      if (!fs_sel.enabled_set && package) {
        if (const ModFeature* f = find_feature(*package, feature_id)) enabled = f->default_enabled;
      }
      out += "\n[[feature]]\npackage_id = " + quote_toml(id) + "\nid = " + quote_toml(feature_id) +
             "\nenabled = " + bool_text(enabled) + "\n";
      write_values(out, "[feature.values]\n", fs_sel.values);
      write_values(out, "[feature.resources]\n", fs_sel.resources);
    }
  }
  return out;
}

// The text of a scalar state value, or false for a float, date, array or table.
bool scalar_text(const ModManifestValue& v, std::string& out) {
  if (v.is_string()) {
    out = v.as_string().str;
  } else if (v.is_integer()) {
    out = std::to_string(v.as_integer());
  } else if (v.is_boolean()) {
    out = v.as_boolean() ? "true" : "false";
  } else {
    return false;
  }
  return true;
}

void read_values(const ModManifestValue& entry, const char* message, std::map<std::string, std::string>& out) {
  if (!entry.contains("values")) return;
  for (const auto& [key, value] : toml::find(entry, "values").as_table()) {
    std::string text;
    if (!scalar_text(value, text)) mod_manifest_fail(message);
    out[key] = text;
  }
}

void read_state(const ModManifestValue& root, ModPackageManager& m) {
  using namespace manifest_toml;
  const int64_t format = req_int(root, "format_version");
  if (format != 1 && format != 2) mod_manifest_fail("unsupported state format_version");
  if (has(root, "quick_mods")) {
    for (const auto& [key, value] : toml::find(root, "quick_mods").as_table())
      if (value.is_boolean()) m.quick_mods[key] = value.as_boolean();
  }
  if (has(root, "sources")) {
    for (const auto& [key, value] : toml::find(root, "sources").as_table()) {
      if (!valid_identifier(key) || !value.is_string()) mod_manifest_fail("invalid shared source binding");
      m.sources[key] = plat_path_from_utf8(value.as_string().str);
    }
  }
  if (has(root, "package")) {
    for (const ModManifestValue& entry : toml::find(root, "package").as_array()) {
      const std::string id = req_text(entry, "id");
      if (!valid_identifier(id)) mod_manifest_fail("invalid state package id");
      ModSelection sel;
      sel.enabled = len_bool(entry, "enabled", false);
      sel.version = len_text(entry, "version", "");
      read_values(entry, "state option values must be scalar", sel.values);
      m.selections[id] = std::move(sel);
    }
  }
  if (format != 2 || !has(root, "feature")) return;
  for (const ModManifestValue& entry : toml::find(root, "feature").as_array()) {
    const std::string package_id = req_text(entry, "package_id");
    const std::string id = req_text(entry, "id");
    if (!valid_identifier(package_id) || !valid_identifier(id)) mod_manifest_fail("invalid state feature identity");
    ModFeatureSelection sel;
    sel.enabled = req_bool(entry, "enabled");
    sel.enabled_set = true;
    read_values(entry, "state feature option values must be scalar", sel.values);
    if (has(entry, "resources")) {
      for (const auto& [key, value] : toml::find(entry, "resources").as_table()) {
        if (!valid_identifier(key)) mod_manifest_fail("invalid state feature resource id");
        if (!value.is_string()) mod_manifest_fail("state feature resource paths must be strings");
        sel.resources[key] = value.as_string().str;
      }
    }
    m.selections[package_id].features[id] = std::move(sel);
  }
}

// Makes a rename in `dir` durable; a failure cannot undo the rename and is not reported.
void sync_folder(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// The mods folder itself locked (flock on its descriptor) while a writer holds this, waited for up to 10 seconds:
// a save takes milliseconds, and one that hangs longer is let through rather than losing the choice. Unlocked when
// the folder cannot be opened.
class StateWriterLock {
 public:
  explicit StateWriterLock(const fs::path& root) : fd_(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    for (int tries = 0; fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0 && tries < 1000; ++tries)
      ::usleep(10000);
  }
  ~StateWriterLock() {
    if (fd_ >= 0) ::close(fd_);  // drops the lock
  }
  StateWriterLock(const StateWriterLock&) = delete;
  StateWriterLock& operator=(const StateWriterLock&) = delete;

 private:
  int fd_;
};

}  // namespace

bool ModPackageManager::save_state(std::string* error) const {
  auto fail = [&](std::string message) {
    if (error) *error = std::move(message);
    return false;
  };
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return fail("cannot create mods directory: " + ec.message());
  const fs::path tmp = root / "state.toml.tmp";
  const fs::path path = root / "state.toml";
  // Two copies of the program share the mods folder: one writer at a time there, or one would truncate and
  // rename away the temporary file the other is writing.
  const StateWriterLock held(root);
  std::FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return fail("cannot write " + plat_path_to_utf8(tmp));
  const std::string text = state_text(*this);
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = plat_file_commit(f) && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) return fail("cannot finish " + plat_path_to_utf8(tmp));
  // One rename replaces the old file atomically here; deleting it first, as a fallback would, could leave the
  // choices only in the temporary file.
  if (::rename(tmp.c_str(), path.c_str()) != 0)
    return fail(std::string("cannot publish state: ") + std::strerror(errno));
  sync_folder(root);
  return true;
}

bool ModPackageManager::load_state(std::string* error) {
  selections.clear();
  quick_mods.clear();
  sources.clear();
  const fs::path path = root / "state.toml";
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) return true;
  const std::string path_text = plat_path_to_utf8(path);
  auto fail = [&](const std::string& message) {
    if (error) *error = path_text + ": " + message;
    return false;
  };
  try {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!read_file(path, bytes, &why)) return fail(why);
    const std::string text(bytes.begin(), bytes.end());
    if (!toml_precheck(text, &why)) return fail(why);
    std::istringstream in(text);
    const ModManifestValue root_value = toml::parse<toml::discard_comments, std::map, std::vector>(in, path_text);
    read_state(root_value, *this);
    return true;
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("unexpected failure while reading the state file");
  }
}

}  // namespace TovrikV4
