// The host front end's thin SDL layer: the only host file that includes SDL. Message boxes, gamepad button names
// and the window icon. Main thread.
#pragma once

struct SDL_Window;

// A modal message box with no parent window and a warning (else an information) icon; waits for the player.
// Returns false when SDL could not show it (no display).
bool host_sdl_message_box(bool warning, const char* title, const char* text);
// SDL2's gamepad button for `name` (its own names, any case), -1 when it knows none.
int host_sdl_gamepad_button_from_string(const char* name);
// Sets the window's icon from psx_window_icon_path(argv0); does nothing on any failure.
extern "C" void psx_apply_window_icon(SDL_Window* window, const char* argv0);
