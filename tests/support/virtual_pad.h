// An SDL2 virtual game controller with SDL's full button and axis set, named "Tovrik test pad" under the test
// vendor id: tests attach one per `product` id, so that each has a GUID of its own. Needs SDL's game controller
// subsystem. Test thread only.
#pragma once
#include <SDL.h>

#include <stdint.h>

// The new pad's device index, or -1 (SDL_GetError says why).
inline int attach_test_pad(uint16_t product) {
  SDL_VirtualJoystickDesc d;
  SDL_zero(d);
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  d.naxes = SDL_CONTROLLER_AXIS_MAX;
  d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  d.vendor_id = 0x7e57;
  d.product_id = product;
  d.name = "Tovrik test pad";
  return SDL_JoystickAttachVirtualEx(&d);
}
