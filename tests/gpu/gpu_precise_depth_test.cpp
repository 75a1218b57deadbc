// The front end's precise triangle with vertex depth: what prepare_precise_triangle hands the back end for each
// mix of precise vertices, depths (65535 replaced by a positive unclamped depth) and renderer wishes.
#include <cstdio>

#include "gpu/gpu_state.h"
#include "gpu_test_support.h"

using namespace gputest;

namespace {

// Runs a table of triangles through prepare_precise_triangle and compares, as text and in order,
// the calls that reach a recording back end. Each case loads the fakes with its settings and one
// precise vertex per packet word, keyed by that word's address. Depth calls go into the same
// shared list as the others, so their place before or after the precise triangle is checked too.
void rec_depth(int valid, float z0, float z1, float z2) {
  char line[96];
  std::snprintf(line, sizeof line, "set_depth_triangle(%d,%g,%g,%g)", valid, z0, z1, z2);
  backend_calls().emplace_back(line);
}

constexpr uint32_t kPacket = 0x80100000u;  // the vertex words sit at +4, +8, +12

TEST(GpuPreciseDepth, DepthStepsOfThePreciseTriangle) {
  // In the cases, result 2 is a precise vertex and 0 one that is not; a vertex with result 0 can
  // still carry a depth in z.
  struct V {
    int result;
    uint16_t z;
    uint32_t unclamped;
  };
  struct Case {
    const char* name;
    int kind, geometry, wanted;
    V v[3];
    std::vector<std::string> calls;
  } cases[] = {
      {"depth wanted: cleared, then the precise triangle and its three depths", 1, 1, 1,
       {{2, 100, 0}, {2, 200, 0}, {2, 300, 0}},
       {"set_depth_triangle(0,0,0,0)", "set_precise_triangle(1,655360,1310720,1966080,1310720,655360,2621440)",
        "set_depth_triangle(1,100,200,300)"}},
      {"65535 takes the positive unclamped depth, past 16 bits", 1, 1, 1,
       {{2, 65535, 70000}, {2, 200, 0}, {2, 300, 0}},
       {"set_depth_triangle(0,0,0,0)", "set_precise_triangle(1,655360,1310720,1966080,1310720,655360,2621440)",
        "set_depth_triangle(1,70000,200,300)"}},
      {"65535 stays without an unclamped depth", 1, 1, 1,
       {{2, 65535, 0}, {2, 200, 0}, {2, 300, 0}},
       {"set_depth_triangle(0,0,0,0)", "set_precise_triangle(1,655360,1310720,1966080,1310720,655360,2621440)",
        "set_depth_triangle(1,65535,200,300)"}},
      {"a vertex without depth: precise triangle, no depth", 1, 1, 1,
       {{2, 100, 0}, {0, 0, 0}, {2, 300, 0}},
       {"set_depth_triangle(0,0,0,0)", "set_precise_triangle(1,655360,1310720,1966080,1310720,655360,2621440)"}},
      {"depth alone sends the triangle though no vertex is precise", 1, 1, 1,
       {{0, 100, 0}, {0, 200, 0}, {0, 300, 0}},
       {"set_depth_triangle(0,0,0,0)", "set_precise_triangle(1,655360,1310720,1966080,1310720,655360,2621440)",
        "set_depth_triangle(1,100,200,300)"}},
      {"depth not wanted: no depth calls", 1, 1, 0,
       {{2, 100, 0}, {2, 200, 0}, {2, 300, 0}},
       {"set_precise_triangle(1,655360,1310720,1966080,1310720,655360,2621440)"}},
      {"not OpenGL: no depth calls", 0, 1, 1,
       {{2, 100, 0}, {2, 200, 0}, {2, 300, 0}},
       {"set_precise_triangle(1,655360,1310720,1966080,1310720,655360,2621440)"}},
      {"no geometry correction: cleared and nothing precise", 1, 0, 1,
       {{2, 100, 0}, {2, 200, 0}, {2, 300, 0}},
       {"set_depth_triangle(0,0,0,0)", "set_precise_triangle(0,0,0,0,0,0,0)"}},
  };
  GpuRenderBackend table = RECORDING_BACKEND;
  table.set_depth_triangle = rec_depth;
  // The expected calls hold these times 65536, as x, y pairs per vertex: 10 becomes 655360, 20
  // becomes 1310720, 30 becomes 1966080 and 40 becomes 2621440.
  const int32_t x[3] = {10, 30, 10}, y[3] = {20, 20, 40};
  for (const Case& c : cases) {
    reset_gpu_recording();
    gr_use_table_for_tests(&table, c.kind);
    fakes().geometry_correction = c.geometry;
    fakes().pgxp_render_wanted = c.wanted;
    for (int k = 0; k < 3; ++k) {
      // A vertex word has y in its high half and x in its low half; word 0 is left for the
      // command, so vertex k sits at index 1 + k and its address is kPacket + 4 * (1 + k).
      g_gpu.gp0_cmd_buf[1 + k] = uint32_t(y[k]) << 16 | uint32_t(x[k]);
      fakes().precise_vertices.push_back({kPacket + 4u * uint32_t(1 + k), c.v[k].result, c.v[k].z, c.v[k].unclamped});
    }
    g_gpu.gp0_cmd_source_addr = int32_t(kPacket);
    // Drops whatever the setup recorded, so that only the calls made by prepare_precise_triangle
    // are compared.
    backend_calls().clear();
    prepare_precise_triangle(1, 2, 3, x, y);
    std::vector<std::string> got;
    // Searching from position 0 makes this a prefix test; perspective calls are skipped because
    // the cases do not list them.
    for (const std::string& call : backend_calls())
      if (call.rfind("set_perspective_triangle", 0) != 0) got.push_back(call);
    EXPECT_EQ(got, c.calls) << c.name;
  }
  // The table is a local whose address was handed over above, so it is withdrawn before the
  // function returns.
  gr_use_table_for_tests(nullptr, 0);
  reset_fakes();
}

}  // namespace
