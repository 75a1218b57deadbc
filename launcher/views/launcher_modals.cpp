// The shell's confirmation modals: each opens while its pending flag in the model is set and answers through the
// launcher core's accept and cancel operations, which clear the flag; none changes a setting itself. Main thread,
// called by draw_ui after the footer in a fixed order.
#include <cstdio>
#include <string>

#include "launcher_bios.h"
#include "launcher_imgui.h"
#include "launcher_jobs.h"
#include "launcher_settings.h"
#include "launcher_shell.h"
#include "ui_compat.h"

namespace {

// AlwaysAutoResize fits the window to its contents, so the wrap widths and button rows passed
// below decide how wide each modal becomes. NoMove keeps it where it was centred, and
// NoSavedSettings keeps it out of ImGui's ini file.
constexpr ImGuiWindowFlags kModalFlags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings;

// Modals drawn this frame and left open. ImGui stacks a modal only when it is opened inside the one below it: two
// opened side by side at the top level replace each other every frame, and neither is ever shown. So each modal
// stays begun while the later ones are drawn, and end_shell_modals ends them all.
int s_nested = 0;
// Call exactly once for each modal whose begin returned true and which has not been ended yet:
// every count becomes one EndPopup in end_shell_modals. A missed call leaves ImGui's window stack
// unbalanced, and an extra one ends a popup that was never begun.
void keep_open() { ++s_nested; }

// Opens the modal `title` while `pending`, centred when it appears. True while its body is to be drawn; a modal
// whose flag cleared closes itself in that frame.
bool begin_modal(const char* title, bool pending) {
  // The title serves as both heading and popup id, and ImGui looks for it only at the current
  // nesting level. The IsPopupOpen test makes this open once, not again in every frame the flag
  // stays set.
  if (pending && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  if (!ImGui::IsPopupOpen(title)) return false;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The 0.5, 0.5 pivot puts the window's middle on the given point: a 1280x720 viewport at 0,0
  // gives 640,360. The viewport's own position is added because it need not be zero.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  // When BeginPopupModal returns false there is nothing to end, so this path must not reach
  // keep_open.
  if (!ImGui::BeginPopupModal(title, nullptr, kModalFlags)) return false;
  if (!pending) {
    // CloseCurrentPopup acts on the popup being drawn, so the modal has to be begun even to close
    // it. It is ended here and never counted in s_nested. Closing also drops popups stacked above
    // it; a later begin_modal whose flag is still set reopens its own one level down in the same
    // frame.
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return false;
  }
  return true;
}

// The wrap position is measured from the window's left edge, so the cursor's offset is added: a
// cursor at 8 with wrap 420 breaks lines at 428. TextUnformatted prints a percent sign in a path
// as it stands.
void wrapped(const char* text, float wrap) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
}
void wrapped_colored(const LauncherColor& c, const char* text, float wrap) {
  ImGui::PushStyleColor(ImGuiCol_Text, th_color(c));
  wrapped(text, wrap);
  ImGui::PopStyleColor();
}
// ImGui adds its normal item spacing around the dummy, so the visible gap is larger than `px`.
void space(float px) { ImGui::Dummy(ImVec2(0.0f, px)); }

// The first button of both BIOS modals: prepare the player's BIOS when the game can, else generate and rebuild.
// True when pressed.
bool primary_bios_button(const LauncherModel* m) {
  // This branch returns before the disc checks below, so the prepare button is never greyed out
  // here.
  if (launcher_model_bios_prepare_available(m))
    return ImGui::Button(launcher_model_bios_prepare_button(m), ImVec2(200, 32));
  const bool offered = m->prepare_disc_fn || m->prepare_generate_fn;
  // Generating needs a loaded disc with a non-empty path and at least one of the two prepare
  // callbacks.
  const bool ok = m->rom_loaded && m->rom_path[0] && offered;
  ImGui::BeginDisabled(!ok);
  const bool pressed = ImGui::Button(tr("Generate & rebuild\xE2\x80\xA6"), ImVec2(200, 32));
  ImGui::EndDisabled();
  // A disabled item reports no hover without AllowWhenDisabled. With neither callback present the
  // tooltip says generating is unavailable, even if the disc is missing too; the disc hint appears
  // only when choosing one would enable the button.
  if (!ok && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", offered ? tr("Select a disc image first")
                                    : tr("Generate is unavailable (project/SDK not found).\nLaunch from Kelvane "
                                         "Launcher, or run the game from its source tree (src/current)."));
  return pressed && ok;
}

// `path` must not be null, since its first byte is read. An empty path means OpenBIOS and gives a
// single line, such as "Selected: OpenBIOS"; a real path goes on its own wrapped line below the
// caption.
void selection_lines(const LauncherTheme& th, const char* caption, const char* path, float wrap) {
  space(8.0f);
  if (path[0]) {
    ImGui::TextColored(th_color(th.text_dim), "%s", tr(caption));
    wrapped(path, wrap);
  } else {
    ImGui::TextColored(th_color(th.text_dim), "%s %s", tr(caption), tr("OpenBIOS"));
  }
}

// The gap belongs to the status, so an empty status adds no height to the modal.
void bios_status_line(const LauncherModel* m, const LauncherTheme& th, float wrap) {
  if (!m->bios_status[0]) return;
  space(6.0f);
  wrapped_colored(th.amber, m->bios_status, wrap);
}

void draw_switch_bios(LauncherModel* m, const LauncherTheme& th) {
  if (!begin_modal("Switch BIOS?", m->confirm_bios_switch)) return;
  // primary_bios_button makes the same test, which keeps the explanation and the first button's
  // label in agreement.
  const bool prepare = launcher_model_bios_prepare_available(m) != 0;
  wrapped(prepare ? launcher_model_bios_prepare_note(m)
                  : tr("This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit "
                       "its BIOS C and rebuild the game binary with your current disc and toolchain. OpenBIOS "
                       "switches never need this \xE2\x80\x94 use Use OpenBIOS instead."),
          420.0f);
  selection_lines(th, "Selected:", m->bios_switch_path, 420.0f);
  bios_status_line(m, th, 420.0f);
  space(12.0f);
  // The buttons do not close the popup themselves. Once the core has cleared the flag, begin_modal
  // closes the modal on the next frame, so the rest of this body is still drawn now.
  if (primary_bios_button(m)) launcher_model_bios_confirm_accept(m);
  ImGui::SameLine();
  if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(130, 32))) {
    // The pending switch is cancelled before the new request, so the retail BIOS question is
    // answered first. The empty path then asks for OpenBIOS.
    launcher_model_bios_confirm_cancel(m);
    launcher_model_request_bios_path(m, "");
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) launcher_model_bios_confirm_cancel(m);
  keep_open();
}

void draw_bios_play_prompt(LauncherModel* m, const LauncherTheme& th) {
  if (!begin_modal("BIOS not ready to Play", m->bios_play_prompt)) return;
  const bool prepare = launcher_model_bios_prepare_available(m) != 0;
  wrapped(prepare ? launcher_model_bios_prepare_note(m)
                  : tr("The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same "
                       "disc and toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the "
                       "current selection."),
          440.0f);
  // This shows the BIOS already stored in the settings, while the switch modal shows the candidate
  // in bios_switch_path.
  selection_lines(th, "Current selection:", m->settings.bios_path, 440.0f);
  bios_status_line(m, th, 440.0f);
  space(12.0f);
  if (primary_bios_button(m)) launcher_model_bios_play_generate(m);
  ImGui::SameLine();
  if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(130, 32))) launcher_model_bios_play_use_openbios(m);
  ImGui::SameLine();
  if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) launcher_model_bios_play_cancel(m);
  keep_open();
}

// `title` goes to ImGui unchanged as heading and popup id; the other four texts pass through tr
// when drawn. The tables below fill the fields by position, so two swapped strings would still
// compile and appear in the wrong place.
struct JobQuestion {
  const char* title;
  const char* text;
  const char* warning;
  const char* note;
  const char* accept;
  float accept_w;
};

// `accept` and `cancel` must clear the flag behind `pending`, because that is the only thing here
// that closes the question.
void draw_job_question(LauncherModel* m, const LauncherTheme& th, const JobQuestion& q, bool pending,
                       void (*accept)(LauncherModel*), void (*cancel)(LauncherModel*)) {
  if (!begin_modal(q.title, pending)) return;
  wrapped(tr(q.text), 460.0f);
  space(8.0f);
  wrapped_colored(th.amber, tr(q.warning), 460.0f);
  space(6.0f);
  wrapped_colored(th.text_dim, tr(q.note), 460.0f);
  space(12.0f);
  if (ImGui::Button(tr(q.accept), ImVec2(q.accept_w, 32))) accept(m);
  ImGui::SameLine();
  if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) cancel(m);
  keep_open();
}

const JobQuestion kPgo = {
    "Optimize FMV Playback?",
    "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open \xE2\x80\x94 "
    "do not close or interact with it), then rebuild the game with those profiles. Existing generated C is reused; "
    "the setup wizard is not run.",
    "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary relaunches.",
    "Each peer may run this independently for rollback netplay. Digests must still match.",
    "Start training",
    160.0f};
const JobQuestion kFmvTiming = {
    "Apply FMV Timing Opt?",
    "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It does "
    "not disable load-delay and does not run PGO training.",
    "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
    "Both peers need the same load_charge_batch setting for matching rollback digests.",
    "Generate & rebuild",
    180.0f};

void draw_skip_question(LauncherModel* m) {
  // Opened by the flag but closed by its buttons: the question outlives a flag cleared elsewhere until answered.
  if (m->confirm_skip && !ImGui::IsPopupOpen("Skip the launcher on boot?")) ImGui::OpenPopup("Skip the launcher on boot?");
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  // BeginPopupModal also discards the position set above when the popup is not open, so it cannot
  // carry over to the next window.
  if (!ImGui::BeginPopupModal("Skip the launcher on boot?", nullptr, kModalFlags)) return;
  // The option and the config line are joined in outside tr, so they appear exactly as the player
  // must type them.
  const std::string text = std::string(tr("The launcher will no longer appear - the game boots straight in. Run with ")) +
                           "\"--launcher\"" + tr(" or set ") + "\"SkipLauncher = 0\"" +
                           tr(" in config.ini to bring it back.");
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
    launcher_model_skip_cancel(m);
    // An explicit close is needed because this modal ignores a cleared flag. The popup remains
    // begun for the rest of the frame, so keep_open below must still run.
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Skip on Boot"), ImVec2(140, 0))) {
    launcher_model_skip_confirm(m);
    ImGui::CloseCurrentPopup();
  }
  keep_open();
}

}  // namespace

// Draw order is stacking order: with the BIOS switch and PGO flags both set, the PGO question
// opens inside the switch modal and lies on top. end_shell_modals must follow in the same frame,
// after the last modal.
void draw_shell_modals(LauncherModel* m, const LauncherTheme& th) {
  draw_switch_bios(m, th);
  draw_bios_play_prompt(m, th);
  draw_job_question(m, th, kPgo, m->confirm_pgo != 0, launcher_model_pgo_confirm_accept,
                    launcher_model_pgo_confirm_cancel);
  draw_job_question(m, th, kFmvTiming, m->confirm_fmv_timing != 0, launcher_model_fmv_timing_confirm_accept,
                    launcher_model_fmv_timing_confirm_cancel);
  // The built-in browser's modal comes between these and the skip question; the frame loop hosts it.
  draw_skip_question(m);
}

// Closed only by its two buttons, like the skip question. It shares the s_nested count, so it too
// must be drawn before end_shell_modals.
void draw_restore_modal(LauncherModel* m, const LauncherTheme&) {
  if (m->confirm_restore && !ImGui::IsPopupOpen("Restore default settings?"))
    ImGui::OpenPopup("Restore default settings?");
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal("Restore default settings?", nullptr, kModalFlags)) return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f);
  ImGui::TextUnformatted(tr("This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, "
                            "and save states are not changed."));
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
    launcher_model_cancel_restore_defaults(m);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Restore Defaults"), ImVec2(150, 0))) {
    launcher_model_restore_defaults(m);
    ImGui::CloseCurrentPopup();
  }
  keep_open();
}

// EndPopup takes no name and ends the innermost popup, so a count is enough to unwind them in
// reverse order. Any other window begun above these modals must already be ended. The count
// finishes at zero, ready for the next frame, and a frame without modals does nothing here.
void end_shell_modals() {
  for (; s_nested > 0; --s_nested) ImGui::EndPopup();
}
