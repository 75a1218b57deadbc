// Frame-generation sources of a precise triangle: the GTE source tracking follows the renderer's switch, and each
// vertex's candidate records (none, one or two) give the source handed to the renderer.
#include "gpu/gpu_state.h"
#include "gpu_test_support.h"

using namespace gputest;

namespace {

// Packs a vertex as GP0 does, y in the high half. Nothing is masked, so x must be 0-65535: a
// negative x would overwrite y.
uint32_t word_of(int x, int y) { return uint32_t(y) << 16 | uint32_t(x); }

TEST(GpuFgSource, CandidatesPickedByNeighbourKeyThenDepth) {
  using Recs = std::vector<std::vector<int32_t>>;
  // In the second row vertex 0 offers keys 7 and 22; vertex 1 has the single key 22, so the record
  // (22, 900) is taken. In the depth row no key matches and vertex 1's depth is 200: 500 is 300
  // away, 230 just 30, so the second wins. At 170 and 230 both are 30 away and the first stays.
  struct Case {
    const char* name;
    Recs v[3];                 // {hash, view z} candidates of vertices 0, 1, 2
    uint32_t want_hash[3];
    int32_t want_z[3];
  } cases[] = {
      {"single candidates are taken as they are", {{{11, 100}}, {{22, 200}}, {{33, 300}}}, {11, 22, 33},
       {100, 200, 300}},
      {"two candidates: the one whose key a single neighbour shares", {{{7, 500}, {22, 900}}, {{22, 200}}, {{33, 300}}},
       {22, 22, 33}, {900, 200, 300}},
      {"neighbours are tried in index order: vertex 1's key decides",
       {{{33, 500}, {22, 900}}, {{22, 200}}, {{33, 300}}}, {22, 22, 33}, {900, 200, 300}},
      {"both candidates match one neighbour: the first wins", {{{22, 500}, {22, 900}}, {{22, 200}}, {{33, 300}}},
       {22, 22, 33}, {500, 200, 300}},
      {"no key matches: the second only when strictly nearer the first single neighbour's depth",
       {{{7, 500}, {8, 230}}, {{22, 200}}, {{33, 300}}}, {8, 22, 33}, {230, 200, 300}},
      {"equally near: the first stays", {{{7, 170}, {8, 230}}, {{22, 200}}, {{33, 900}}}, {7, 22, 33}, {170, 200, 900}},
      {"no single-candidate neighbour: zeros", {{{7, 500}, {8, 230}}, {{9, 1}, {10, 2}}, {}}, {0, 0, 0}, {0, 0, 0}},
  };
  // Three different positions, because the fake lookup finds candidates by the vertex word alone.
  const int32_t x[3] = {10, 30, 10}, y[3] = {20, 20, 40};
  for (const Case& c : cases) {
    reset_gpu_recording();
    gr_use_table_for_tests(&RECORDING_BACKEND, 1);
    // Set after the reset, which would put it back to its default.
    fakes().frame_generation = 1;
    for (int k = 0; k < 3; ++k) {
      // Places the vertices at command words 1, 2 and 3, the indices passed to
      // prepare_precise_triangle.
      g_gpu.gp0_cmd_buf[1 + k] = word_of(x[k], y[k]);
      // A vertex without records gets no entry, so its lookup returns 0.
      if (!c.v[k].empty()) fakes().fg_candidates.push_back({word_of(x[k], y[k]), c.v[k]});
    }
    prepare_precise_triangle(1, 2, 3, x, y);
    EXPECT_EQ(fakes().fg_tracking, 1) << c.name;
    ASSERT_EQ(fakes().fg_sources.size(), 1u) << c.name;
    const auto& got = fakes().fg_sources[0];
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(got.hash[k], c.want_hash[k]) << c.name << " vertex " << k;
      EXPECT_EQ(got.view_z[k], c.want_z[k]) << c.name << " vertex " << k;
    }
  }
  // Frame generation off: tracking is switched off and nothing is handed over.
  reset_gpu_recording();
  gr_use_table_for_tests(&RECORDING_BACKEND, 1);
  fakes().frame_generation = 0;
  prepare_precise_triangle(1, 2, 3, x, y);
  EXPECT_EQ(fakes().fg_tracking, 0);
  EXPECT_TRUE(fakes().fg_sources.empty());
  gr_use_table_for_tests(nullptr, 0);
  reset_fakes();
}

}  // namespace
