// The constant names of the controller and lobby pages: generic button names, the host hotkeys, the input sources
// and the texts for a netplay start the relay refused. Any thread (nothing here changes).
#include <cstring>

#include "launcher_players.h"

namespace {

// Position is the index callers pass, so inserting or reordering an entry renames every button
// after it. The length 12 is repeated as the bound in launcher_button_name.
const char* const kButtonNames[12] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};

// Looked up by position as well: 4 is "Fast-forward" while 17 is "Fast-forward toggle". A longer
// table needs the bound 20 in launcher_hotkey_name raised too, or the new entries read "?".
const char* const kHotkeyNames[20] = {
    "Fullscreen",   "Reset",        "Pause",           "Pause (dimmed)",      "Fast-forward",
    "Window bigger", "Window smaller", "Volume up",     "Volume down",         "FPS readout",
    "Toggle renderer", "Solar level up", "Solar level down", "Resume live solar", "Rewind",
    "Save states menu", "Open launcher", "Fast-forward toggle", "Quick save",   "Quick load"};

// A null unconnected text means the connected one serves in both cases.
struct RelayText {
  const char* code;
  const char* connected;    // the relay answers
  const char* unconnected;  // it does not
};

const RelayText kRelayTexts[] = {
    {"ice_not_connected",
     "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show connected, "
     "remove anyone stuck, and press Play again. Spectators can't join a match carried by the host.",
     nullptr},
    {"host_relay_unproven",
     "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
     "connected, then press Play again.",
     nullptr},
    {"host_relay_spectators",
     "A match carried by the host can't include spectators. Remove them and press Play again.", nullptr},
    {"relay_unavailable",
     "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to show connected "
     "and remove any spectators.",
     "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. Check port "
     "forwarding/UPnP and remove any spectators."},
};

}  // namespace

extern "C" {

// Index 4 gives "A", while -1 and 12 both give "?". The result is a static string, so the caller
// never frees it.
const char* launcher_button_name(int32_t index) { return index >= 0 && index < 12 ? kButtonNames[index] : "?"; }
const char* launcher_hotkey_name(int32_t index) { return index >= 0 && index < 20 ? kHotkeyNames[index] : "?"; }

const char* launcher_model_relay_error_text(const char* code, int relay_connected) {
  if (!code || !*code) return nullptr;
  // Codes match exactly, case included. With relay_connected 0, "relay_unavailable" gives the port
  // forwarding text, but "ice_not_connected" still gives its connected text because its other one
  // is null.
  for (const RelayText& t : kRelayTexts)
    if (std::strcmp(code, t.code) == 0) return relay_connected || !t.unconnected ? t.connected : t.unconnected;
  return nullptr;
}

}  // extern "C"
