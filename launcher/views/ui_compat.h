// What the views need of Dear ImGui that its 1.86 library and SDL2 back end lack or do otherwise: the mouse, the keys,
// the modifiers and typed text taken from the events in order (in logical units, spread over frames so that a slow
// frame loses no press or release), an indeterminate progress bar, a link that opens its address, a delayed hover
// test, a child that takes the height of its contents, a separator with a label, and the always-visible navigation
// cursor. Main thread, inside the frame loop's ImGui context.
#pragma once
#include <imgui.h>

union SDL_Event;

namespace ui_compat {

// Seconds the pointer rests on an item before its tooltip shows.
constexpr float kHoverDelay = 0.4f;

// Forgets the routed input (a new context).
void reset();
// Queues what an event (already in logical units) says of the mouse, the keys and typed text. True when the event
// is the port layer's alone (keys and text): the caller then keeps it from the SDL back end.
bool route_event(const SDL_Event& e);
// After the SDL back end's new frame: the queued events in order, up to the first that would undo or overtake what
// this frame took (a mouse button changing again, the pointer or a key after a click, text after a shortcut or a
// click); the rest wait for the following frames. So a press and its release are each seen where they happened, a
// key tapped within a frame is down for it, and a shortcut comes before the text typed after it. Replaces what the
// back end polled of the mouse in window coordinates.
void apply_input();
// A controller's right face button or Start went down among this frame's events (the footer's play shortcut).
bool pad_play_pressed();
// With `always` (VTQ_NAV_ALWAYS): the keyboard-navigation cursor stays drawn when the mouse moves. Once a frame,
// after NewFrame.
void keep_nav_cursor(bool always);

// A progress bar: `fraction` 0..1, or negative for an animation that runs without one.
void progress_bar(float fraction, const ImVec2& size);
// A text link in the link colour that opens `url` with the desktop's handler when clicked; true on the click.
bool text_link_open_url(const char* label, const char* url);
// The last item has been hovered for at least kHoverDelay seconds (also while disabled).
bool item_hovered_delayed();
// A child window as tall as what it held the frame before (first frame: one line), closed by
// end_auto_height_child, which measures it for the next frame; bordered unless `border` is false.
bool begin_auto_height_child(const char* id, float width = 0.0f, bool border = true);
void end_auto_height_child();
// The colour of text links (the theme's link role); set with the style.
void set_link_color(const ImVec4& color);
// A horizontal separator with `label` set in it, in the disabled-text colour.
void separator_text(const char* label);

}  // namespace ui_compat
