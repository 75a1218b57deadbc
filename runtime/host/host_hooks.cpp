// The host's hook registry (host_hooks.h): pause stack, overlay and HUD draw hooks, input sink, UI capture and the
// provider registry. Called by the host frame and its loops, the in-game menu host, the debug server, the
// presenters (the draw hooks, from the presenting thread) and mod plugins (the HUD hook).
#include "host/host_hooks.h"

#include <atomic>
#include <new>
#include <thread>

namespace {

// ---- Pause stack: main thread only ----------------------------------------------------------------------------------
const char* s_pause_reason[PSX_HOST_PAUSE_MAX] = {};
int s_pause_depth = 0;
bool (*s_pause_refuse)(void) = nullptr;

// ---- Overlay draw: the record is swapped whole, so a draw sees either the old or the new pair, never a mix ---------
struct DrawRecord {
  void (*fn)(int, int, void*);
  void* user;
  DrawRecord* next;  // in the retired list
};
std::atomic<DrawRecord*> s_draw{nullptr};
// Records replaced from inside a draw: the draw still runs one of them, so they are freed by the next setter that
// can wait for the draws in flight.
std::atomic<DrawRecord*> s_retired{nullptr};
std::atomic<int> s_draw_inflight{0};
thread_local bool s_in_draw = false;

// ---- HUD draw: the pair under a spin lock (set rarely, read every present) ------------------------------------------
std::atomic_flag s_hud_lock = ATOMIC_FLAG_INIT;
void (*s_hud_fn)(void*, int, int) = nullptr;
void* s_hud_ctx = nullptr;
std::atomic<int> s_hud_inflight{0};
thread_local bool s_in_hud = false;

void hud_lock() {
  while (s_hud_lock.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}
void hud_unlock() { s_hud_lock.clear(std::memory_order_release); }

// ---- Sink, capture, registry: main thread ---------------------------------------------------------------------------
int (*s_sink_fn)(const SDL_Event*, void*) = nullptr;
void* s_sink_ctx = nullptr;
bool s_ui_capture = false;
const PsxMenuProvider* s_provider = nullptr;
const void* s_disc = nullptr;

}  // namespace

extern "C" {

int psx_host_pause_push(const char* reason) {
  if (s_pause_refuse && s_pause_refuse()) return 0;
  if (s_pause_depth >= PSX_HOST_PAUSE_MAX) return 0;
  s_pause_reason[s_pause_depth++] = reason ? reason : "host";
  return 1;
}

void psx_host_pause_pop(void) {
  if (s_pause_depth > 0) s_pause_reason[--s_pause_depth] = nullptr;
}

int psx_host_pause_depth(void) { return s_pause_depth; }

const char* psx_host_pause_reason(void) { return s_pause_depth > 0 ? s_pause_reason[s_pause_depth - 1] : nullptr; }

void psx_host_pause_set_refuse_probe(bool (*probe)(void)) { s_pause_refuse = probe; }

void psx_host_overlay_set_draw_cb(void (*fn)(int, int, void*), void* user) {
  DrawRecord* next = nullptr;
  if (fn) {
    next = new (std::nothrow) DrawRecord{fn, user, nullptr};
    if (!next) return;
  }
  DrawRecord* old = s_draw.exchange(next);
  // Inside a draw on this thread the old record is the one running: waiting would wait on ourselves, and freeing
  // it would pull it from under the caller. It is retired instead.
  if (s_in_draw) {
    if (old) {
      old->next = s_retired.load();
      while (!s_retired.compare_exchange_weak(old->next, old)) {
      }
    }
    return;
  }
  while (s_draw_inflight.load() != 0) std::this_thread::yield();
  delete old;
  // No draw runs now, and any that starts loads the new record: the retired ones are unused.
  for (DrawRecord* r = s_retired.exchange(nullptr); r;) {
    DrawRecord* n = r->next;
    delete r;
    r = n;
  }
}

int psx_host_overlay_has_draw(void) { return s_draw.load() != nullptr; }

// Every present, with or without a menu: two atomic steps and a load when nothing is installed.
void psx_host_overlay_draw(int width, int height) {
  if (width < 1 || height < 1) return;
  s_draw_inflight.fetch_add(1);
  if (DrawRecord* r = s_draw.load(); r && r->fn) {
    s_in_draw = true;
    r->fn(width, height, r->user);
    s_in_draw = false;
  }
  s_draw_inflight.fetch_sub(1);
}

void psx_host_set_hud_draw_cb(void (*fn)(void*, int, int), void* context) {
  hud_lock();
  s_hud_ctx = context;
  s_hud_fn = fn;
  hud_unlock();
  if (s_in_hud) return;
  while (s_hud_inflight.load() != 0) std::this_thread::yield();
}

void psx_host_hud_draw(int width, int height) {
  if (width <= 0 || height <= 0) return;
  hud_lock();
  void (*fn)(void*, int, int) = s_hud_fn;
  void* ctx = s_hud_ctx;
  s_hud_inflight.fetch_add(1);
  hud_unlock();
  if (fn) {
    s_in_hud = true;
    fn(ctx, width, height);
    s_in_hud = false;
  }
  s_hud_inflight.fetch_sub(1);
}

void psx_host_set_input_sink(int (*fn)(const SDL_Event*, void*), void* context) {
  s_sink_fn = fn;
  s_sink_ctx = context;
}

int psx_host_input_sink_dispatch(const SDL_Event* event) {
  if (!event || !s_sink_fn) return 0;
  return s_sink_fn(event, s_sink_ctx);
}

void psx_host_set_ui_capture(int on) { s_ui_capture = on != 0; }
int psx_host_ui_capture_active(void) { return s_ui_capture ? 1 : 0; }

int psx_menu_set_provider(const PsxMenuProvider* provider) {
  if (provider && provider->version != PSX_MENU_PROVIDER_VERSION) return 0;
  s_provider = provider;
  return 1;
}
const PsxMenuProvider* psx_menu_provider(void) { return s_provider; }
void psx_menu_set_disc_ops(const void* ops) { s_disc = ops; }
const void* psx_menu_disc_ops(void) { return s_disc; }

void psx_host_hooks_reset_for_test(void) {
  while (s_pause_depth > 0) psx_host_pause_pop();
  s_pause_refuse = nullptr;
  psx_host_overlay_set_draw_cb(nullptr, nullptr);
  psx_host_set_hud_draw_cb(nullptr, nullptr);
  psx_host_set_input_sink(nullptr, nullptr);
  s_ui_capture = false;
  s_provider = nullptr;
  s_disc = nullptr;
}
}
