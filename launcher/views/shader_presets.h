// The shader presets the display settings list: every .glsl and .glslp file under the launcher's
// "assets/shaders" folder, named from its path, and the test that tells whether one is the stored shader. Main
// thread, inside the frame loop.
#pragma once
#include <string>
#include <vector>

struct ShaderPresetEntry {
  std::string label;  // display name: the relative path without extension, words capitalised
  std::string path;   // the file's path, "/" separators
};

// The latest scan, sorted by label in byte order.
extern std::vector<ShaderPresetEntry> g_shader_presets;

// Rescans the folder into g_shader_presets (empty when the folder is missing or unreadable); files and folders
// whose names begin with "." or "_" are left out, and links to folders are not followed.
void refresh_shader_presets();
// Whether the preset file at `entry_path` is the file `stored` names, taken as it stands or under the program's
// folder: by file identity, so any spelling of the same file matches. An empty `stored` matches nothing.
bool shader_path_matches(const std::string& entry_path, const std::string& stored);
// The label a file's path relative to the folder gets: extension dropped, "-", "/", "\" and "_" made spaces, and
// the first byte and every byte after white space upper-cased (ASCII only).
std::string shader_preset_label(const std::string& rel_without_extension);
