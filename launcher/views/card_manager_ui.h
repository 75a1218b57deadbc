// The memory-card manager: a window over the two card drafts of a card service (the card-ops table of the model),
// with the card panes, the operations and their confirmations, the unsaved-changes guard and the card file dialogs
// (run by the frame loop between frames). Main thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "recomp_launcher.h"

struct LauncherModel;

namespace cardview {

struct Save {
  std::string file_name, title, region, game_id, raw_title;
  uint64_t size = 0;
  uint32_t blocks = 0;
  std::vector<std::vector<uint32_t>> frames;  // at most three frames of 16 x 16 pixels, red in the lowest byte
};

struct Card {
  std::vector<Save> saves;
  std::vector<std::string> notes;
  bool used[15] = {};
  int32_t free_blocks = 0;
  bool valid = false, structure_ok = false;
};

struct View {
  std::filesystem::path path;
  bool read_only = false;  // the file itself cannot be written in place (not the backup folders' lack)
  Card card;
  std::string reason;
  int32_t selected = -1;
  uint64_t revision = 0;
  bool loaded = false, dirty = false, writable = false;
  bool backups_missing = false;  // not writable because the service's two backup folders are not both chosen
};

// The drag payload and copy source.
struct Drag {
  int32_t slot;
  uint64_t index;
  uint64_t revision;
};
static_assert(sizeof(Drag) == 24, "the payload is 24 bytes");

}  // namespace cardview

namespace cardpicker {

enum Kind : int32_t { kOpenCard = 0, kSaveCardAs = 1, kExportSave = 2, kImportSave = 3 };

struct Request {
  Kind kind = kOpenCard;
  std::filesystem::path path;
};
struct Result {
  std::filesystem::path path;  // empty when nothing was chosen
  std::string error;           // empty unless the dialog itself failed
};

// Runs the dialog program with `args` (everything after its name): its exit status (-1 when it cannot start) and the
// first line it printed in `out`.
using DialogFn = int (*)(const std::vector<std::string>& args, std::string* out);

// The dialog's arguments for a request: open or save (asking before overwrite), title, proposed name or folder,
// filters.
std::vector<std::string> dialog_args(const Request& r);
// Shows the file dialog of the request's kind through `dialog` (zenity when null).
Result choose(const Request& r, DialogFn dialog = nullptr);

}  // namespace cardpicker

namespace card_manager_ui {

enum class Next : int32_t { none = 0, open = 1, reload = 2, close = 3, exit = 4 };

void start_session(LauncherModel* m);
void shutdown();
void draw(LauncherModel* m);
void pane(LauncherModel* m, int slot, float width, float height);
std::string fit(const std::string& text, float width);

// The channel to the service: true, or false with the service's message in *why.
bool command(int op, int slot, uint64_t index, int target, const std::filesystem::path& path, bool confirmed,
             uint64_t revision = ~0ull, std::string* why = nullptr);
bool load(int slot, const std::filesystem::path& path);
bool save_now(int slot, const std::filesystem::path& path);
void copy_entry(const cardview::Drag& drag, int target);
void copy_selected(LauncherModel* m, int slot);
void request_open(int slot, std::function<void()> then);
void request_replace(int slot, Next next, const std::filesystem::path& path, std::function<void()> then);
void continue_guard();
void request_save(int slot, bool as);
void request_export(int slot);
void request_import(int slot);
void request_delete(int slot);
void dialogs();
// Asks for one file dialog, run between frames; false (with the reason in `notice`) while one is pending.
bool pick(cardpicker::Kind kind, const std::filesystem::path& start,
          std::function<void(const std::filesystem::path&)> done);
// The frame loop's servicing of a pending file dialog, with the dialog function (zenity when null).
void service_picker(cardpicker::DialogFn dialog = nullptr);

// The frame loop's quit while a draft is unsaved: the guard asks about each dirty card; once answered,
// take_exit_ready (true once) lets the quit through.
void guard_exit();
bool take_exit_ready();

// What the tests and the frame loop read.
bool is_open();
const std::string& notice();
const cardview::View& view(int slot);

}  // namespace card_manager_ui
