// What the save-slot files (savestate_slots.cpp) and the request service (savestate_queue.cpp) share. Included only
// by runtime/state's savestate sources and their tests. Guest thread.
#pragma once

// A usable slot: 0-12, configured and a valid content scope.
bool savestate_slot_usable(int slot);
bool savestate_is_configured(void);
bool savestate_content_scope_valid(void);
// Moves `from` to `to` unless `to` exists; 0 on success, -1 with errno otherwise.
int savestate_rename_noreplace(const char* from, const char* to);
// Drops every queued or deferred request, failing it (a title block or a scope change).
void savestate_cancel_pending(void);
// The slot files' part of savestate_reset_for_test.
void savestate_slots_reset_for_test(void);
// Test seam: `hook` (null: none) sees each temporary a slot file write (thumbnail, HD residency, a written image)
// has completed, just before it takes the file's name: where a killed save leaves one.
void savestate_set_commit_hook_for_test(void (*hook)(const char* temporary));
