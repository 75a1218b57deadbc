// The launcher's native pickers and their self-test (see launcher_picker.h), over the platform's zenity dialogs.
// The caller's thread; each call blocks until its dialog closes.
#include "launcher_picker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher_util.h"
#include "platform/plat_dialog.h"

namespace {

using launcher_core::copy_text;

// Independent of the locale. Bytes outside A to Z pass unchanged, so UTF-8 sequences stay intact.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The loop stops at the first difference or at the end of the shorter text. The last comparison
// then holds only if both ended together, so ".cu" does not equal ".cue".
bool equal_ci(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (ascii_lower(*a) != ascii_lower(*b)) return false;
  return *a == *b;
}

bool any_name(const char* pattern) { return !std::strcmp(pattern, "*") || !std::strcmp(pattern, "*.*"); }

// The chosen file's extension (from the last dot of its name, dot included) against "*.ext" patterns.
bool matches_filter(const std::string& path, const char* const* patterns, int count) {
  if (count <= 0 || !patterns) return true;
  // The directory part is dropped first, so a dot in a folder name, as in "/games.d/disc", is not
  // taken for the start of an extension.
  const char* name = launcher_core::file_name_part(path.c_str());
  const char* ext = std::strrchr(name, '.');
  for (int i = 0; i < count; ++i) {
    const char* p = patterns[i];
    if (!p || !*p) continue;
    if (any_name(p)) return true;
    // p + 1 skips the star, so "*.cue" compares ".cue" with the ".CUE" of "Game.CUE" and matches.
    // Only the last extension is compared: "*.tar.gz" can't match "a.tar.gz", whose ext is ".gz".
    if (ext && p[0] == '*' && p[1] == '.' && p[2] && equal_ci(p + 1, ext)) return true;
  }
  return false;
}

// The dialog's arguments for a filter: one entry of the patterns under the description (the patterns themselves
// when there is none). A count <= 0 or a null array offers no filter.
void add_filter(std::vector<std::string>& args, const char* const* patterns, int count, const char* description) {
  if (count <= 0 || !patterns) return;
  std::string joined, shown;
  for (int i = 0; i < count; ++i) {
    if (!patterns[i] || !*patterns[i]) continue;
    // The comma keeps both appends under the one condition. "*.cue" and "*.bin" give "*.cue;*.bin"
    // for the dialog's filter and "*.cue *.bin" as the label shown without a description.
    if (!joined.empty()) joined += ';', shown += ' ';
    joined += patterns[i];
    shown += patterns[i];
  }
  if (joined.empty()) return;
  args.push_back(zenity_filter(description && *description ? description : shown, joined));
}

// Asks, or answers -1 when no native dialog can: the views then browse on their own.
int ask(const std::vector<std::string>& args, char* out, size_t out_size, std::string* answer) {
  if (!out || out_size == 0) return -1;
  // Emptied before the availability check, so the caller finds an empty string after a cancel or a
  // -1 as well.
  out[0] = '\0';
  if (!launcher_native_file_picker_available()) return -1;
  const PlatDialogAnswer a = plat_dialog_run(args, answer);
  if (a == PLAT_DIALOG_CHOSEN) {
    // out may receive a shortened path, while answer keeps the whole one for the caller's filter
    // check.
    copy_text(out, out_size, answer->c_str());
    return 1;
  }
  return a == PLAT_DIALOG_CANCELLED ? 0 : -1;
}

// Only null selects the fallback; an empty title is passed on as it is.
std::string title_or(const char* title, const char* fallback) { return title ? title : fallback; }

}  // namespace

extern "C" {

int launcher_native_file_picker_available(void) { return plat_dialog_available() ? 1 : 0; }

int launcher_try_pick_file(const char* title, const char* const* patterns, int pattern_count,
                           const char* filter_description, char* out, size_t out_size) {
  std::vector<std::string> args = {"--file-selection", "--title=" + title_or(title, "Select file")};
  add_filter(args, patterns, pattern_count, filter_description);
  std::string answer;
  const int r = ask(args, out, out_size, &answer);
  // A cancel or a missing dialog returns at once. The check reads answer rather than out, because
  // a path cut to the buffer's size could have lost its extension.
  if (r != 1 || matches_filter(answer, patterns, pattern_count)) return r;
  plat_dialog_warning(title && *title ? title : "Select file",
                      "That file type is not allowed for this picker.\nPlease choose a file matching the filter "
                      "(for PlayStation discs, select the .cue sheet).");
  // ask has already copied the rejected path into out, so it is cleared here to keep the rule that
  // only an answer of 1 comes with a path.
  out[0] = '\0';
  // A rejection counts as a cancel. Answering -1 would make the views open their built-in browser
  // although the native dialog worked.
  return 0;
}

int launcher_pick_file(const char* title, const char* const* patterns, int pattern_count,
                       const char* filter_description, char* out, size_t out_size) {
  // Folds -1 into 0, so a caller that has a browser of its own to fall back on needs the "try"
  // form.
  return launcher_try_pick_file(title, patterns, pattern_count, filter_description, out, out_size) == 1 ? 1 : 0;
}

int launcher_try_pick_save_file(const char* title, const char* const* patterns, int pattern_count,
                                const char* filter_description, char* out, size_t out_size) {
  // Each option and its value form one vector element, so spaces in a title need no quoting.
  std::vector<std::string> args = {"--file-selection", "--save", "--confirm-overwrite",
                                   "--title=" + title_or(title, "Save file")};
  add_filter(args, patterns, pattern_count, filter_description);
  std::string answer;
  // The chosen name comes back as given: no extension is appended, even when patterns were
  // offered.
  return ask(args, out, out_size, &answer);
}

int launcher_pick_save_file(const char* title, const char* const* patterns, int pattern_count,
                            const char* filter_description, char* out, size_t out_size) {
  return launcher_try_pick_save_file(title, patterns, pattern_count, filter_description, out, out_size) == 1 ? 1
                                                                                                              : 0;
}

int launcher_try_pick_folder_in(const char* title, const char* start_folder, char* out, size_t out_size) {
  std::vector<std::string> args = {"--file-selection", "--directory", "--title=" + title_or(title, "Select folder")};
  // A trailing "/" opens the dialog inside the folder rather than selecting it in its parent.
  if (start_folder && *start_folder) {
    std::string start = start_folder;
    // "/home/me" becomes "/home/me/", and a path already ending in a slash is left alone. The test
    // for an empty folder above is also what permits calling back().
    if (start.back() != '/') start += '/';
    args.push_back("--filename=" + start);
  }
  std::string answer;
  return ask(args, out, out_size, &answer);
}

int launcher_try_pick_folder(const char* title, char* out, size_t out_size) {
  return launcher_try_pick_folder_in(title, nullptr, out, out_size);
}

int launcher_pick_folder(const char* title, char* out, size_t out_size) {
  return launcher_try_pick_folder(title, out, out_size) == 1 ? 1 : 0;
}

int launcher_pick_rom(char* out, size_t out_size) {
  // The null array and count 0 turn off both the dialog's filter entry and the extension check, so
  // any file can be chosen.
  return launcher_pick_file("Select game file", nullptr, 0, nullptr, out, out_size);
}

int launcher_file_picker_selftest(void) {
  const char* v = std::getenv("RECOMP_UI_PICKER_SELFTEST");
  // Only these exact spellings turn the test off; "FALSE" or "no" still runs it.
  if (!v || !*v || !std::strcmp(v, "0") || !std::strcmp(v, "false")) return 0;
  const int available = launcher_native_file_picker_available();
  std::printf("[picker-selftest] native_available=%d\n", available);
  char path[4096] = "";
  // Called even when available is 0: the picker then answers -1 by itself, which is how the
  // fallback line below comes to say yes.
  const int r = launcher_try_pick_file("Select game file", nullptr, 0, nullptr, path, sizeof path);
  // A cancel and a missing dialog both print result=0 with an empty path. The fallback line tells
  // them apart: "no" after a cancel, "yes" when r is -1.
  std::printf("[picker-selftest] result=%d path=[%s]\n", r == 1 ? 1 : 0, r == 1 ? path : "");
  std::printf("[picker-selftest] builtin_fallback=%s\n", r < 0 ? "yes" : "no");
  // Standard output is usually block buffered when piped, so the flush lets a reading script see
  // the lines without waiting for the process to exit.
  std::fflush(stdout);
  return 1;
}

}  // extern "C"
