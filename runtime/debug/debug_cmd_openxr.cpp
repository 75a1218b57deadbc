// The OpenXR layer's state as debug commands: its statistics and eye views, controller input and hand poses, and
// the control that recenters the tracking origin or switches the layer. With no XR runtime behind the layer the
// records stay zeroed apart from what enabling and recentering write. Main (guest) thread, inside
// debug_server_poll.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "input/mod_pad.h"
#include "present/xr.h"

namespace {

// The layer's statistics record (864 bytes), in the layout the layer writes.
struct XrStats {
  // Member order and widths are a contract: the type is private to this file, so the compiler
  // cannot compare it with the layer's own record. The fourteen 32-bit words up to
  // submitted_surfaces fill bytes 0 to 55, which puts stage at 56.
  uint32_t compiled, enabled, initialized, running, state, tracking, frame_open;
  int32_t result, last_failure_result;
  uint32_t origin_inversion_streak, origin_ambiguous, submitted_layer, submitted_source, submitted_surfaces;
  // Read these through text(), which stops at the array's size and so does not depend on a
  // terminator being there.
  char stage[32], runtime[64], last_failure[64];
  // The texts end at 56 + 32 + 64 + 64 = 216, a multiple of eight, so no padding comes before
  // these. Eleven 8-byte values then end at 304, where pose starts.
  uint64_t view_flags, waits, submitted, empty, failures, session_generation, submitted_session_generation,
      predicted_time, gl_version, min_gl_version, max_gl_version;
  struct {
    float position_m[3], orientation_xyzw[4];
  } pose[2];
  float fov_lrud[2][4];
  // Integers as stored: cmd_openxr_views prints them undivided, so any scaling is left to the
  // client.
  int32_t rotation_q12[2][9], translation[2][3], projection_q16[2][4];
  // Six floats run from 520 to 544, again a multiple of eight. A seventh would add four bytes of
  // padding and move what follows by eight.
  float ipd_m, origin_up_dot, units_per_meter, quad_distance_m, quad_width_m, quad_height_m;
  int64_t swapchain_format;
  uint64_t quad_submitted, native_submitted, submitted_native_frame, losses, submitted_pair_id,
      submitted_guest_cycle, submitted_predicted_time;
  // Holds the place between byte 608 and the surface counters at 848. An 8-byte field added in
  // front of it has to be paid for by shrinking it to 232.
  uint8_t spare[240];
  uint64_t surface_uploads, surface_failures;
};
// A shifted member would otherwise still compile and merely report wrong numbers. The offsets are
// checked besides the size because two swapped members can leave the size unchanged.
static_assert(sizeof(XrStats) == 864, "the layer's statistics record");
static_assert(offsetof(XrStats, frame_open) == 24 && offsetof(XrStats, stage) == 56, "flags and stage text");
static_assert(offsetof(XrStats, pose) == 304 && offsetof(XrStats, fov_lrud) == 360, "eye poses and fields of view");
static_assert(offsetof(XrStats, surface_uploads) == 848, "surface counters");

// The input record (96 bytes): pairs are [left hand, right hand].
struct XrInput {
  // Ten 32-bit words, with spare naming the four bytes that aligning sequence to 40 would
  // otherwise leave as padding.
  uint32_t size, synthetic, focused, active[2], buttons[2], buttons_active[2], spare;
  uint64_t sequence;
  float stick[2][2], trigger[2], squeeze[2];
  uint32_t trigger_active[2], squeeze_active[2];
};
static_assert(sizeof(XrInput) == 96 && offsetof(XrInput, sequence) == 40, "the layer's input record");

// The hand record (240 bytes): per hand two poses.
struct XrHands {
  uint32_t size, synthetic, focused, origin_valid;
  uint64_t sequence, predicted_time;
  // With this word the origin pose runs from 36 to 64, where the pose array starts without a gap.
  int32_t age_ms;  // -1: no pose yet
  float origin_position_m[3], origin_orientation_xyzw[4];
  // Indexed by hand first, then by pose. Each entry takes 8 + 28 = 36 bytes, so the four end at
  // 208 and spare fills up to 240.
  struct {
    uint32_t active, flags;
    float position_m[3], orientation_xyzw[4];
  } pose[2][2];
  uint8_t spare[32];
};
static_assert(sizeof(XrHands) == 240 && offsetof(XrHands, sequence) == 16 && offsetof(XrHands, age_ms) == 32,
              "the layer's hand record");

// Texts of the record cut to their fields and escaped.
void text(const char* field, size_t cap, char* out, size_t out_cap) {
  // The widest field passed in is 64 bytes, which fits with its terminator. A wider field in the
  // record needs a larger buffer here.
  char cut[80];
  // The precision bounds the read as well as the output: a field filled to its last byte is copied
  // without running into the next member.
  std::snprintf(cut, sizeof cut, "%.*s", int(cap), field);
  // Escaping comes after the cut, so the cut cannot split an escape sequence.
  debug_json_escape(cut, out, out_cap);
}

// Shared by cmd_openxr_stats and cmd_openxr_control, so a client parses the same object from both.
void send_stats(int32_t id) {
  XrStats s;
  psx_openxr_stats(&s);
  char stage[80], runtime[160], failure[160];
  text(s.stage, sizeof s.stage, stage, sizeof stage);
  text(s.runtime, sizeof s.runtime, runtime, sizeof runtime);
  text(s.last_failure, sizeof s.last_failure, failure, sizeof failure);
  // Arguments match the format by position alone, so a new key needs its value at the same place
  // in the list. The 64-bit values are cast because uint64_t may be unsigned long, which %llu does
  // not accept.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"compiled\":%u,\"enabled\":%u,\"initialized\":%u,\"running\":%u,\"state\":%u,"
      "\"tracking\":%u,\"frame_open\":%u,\"result\":%d,\"stage\":\"%s\",\"runtime\":\"%s\",\"last_failure\":\"%s\","
      "\"last_failure_result\":%d,\"view_flags\":%llu,\"waits\":%llu,\"submitted\":%llu,\"empty\":%llu,"
      "\"failures\":%llu,\"session_generation\":%llu,\"submitted_session_generation\":%llu,\"predicted_time\":%llu,"
      "\"ipd_m\":%.6f,\"origin_up_dot\":%.6f,\"origin_inversion_streak\":%u,\"origin_ambiguous\":%u,"
      "\"units_per_meter\":%.6f,\"gl_version\":%llu,\"min_gl_version\":%llu,\"max_gl_version\":%llu,"
      "\"swapchain_format\":%lld,\"submitted_layer\":%u,\"quad_submitted\":%llu,\"submitted_source\":%u,"
      "\"native_submitted\":%llu,\"submitted_native_frame\":%llu,\"quad_distance_m\":%.6f,\"quad_width_m\":%.6f,"
      "\"quad_height_m\":%.6f,\"losses\":%llu,\"submitted_surfaces\":%u,\"surface_uploads\":%llu,"
      "\"surface_failures\":%llu}",
      id, s.compiled, s.enabled, s.initialized, s.running, s.state, s.tracking, s.frame_open, s.result,
      stage[0] ? stage : "off", runtime, failure, s.last_failure_result, (unsigned long long)s.view_flags,
      (unsigned long long)s.waits, (unsigned long long)s.submitted, (unsigned long long)s.empty,
      (unsigned long long)s.failures, (unsigned long long)s.session_generation,
      (unsigned long long)s.submitted_session_generation, (unsigned long long)s.predicted_time, double(s.ipd_m),
      double(s.origin_up_dot), s.origin_inversion_streak, s.origin_ambiguous, double(s.units_per_meter),
      (unsigned long long)s.gl_version, (unsigned long long)s.min_gl_version, (unsigned long long)s.max_gl_version,
      (long long)s.swapchain_format, s.submitted_layer, (unsigned long long)s.quad_submitted, s.submitted_source,
      (unsigned long long)s.native_submitted, (unsigned long long)s.submitted_native_frame,
      double(s.quad_distance_m), double(s.quad_width_m), double(s.quad_height_m), (unsigned long long)s.losses,
      s.submitted_surfaces, (unsigned long long)s.surface_uploads, (unsigned long long)s.surface_failures);
}

}  // namespace

void cmd_openxr_stats(int32_t id, const char*) { send_stats(id); }

void cmd_openxr_views(int32_t id, const char*) {
  XrStats s;
  psx_openxr_stats(&s);
  // The reply goes out in pieces: this head, one object per eye, then the closing line. Returning
  // in between would leave the eyes array open.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"predicted_time\":%llu,\"submitted_pair_id\":%llu,"
                        "\"submitted_guest_cycle\":%llu,\"submitted_predicted_time\":%llu,\"eyes\":[",
                        id, (unsigned long long)s.predicted_time, (unsigned long long)s.submitted_pair_id,
                        (unsigned long long)s.submitted_guest_cycle, (unsigned long long)s.submitted_predicted_time);
  for (int e = 0; e < 2; ++e) {
    const float* p = s.pose[e].position_m;
    const float* q = s.pose[e].orientation_xyzw;
    const float* f = s.fov_lrud[e];
    const int32_t* r = s.rotation_q12[e];
    const int32_t* t = s.translation[e];
    const int32_t* j = s.projection_q16[e];
    // The second eye brings its own leading comma, so the array has none trailing.
    debug_server_send_fmt(
        "%s{\"eye\":%d,\"position_m\":[%.6f,%.6f,%.6f],\"orientation_xyzw\":[%.6f,%.6f,%.6f,%.6f],"
        "\"fov_lrud\":[%.6f,%.6f,%.6f,%.6f],\"rotation_q12\":[%d,%d,%d,%d,%d,%d,%d,%d,%d],\"translation\":[%d,%d,%d],"
        "\"projection_q16\":[%d,%d,%d,%d]}",
        e ? "," : "", e, double(p[0]), double(p[1]), double(p[2]), double(q[0]), double(q[1]), double(q[2]),
        double(q[3]), double(f[0]), double(f[1]), double(f[2]), double(f[3]), r[0], r[1], r[2], r[3], r[4], r[5],
        r[6], r[7], r[8], t[0], t[1], t[2], j[0], j[1], j[2], j[3]);
  }
  debug_server_send_line("]}");
}

// Handles both keys in one request, recentering first. A refused enable therefore does not undo a
// recenter already asked for.
void cmd_openxr_control(int32_t id, const char* line) {
  if (debug_json_int(line, "recenter", 0, nullptr) != 0) psx_mod_openxr_recenter();
  int found = 0;
  // The default of -1 together with found keeps an absent key apart from 0: {"enable":0} switches
  // off, {"enable":5} switches on, and a missing or negative value leaves the layer alone.
  const int32_t enable = debug_json_int(line, "enable", -1, &found);
  if (found && enable >= 0 && !psx_mod_openxr_enable(enable != 0)) {
    debug_server_send_error(id, "OpenXR enable refused (not compiled or rendering)");
    return;
  }
  // Read after the changes, so the reply shows the layer's state following them.
  send_stats(id);
}

void cmd_openxr_input(int32_t id, const char*) {
  XrInput in;
  psx_openxr_input_snapshot(&in);
  // All values come from the one snapshot except p1_source, which asks the mod pad code whether
  // controller 0 has a source at the moment of the reply.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"active\":[%u,%u],"
      "\"stick\":[[%.6f,%.6f],[%.6f,%.6f]],\"trigger\":[%.6f,%.6f],\"squeeze\":[%.6f,%.6f],"
      "\"trigger_active\":[%u,%u],\"squeeze_active\":[%u,%u],\"buttons\":[%u,%u],\"buttons_active\":[%u,%u],"
      "\"p1_source\":%d}",
      id, (unsigned long long)in.sequence, in.synthetic, in.focused, in.active[0], in.active[1],
      double(in.stick[0][0]), double(in.stick[0][1]), double(in.stick[1][0]), double(in.stick[1][1]),
      double(in.trigger[0]), double(in.trigger[1]), double(in.squeeze[0]), double(in.squeeze[1]),
      in.trigger_active[0], in.trigger_active[1], in.squeeze_active[0], in.squeeze_active[1], in.buttons[0],
      in.buttons[1], in.buttons_active[0], in.buttons_active[1], mod_controller_source_present(0) ? 1 : 0);
}

void cmd_openxr_hands(int32_t id, const char*) {
  XrHands h{};
  // Set before the call so that the record goes in zeroed and carrying its own size.
  h.size = sizeof h;
  if (!psx_openxr_hands(&h)) {
    debug_server_send_error(id, "hand snapshot unavailable");
    return;
  }
  // Collected here and sent once, unlike the eye views.
  DebugText t(4096);
  // The cast makes age_ms unsigned: an age of 12 prints as 12, while the -1 for no pose yet prints
  // as 4294967295, which a client must test for.
  t.add("{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"origin_valid\":%u,"
        "\"predicted_time\":%llu,\"age_ms\":%u,\"origin_position_m\":[%.9f,%.9f,%.9f],"
        "\"origin_orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f],\"pose\":[",
        id, (unsigned long long)h.sequence, h.synthetic, h.focused, h.origin_valid,
        (unsigned long long)h.predicted_time, uint32_t(h.age_ms), double(h.origin_position_m[0]),
        double(h.origin_position_m[1]), double(h.origin_position_m[2]), double(h.origin_orientation_xyzw[0]),
        double(h.origin_orientation_xyzw[1]), double(h.origin_orientation_xyzw[2]),
        double(h.origin_orientation_xyzw[3]));
  // Builds an array per hand inside the pose array, giving [[{},{}],[{},{}]] with the same indices
  // as the record.
  for (int hand = 0; hand < 2; ++hand) {
    t.add("%s[", hand ? "," : "");
    for (int k = 0; k < 2; ++k) {
      const auto& p = h.pose[hand][k];
      t.add("%s{\"active\":%u,\"flags\":%u,\"position_m\":[%.9f,%.9f,%.9f],\"orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f]}",
            k ? "," : "", p.active, p.flags, double(p.position_m[0]), double(p.position_m[1]), double(p.position_m[2]),
            double(p.orientation_xyzw[0]), double(p.orientation_xyzw[1]), double(p.orientation_xyzw[2]),
            double(p.orientation_xyzw[3]));
    }
    t.add("]");
  }
  t.add("]}");
  debug_server_send_line(t.buf);
}
