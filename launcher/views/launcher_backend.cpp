// The launcher's frame loop: Dear ImGui on the launcher core's window, the images and fonts, one pass per frame that
// routes the events, picks the one view to draw (the commit modal, the job's progress, or the shell), watches the
// mod commit that runs before a game starts, and the tear-down with the result for the run-window entry. Main
// thread; the commit's worker is read only through its progress lock and its done flag.
//
// Index: start-up; event routing; the commit modal; finishing a commit; the pass; leaving.
#include "launcher_backend.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <SDL_opengl.h>

#include <cstdlib>
#include <cstring>

#include "card_service.h"
#include "launcher_binds.h"
#include "launcher_input.h"
#include "launcher_jobs.h"
#include "launcher_imgui.h"
#include "launcher_mod_commit.h"
#include "pad_labels.h"
#include "recomp_moderation.h"
#include "ui_compat.h"

namespace launcher_views {
LauncherGamepadInfo g_pads[LAUNCHER_MAX_OPEN_PADS];
int g_pad_count = 0;
}  // namespace launcher_views
using launcher_views::g_pad_count;
using launcher_views::g_pads;

namespace {

LauncherFrameObserver s_observer = nullptr;
void* s_observer_user = nullptr;
LauncherFrameDrawer s_drawer = nullptr;
void* s_drawer_user = nullptr;

// Gamepad navigation waits for a pad button pressed outside a capture, so a pad resting in a hand (or a stick's
// drift) cannot move the focus before the player means to use it.
bool s_pad_nav_armed = false;

bool is_netplay_view(uint32_t v) { return v == 3 || v == 7 || v == 8 || v == 9; }

void set_status(LauncherModel* m, const char* text) { launcher_copy_utf8(m->mod_status, sizeof m->mod_status, text); }

// ---- Event routing ----------------------------------------------------------------------------------------------

// Mouse coordinates from window units to UI units.
void scale_mouse(SDL_Event& e, float ratio) {
  auto div = [ratio](Sint32 v) { return Sint32(float(v) / ratio); };
  switch (e.type) {
    case SDL_MOUSEMOTION:
      e.motion.x = div(e.motion.x);
      e.motion.y = div(e.motion.y);
      e.motion.xrel = div(e.motion.xrel);
      e.motion.yrel = div(e.motion.yrel);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      e.button.x = div(e.button.x);
      e.button.y = div(e.button.y);
      break;
    default: break;
  }
}

void to_imgui(const SDL_Event& e) {
  if (!ui_compat::route_event(e)) ImGui_ImplSDL2_ProcessEvent(&e);
}

void route_event(LauncherPlatform* p, LauncherModel* m, LauncherModPreparation& job, SDL_Event& e) {
  if (p->unit_scale != 1.0f && p->unit_scale > 0.0f) scale_mouse(e, p->unit_scale);
  const bool close = e.type == SDL_QUIT ||
                     (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
  if (job.active) {
    if (close) job.quit_after = true;
    to_imgui(e);
    return;
  }
  if (close) p->close_requested = true;
  if (capture_active(m)) {
    capture_route_event(m, e);
    return;
  }
  if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_JOYBUTTONDOWN) s_pad_nav_armed = true;
  to_imgui(e);
}

// ---- The commit modal -------------------------------------------------------------------------------------------

void draw_commit_modal(LauncherPlatform* p, LauncherModPreparation& job, const LauncherTheme& th) {
  const bool cancellable = job.commit_with_progress != nullptr;
  if ((job.quit_after || p->close_requested) && cancellable) job.cancel_requested.store(true);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  draw_crt_background(vp->Pos, vp->Size);
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(420.0f, 0.0f), ImGuiCond_Always);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, th_color(th.window_bg));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin((std::string(tr("Preparing game")) + "##mod_commit").c_str(), nullptr, flags)) {
    ImGui::TextUnformatted(tr("Preparing your game..."));
    float progress;
    char text[sizeof job.progress_text];
    {
      std::lock_guard<std::mutex> lock(job.progress_mutex);
      progress = job.progress;
      std::memcpy(text, job.progress_text, sizeof text);
    }
    ui_compat::progress_bar(progress, ImVec2(-1.0f, 12.0f));
    if (text[0]) ImGui::TextWrapped("%s", text);
    ImGui::TextWrapped("%s", job.quit_after ? tr("Closing when preparation finishes.")
                                            : tr("Checking and preparing your selected content. Please wait."));
    if (cancellable) {
      if (!job.cancel_requested.load()) {
        if (ImGui::Button(tr("Cancel"))) job.cancel_requested.store(true);
      } else {
        ImGui::TextUnformatted(tr("Canceling preparation..."));
      }
    }
  }
  ImGui::End();
  ImGui::PopStyleColor();
}

// ---- Finishing a commit -----------------------------------------------------------------------------------------

// Joins a worker that reported done and turns its outcome into the model's state. True when the loop must end now.
bool finish_commit(LauncherPlatform* p, LauncherModel* m, LauncherModPreparation& job) {
  if (job.active && job.done.load(std::memory_order_acquire)) {
    if (job.thread.joinable()) job.thread.join();
    job.active = false;
    if (job.quit_after || p->close_requested) {
      p->close_requested = true;
    } else if (job.cancel_requested.load()) {
      set_status(m, tr("Preparation canceled."));
      launcher_model_set_view(m, 4);
    } else if (!job.succeeded) {
      set_status(m, job.failure_text());
      launcher_model_set_view(m, 4);
    } else {
      m->mod_status[0] = '\0';
      if (job.launch_after) m->launch_action = 1;
    }
    if (p->close_requested || m->launch_action != 0) return true;
  }
  return false;
}

}  // namespace

// ---- The entry ------------------------------------------------------------------------------------------------

extern "C" const char* launcher_backend_name(void) { return "Dear ImGui"; }

extern "C" void launcher_backend_set_frame_drawer(LauncherFrameDrawer drawer, void* user) {
  s_drawer = drawer;
  s_drawer_user = user;
}

extern "C" void launcher_backend_set_frame_observer(LauncherFrameObserver observer, void* user) {
  s_observer = observer;
  s_observer_user = user;
}

extern "C" int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
  if (!p || !m || !theme || !p->window) return 2;
  // The runtime hands over no card service; the launcher's own one edits the card files the game uses.
  if (!m->card_ops) m->card_ops = launcher_card_service_ops();
  launcher_boot_timing_mark("rui:backend_run:begin");
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.IniFilename = nullptr;
  s_pad_nav_armed = false;
  const char* nav_always = std::getenv("VTQ_NAV_ALWAYS");
  const bool nav_cursor_always = nav_always && nav_always[0] == '1';
  ui_compat::reset();
  g_th = theme;
  ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  ImGui_ImplOpenGL3_CreateDeviceObjects();
  launcher_boot_timing_mark("rui:imgui_gl_ready");
  launcher_textures_load(m);
  launcher_boot_timing_mark("rui:textures_loaded");
  const LauncherFontPaths fonts = launcher_font_paths();
  launcher_debug_init();
  recomp_moderation_load(asset("").c_str());
  const char* smoke = std::getenv("VTQ_SMOKE_FRAMES");
  const int smoke_frames = smoke ? std::atoi(smoke) : 0;

  LauncherModPreparation job;
  s_launch_commit = &job;
  float applied_scale = 0.0f;
  bool fonts_marked = false, presented = false;

  for (int frame = 0;; ++frame) {
    if (s_observer) s_observer(p, m, frame, s_observer_user);
    if (finish_commit(p, m, job)) break;
    if (!job.active && !m->job_running && (m->launch_action != 0 || p->close_requested)) break;
    if (smoke_frames > 0 && frame >= smoke_frames) {
      if (job.active) {
        job.quit_after = true;
      } else {
        p->close_requested = true;
        if (!m->job_running) break;
      }
    }

    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 16)) {
      route_event(p, m, job, e);
      while (SDL_PollEvent(&e)) route_event(p, m, job, e);
    }

    // A close asked from outside (a signal to the program) ends the run whoever is there to answer questions.
    bool forced = false;
    if (launcher_close_request_take()) {
      p->close_requested = forced = true;
      if (job.active) job.quit_after = true;
    }
    if (!job.active && p->close_requested && !forced && card_manager_dirty()) {
      p->close_requested = false;
      card_manager_guard_exit();
    }

    launcher_platform_refresh_metrics(p);
    if (p->ui_scale != applied_scale || g_emoji_atlas_dirty) {
      apply_scale(*theme, p->ui_scale, fonts);
      applied_scale = p->ui_scale;
      if (!fonts_marked) {
        fonts_marked = true;
        launcher_boot_timing_mark("rui:fonts_built");
      }
    }

    if (!job.active) {
      g_pad_count = launcher_input_poll(g_pads, LAUNCHER_MAX_OPEN_PADS, m->gyro_offered);
      launcher_binds_sync_psx_pad_sources(m, g_pads, g_pad_count);
      launcher_binds_hydrate_snes_pad_names(m, g_pads, g_pad_count);
      capture_frame(m);
    }

    ImGui_ImplOpenGL3_NewFrame();
    const bool pad_nav = !job.active && !capture_active(m) && !binding_automap_running() && s_pad_nav_armed;
    if (pad_nav)
      io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    else
      io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    ImGui_ImplSDL2_NewFrame();
    // The window's size in UI units where the launcher scales itself; the back end gave window units.
    if (p->unit_scale != 1.0f && p->logical_width > 0 && p->logical_height > 0) {
      const bool minimized = (SDL_GetWindowFlags(p->window) & SDL_WINDOW_MINIMIZED) != 0;
      io.DisplaySize = minimized ? ImVec2(0, 0) : ImVec2(float(p->logical_width), float(p->logical_height));
      io.DisplayFramebufferScale = ImVec2(p->ui_scale, p->ui_scale);
    }
    ui_compat::apply_input();
    ImGui::NewFrame();
    ui_compat::keep_nav_cursor(nav_cursor_always);

    if (job.active)
      draw_commit_modal(p, job, *theme);
    else if (m->job_running)
      draw_setup_wizard_modal(m, *theme);
    else
      draw_ui(m, *theme, p->logical_width);
    if (s_drawer && !job.active && !m->job_running) s_drawer(m, theme, s_drawer_user);
    if (!job.active && !m->job_running) builtin_picker_host(m, *theme);
    if (!job.active && card_manager_open()) card_manager_draw(m, *theme);
    ImGui::Render();

    if (!job.active && m->launch_action == 0 && !p->close_requested && m->rom_loaded && !m->job_running &&
        !is_netplay_view(m->view) && !ImGui::IsAnyItemActive() &&
        !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
      const int r = job.prepare_if_changed(m->mods, m->game_running != 0, launcher_model_effective_rom_path(m));
      if (r == LAUNCHER_PREP_READY) {
        m->mod_status[0] = '\0';
      } else if (r == LAUNCHER_PREP_FAILED) {
        set_status(m, job.failure_text());
        launcher_model_set_view(m, 4);
      }
    }
    if (job.start_requested) {
      if (p->close_requested) job.quit_after = true;
      job.start();
    }

    glViewport(0, 0, p->pixel_width, p->pixel_height);
    const LauncherColor& bg = theme->window_bg;
    glClearColor(bg.r, bg.g, bg.b, bg.a);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

    if (job.active) {
      if (launcher_debug_step_pending(p)) job.quit_after = true;
    } else if (m->job_running) {
      if (launcher_debug_step_pending(p)) p->close_requested = true;
    } else {
      launcher_debug_step(p, m);
    }
    launcher_model_start_pending_mod_import(m);
    launcher_platform_present(p);

    if (!job.active) card_manager_service_picker();
    if (card_manager_exit_ready()) p->close_requested = true;
    if (!presented) {
      presented = true;
      launcher_boot_timing_mark("rui:first_swap");
    }
  }

  launcher_boot_timing_mark("rui:action_requested");
  card_manager_shutdown();
  launcher_input_shutdown();
  launcher_boot_timing_mark("rui:input_closed");
  artwork_gallery_clear();
  launcher_textures_free();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  g_emoji_font = nullptr;
  g_emoji_px = 0;  // the next context's atlas needs the sprites again
  launcher_boot_timing_mark("rui:backend_closed");

  if (p->close_requested) {
    if (m->launch_action == 0 && m->game_running) {
      // Closing the window over a running game resumes it, whatever the commit reports (its message stays).
      mod_commit_launch(m);
      m->launch_action = 1;
    }
    if (m->launch_action == 0) m->launch_action = 2;
  }
  const int result = m->launch_action;
  if (result == 1 || result == 3) launcher_binds_prepare_psx_launch(m, g_pads, g_pad_count);
  s_launch_commit = nullptr;
  return result;
}
