// Running the post-effect stages over the presented rectangle of the window: each pass is one full-screen triangle
// into its own surface (the last into the window), fed by a copy of the picture, a scaled-down blit of it, earlier
// passes' outputs and the pass's own output of the previous real frame.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "cpu/gte_api.h"
#include "gl/gl_fill.h"
#include "gl/gl_state.h"
#include "platform/plat_time.h"
#include "present/post_stages.h"
#include "present/present_paths.h"

namespace {

// Draws the enabled post-effect stages over one presented rectangle of the window. For each
// present, postfx_note_source and then postfx_note_center record which surfaces the picture came
// from; postfx_present clips the rectangle, builds the mask or depth map when a chain needs it,
// and has run_passes draw stage after stage. A stage that reads the picture therefore sees the
// result of the stages before it. The picture copy, mask and depth map are statics shared by the
// stages and reallocated when the size changes, while programs and pass surfaces belong to each
// stage. The notes last for one present, but the finished mask and depth map are kept for presents
// without a new view.
GLuint s_post_copy_tex = 0;
int s_post_copy_w = 0, s_post_copy_h = 0;
GLuint s_mask_tex = 0, s_mask_fbo = 0, s_depth_tex = 0;
int s_mask_w = 0, s_mask_h = 0;
// True once the map has been drawn at its present size; cleared when its storage is reallocated.
bool s_mask_ok = false, s_depth_ok = false;
// The centre note counts only together with a valid source note.
bool s_mask_src_valid = false, s_mask_ctr_valid = false;

// The noted views (0 the source, 1 the centre of a wide surface): framebuffer and depth-stencil renderbuffer, the
// colour texture's real size and the displayed rectangle in texels (x0, y0, x1, y1).
struct NotedView {
  GLuint fbo, rb;
  int tw, th;
  int rect[4];
};
NotedView s_noted[2] = {};
// The horizontal span of the output the centre view covers, as fractions of the output width.
float s_mask_ctr_x0 = 0, s_mask_ctr_x1 = 0;

// One view's mask: R8 texture over the view's surface, its framebuffer sharing the surface's stencil.
struct ViewMask {
  GLuint rb, tex, fbo;
  int w, h;
};
// Each entry remembers the renderbuffer and size it was made for, and is set up again when either
// differs.
ViewMask s_smask[2] = {};
ViewMask s_sdepth[2] = {};  // tex is DEPTH24_STENCIL8 here
GLuint s_depth_fbo = 0, s_depth_map_prog = 0;
int s_depth_w = 0, s_depth_h = 0;
GLint s_dmap_uUv = -1, s_dmap_uS = -1, s_dmap_uSrc = -1, s_dmap_uDst = -1;
GLuint s_mask_prog = 0, s_mask_map_prog = 0;
GLint s_mask_uUv = -1, s_mask_uV = -1, s_mmap_uUv = -1, s_mmap_uS = -1, s_mmap_uSrc = -1, s_mmap_uDst = -1;

// Draws without a vertex buffer: vertex ids 0, 1 and 2 give p = (0,0), (2,0) and (0,2), hence a
// triangle from (-1,-1) to (3,-1) and (-1,3) that covers the viewport. With the rectangle (0, 1,
// 1, 0) used below, v_uv runs from (0,0) at the bottom left to (1,1) at the top right.
constexpr char kAuxVs[] =
    "#version 330\nuniform vec4 u_uv_rect; out vec2 v_uv;\n"
    "void main() { vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
    "  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
    "  v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y)); }\n";

// Indices into PostEffectPassGl::loc: the samplers start at 4, the chain uniforms at 8, and time
// and projection are 16 and 17. The steps of 4 and 8 must agree with kPfxMaxInputs and
// kPfxMaxUniforms, or the ranges overlap.
enum Loc { L_RCP, L_SIZE, L_ORG, L_UV, L_SAMP0, L_UNI0 = L_SAMP0 + 4, L_TIME = L_UNI0 + 8, L_PROJ };

const char* uniform_type(uint32_t count) {
  // Index 0 is filled as well, so a count of 0 still gives a valid type.
  static const char* const kTypes[] = {"float", "float", "vec2", "vec3", "vec4"};
  return kTypes[count > 4 ? 4 : count];
}

// The fragment source of a pass: the shared header, one sampler per input, one declaration per chain uniform the
// shader does not declare itself, then the shader text.
std::string pass_source(const PostEffectPass& p) {
  std::string fs =
      "#version 330\nin vec2 v_uv; out vec4 o;\nuniform vec2 u_rcp; uniform vec2 u_size; uniform ivec2 u_org;\n"
      "uniform float u_time; uniform vec4 u_proj;\n";
  for (int k = 0; k < p.input_count; ++k) fs += std::string("uniform sampler2D ") + p.inputs[k].sampler + ";\n";
  for (int u = 0; u < p.uniform_count; ++u) {
    const std::string decl = std::string(uniform_type(p.uniforms[u].count)) + " " + p.uniforms[u].name + ";";
    // Declaring a uniform twice can fail to compile, so the line is left out when the body or the
    // header already has it. The match is on exact text, such as "vec2 u_dir;".
    if (std::strstr(p.shader, decl.c_str()) || fs.find("uniform " + decl) != std::string::npos) continue;
    fs += "uniform " + decl + "\n";
  }
  fs += p.shader;
  return fs;
}

bool build_pass(PostEffectPassGl& g, const PostEffectPass& p) {
  // Counts attempts, including those that fail.
  ++s_pfx_builds;
  const std::string fs = pass_source(p);
  g.prog = build_program_ex(kAuxVs, fs.c_str(), 0);
  if (!g.prog) return false;
  // The order must be that of L_RCP, L_SIZE, L_ORG and L_UV, because the loop stores by position.
  const char* header[] = {"u_rcp", "u_size", "u_org", "u_uv_rect"};
  for (int i = 0; i < 4; ++i) g.loc[i] = p_glGetUniformLocation(g.prog, header[i]);
  // Unused slots get -1, the value GL also returns for a uniform the shader does not use;
  // run_passes skips both alike.
  for (int k = 0; k < 4; ++k) g.loc[L_SAMP0 + k] = k < p.input_count ? p_glGetUniformLocation(g.prog, p.inputs[k].sampler) : -1;
  for (int u = 0; u < 8; ++u)
    g.loc[L_UNI0 + u] = u < p.uniform_count ? p_glGetUniformLocation(g.prog, p.uniforms[u].name) : -1;
  g.loc[L_TIME] = p_glGetUniformLocation(g.prog, "u_time");
  g.loc[L_PROJ] = p_glGetUniformLocation(g.prog, "u_proj");
  return true;
}

// Allocates storage with undefined contents and leaves the texture bound. `kind` is 1 for RGBA16F,
// -1 for R8, -2 for R32F and otherwise RGBA8, so a pass's format field (0 or 1) can be passed
// unchanged.
void tex_define(GLuint* tex, int w, int h, int kind, int nearest) {
  if (!*tex) glGenTextures(1, tex);
  glBindTexture(GL_TEXTURE_2D, *tex);
  if (kind == 1)
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
  else if (kind == -2)
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, w, h, 0, GL_RED, GL_FLOAT, nullptr);
  else if (kind == -1)
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
  else
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // Samples beyond the border, as in the blur, repeat the edge texel instead of wrapping round to
  // the far side.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  const GLint f = nearest ? GL_NEAREST : GL_LINEAR;
  // There are no mipmap levels, so the default mipmapping filter would leave the texture
  // incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
}

// Leaves `fbo` bound for drawing; the history clear in run_passes depends on that.
void surface(GLuint* tex, GLuint* fbo, int w, int h, int kind, int nearest) {
  tex_define(tex, w, h, kind, nearest);
  if (!*fbo) p_glGenFramebuffers(1, fbo);
  p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
  p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *tex, 0);
}

constexpr char kMaskFs[] = "#version 330\nuniform float u_v; out vec4 o;\nvoid main() { o = vec4(u_v); }\n";
// Window position to view texel, rows flipped so the top of the view's rectangle lands at the top of the output.
constexpr char kMaskMapFs[] =
    "#version 330\nuniform sampler2D u_s; uniform ivec4 u_src; uniform ivec4 u_dst; out vec4 o;\n"
    "void main() { vec2 f = gl_FragCoord.xy;\n"
    "  int sx = u_src.x + int(floor((f.x - float(u_dst.x)) * float(u_src.z - u_src.x) / float(u_dst.y)));\n"
    "  int sy = u_src.y + int(floor((float(u_dst.z) - f.y) * float(u_src.w - u_src.y) / float(u_dst.z)));\n"
    "  o = vec4(texelFetch(u_s, ivec2(sx, sy), 0).r); }\n";

// The screen depth of each pixel from the renderer's encoding zn = 2d - 1 = 1 - 512 / (sz + 256); d = 0.5 marks
// 2D draws, which read 0 like the far plane.
constexpr char kDepthMapFs[] =
    "#version 330\nuniform sampler2D u_s; uniform ivec4 u_src; uniform ivec4 u_dst; out vec4 o;\n"
    "void main() { vec2 f = gl_FragCoord.xy;\n"
    "  int sx = u_src.x + int(floor((f.x - float(u_dst.x)) * float(u_src.z - u_src.x) / float(u_dst.y)));\n"
    "  int sy = u_src.y + int(floor((float(u_dst.z) - f.y) * float(u_src.w - u_src.y) / float(u_dst.z)));\n"
    "  float d = texelFetch(u_s, ivec2(sx, sy), 0).r;\n"
    "  float sz = (d >= 0.999999 || abs(d - 0.5) < 0.000001) ? 0.0 : 256.0 / max(1.0 - d, 0.000001) - 256.0;\n"
    "  o = vec4(sz); }\n";

void aux_draw() {
  // The core profile needs a vertex array bound even when no attribute is read. Program, viewport
  // and framebuffer are up to the caller.
  p_glBindVertexArray(s_present_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

// 1 exactly where the renderer left stencil bit value 2 in the view's rectangle, 0 elsewhere in it.
void surf_mask(int v, GLuint rb, int tw, int th, const int* rect) {
  ViewMask& m = s_smask[v];
  // The attachments hold for one renderbuffer and one size, so a change of either means attaching
  // again.
  if (m.rb != rb || m.w != tw || m.h != th || !m.fbo) {
    tex_define(&m.tex, tw, th, -1, 1);
    if (!m.fbo) p_glGenFramebuffers(1, &m.fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, m.fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m.tex, 0);
    // The renderer's own depth-stencil buffer is attached, so the stencil can be tested in place
    // without a copy.
    p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
    m.rb = rb;
    m.w = tw;
    m.h = th;
  }
  p_glBindFramebuffer(GL_FRAMEBUFFER, m.fbo);
  glViewport(rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1]);
  p_glUseProgram(s_mask_prog);
  p_glUniform4f(s_mask_uUv, 0, 1, 1, 0);
  // The first draw, without a stencil test, sets the rectangle to 0; the second puts 1 where the
  // test passes. Without the first, marks from an earlier frame would remain.
  p_glUniform1f(s_mask_uV, 0.0f);
  aux_draw();
  glEnable(GL_STENCIL_TEST);
  // Reference and mask are both 2, so only that bit counts: stencil values 2 and 3 pass, 0 and 1
  // do not.
  glStencilFunc(GL_EQUAL, 2, 2);
  // The stencil belongs to the renderer and must come out unchanged.
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  p_glUniform1f(s_mask_uV, 1.0f);
  aux_draw();
  glDisable(GL_STENCIL_TEST);
  // Twice the area, since the rectangle was drawn two times.
  gl_fill_note(kFillPost, tw, th, 2ull * (uint64_t)(rect[2] - rect[0]) * (uint64_t)(rect[3] - rect[1]));
}

// The output columns [x0, x1) of a w-wide output the centre view covers; false when they round to nothing.
bool centre_span(int w, int* x0, int* x1) {
  *x0 = static_cast<int>(std::lround(s_mask_ctr_x0 * static_cast<float>(w)));
  *x1 = static_cast<int>(std::lround(s_mask_ctr_x1 * static_cast<float>(w)));
  // With fractions 0.25 and 0.75 and a width of 1280 the span is columns 320 to 959.
  return *x0 < *x1;
}

// Maps each noted view's texture into the output `fbo` (w x h) with a map program: the source view over the whole
// width, the centre view over its span.
void map_views(GLuint fbo, GLuint prog, GLint u_s, GLint u_uv, GLint u_src, GLint u_dst, const GLuint* tex, int views,
               int w, int h) {
  p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  p_glUseProgram(prog);
  p_glActiveTexture(GL_TEXTURE0);
  p_glUniform1i(u_s, 0);
  p_glUniform4f(u_uv, 0, 1, 1, 0);
  int x0 = 0, x1 = w;
  for (int v = 0; v < views; ++v) {
    // The centre view is drawn second and so replaces the source view within its span.
    if (v == 1 && !centre_span(w, &x0, &x1)) break;
    glViewport(x0, 0, x1 - x0, h);
    glBindTexture(GL_TEXTURE_2D, tex[v]);
    const int* r = s_noted[v].rect;
    p_glUniform4i(u_src, r[0], r[1], r[2], r[3]);
    // Packed as left edge, width and height. For a source rectangle (0, 0, 320, 240) and an output
    // of 1280 x 960, the top left pixel at (0.5, 959.5) gives sx = floor(0.125) = 0 and sy =
    // floor(0.5 * 240 / 960) = 0, the first row of the view.
    p_glUniform4i(u_dst, x0, x1 - x0, h, 0);
    aux_draw();
    gl_fill_note(kFillPost, w, h, (uint64_t)(x1 - x0) * (uint64_t)h);
  }
}

// The mask at the presented rectangle's size, built at most once per present; false when it cannot be had.
bool build_mask(int use_noted_source, int w, int h) {
  // Built on first use. A handle that stays 0 after a failure is tried again on the next call.
  if (!s_mask_prog) {
    s_mask_prog = build_program_ex(kAuxVs, kMaskFs, 0);
    if (s_mask_prog) {
      s_mask_uUv = p_glGetUniformLocation(s_mask_prog, "u_uv_rect");
      s_mask_uV = p_glGetUniformLocation(s_mask_prog, "u_v");
    }
  }
  if (!s_mask_map_prog) {
    s_mask_map_prog = build_program_ex(kAuxVs, kMaskMapFs, 0);
    if (s_mask_map_prog) {
      s_mmap_uUv = p_glGetUniformLocation(s_mask_map_prog, "u_uv_rect");
      s_mmap_uS = p_glGetUniformLocation(s_mask_map_prog, "u_s");
      s_mmap_uSrc = p_glGetUniformLocation(s_mask_map_prog, "u_src");
      s_mmap_uDst = p_glGetUniformLocation(s_mask_map_prog, "u_dst");
    }
  }
  if (!s_mask_prog || !s_mask_map_prog) return false;
  if (s_mask_w != w || s_mask_h != h || !s_mask_fbo) {
    surface(&s_mask_tex, &s_mask_fbo, w, h, -1, 1);
    s_mask_w = w;
    s_mask_h = h;
    // New storage has undefined contents, so the old mask may no longer be reused.
    s_mask_ok = false;
  }
  if (use_noted_source && s_mask_src_valid) {
    const int views = s_mask_ctr_valid ? 2 : 1;
    // The stencil has to be turned into textures first, because map_views samples those.
    for (int v = 0; v < views; ++v) surf_mask(v, s_noted[v].rb, s_noted[v].tw, s_noted[v].th, s_noted[v].rect);
    const GLuint tex[2] = {s_smask[0].tex, s_smask[1].tex};
    map_views(s_mask_fbo, s_mask_map_prog, s_mmap_uS, s_mmap_uUv, s_mmap_uSrc, s_mmap_uDst, tex, views, w, h);
    s_mask_ok = true;
    return true;
  }
  // Without a fresh view the last mask serves again, provided it was drawn at this size; before
  // the first one this is false and the stage is skipped.
  return s_mask_ok;
}

// Works like build_mask but yields screen depth, and false means no map can be had. In the map
// shader a stored depth of 0.75 becomes 256 / 0.25 - 256 = 768.
bool build_depth(int use_noted_source, int w, int h) {
  if (!s_depth_map_prog) {
    s_depth_map_prog = build_program_ex(kAuxVs, kDepthMapFs, 0);
    if (!s_depth_map_prog) return false;
    s_dmap_uUv = p_glGetUniformLocation(s_depth_map_prog, "u_uv_rect");
    s_dmap_uS = p_glGetUniformLocation(s_depth_map_prog, "u_s");
    s_dmap_uSrc = p_glGetUniformLocation(s_depth_map_prog, "u_src");
    s_dmap_uDst = p_glGetUniformLocation(s_depth_map_prog, "u_dst");
  }
  if (s_depth_w != w || s_depth_h != h || !s_depth_fbo) {
    surface(&s_depth_tex, &s_depth_fbo, w, h, -2, 1);
    s_depth_w = w;
    s_depth_h = h;
    s_depth_ok = false;
  }
  // No new view to read: keep the last map if it still fits.
  if (!(use_noted_source && s_mask_src_valid)) return s_depth_ok;
  const int views = s_mask_ctr_valid ? 2 : 1;
  for (int k = 0; k < views; ++k) {
    const NotedView& n = s_noted[k];
    ViewMask& v = s_sdepth[k];
    // A renderbuffer cannot be sampled, so the depth is blitted into a texture of the same size
    // first. A depth blit needs matching formats on both sides, so this texture must follow the
    // format of the renderer's buffer.
    if (v.rb != n.rb || v.w != n.tw || v.h != n.th || !v.fbo) {
      if (!v.tex) glGenTextures(1, &v.tex);
      glBindTexture(GL_TEXTURE_2D, v.tex);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, n.tw, n.th, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
                   nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      if (!v.fbo) p_glGenFramebuffers(1, &v.fbo);
      p_glBindFramebuffer(GL_FRAMEBUFFER, v.fbo);
      p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, v.tex, 0);
      v.rb = n.rb;
      v.w = n.tw;
      v.h = n.th;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, n.fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, v.fbo);
    // The depth map reads only the displayed rectangle of the view: the rest of the surface is not copied.
    const int* r = n.rect;
    p_glBlitFramebuffer(r[0], r[1], r[2], r[3], r[0], r[1], r[2], r[3], GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    gl_fill_note_rect(kFillPost, n.tw, n.th, r[0], r[1], r[2] - r[0], r[3] - r[1]);
  }
  const GLuint tex[2] = {s_sdepth[0].tex, s_sdepth[1].tex};
  map_views(s_depth_fbo, s_depth_map_prog, s_dmap_uS, s_dmap_uUv, s_dmap_uSrc, s_dmap_uDst, tex, views, w, h);
  s_depth_ok = true;
  return true;
}

// Runs one stage's passes; false when a pass failed to build (the stage is then off).
bool run_passes(int stage, int real_frame, int x, int y, int W, int H) {
  PostEffectStage& st = s_pfx[stage];
  PostEffectChain& c = st.chain;
  // Kept per stage, not per present: the next stage has to copy the window again to include what
  // this one drew.
  bool copied = false;
  for (int i = 0; i < c.pass_count; ++i) {
    const PostEffectPass& p = c.passes[i];
    PostEffectPassGl& g = st.gl[i];
    const bool last = i + 1 == c.pass_count;
    // Programs are built when a pass first runs. Only the last pass draws into the window, so a
    // failure here leaves the picture as it was before this stage.
    if (!g.prog && !build_pass(g, p)) {
      std::printf("tovrik: post effect '%s' pass '%s' did not compile; effect off\n", c.name, p.name);
      std::fflush(stdout);
      if (stage == 1) std::snprintf(s_pfx_user_status, sizeof s_pfx_user_status, "pass '%s' did not compile", p.name);
      st.failed = 1;
      return false;
    }
    // At least one pixel: a scale of 0.01 on a width of 64 gives 0.64, which would be cut to 0.
    const int pw = last ? W : std::max(1, static_cast<int>(p.scale * static_cast<float>(W)));
    const int ph = last ? H : std::max(1, static_cast<int>(p.scale * static_cast<float>(H)));
    // A generated frame may keep the pass's older output, but only if there is one of the right
    // size. The last pass is never skipped, because the parser sets its `generated` to 0.
    if (!real_frame && p.generated == 1 && g.out_fbo && g.out_w == pw && g.out_h == ph) {
      ++s_pfx_reused;
      continue;
    }
    if (!last && (g.out_w != pw || g.out_h != ph || !g.out_fbo)) {
      surface(&g.out_tex, &g.out_fbo, pw, ph, static_cast<int>(p.format), static_cast<int>(p.filter));
      g.out_w = pw;
      g.out_h = ph;
    }
    // Inputs are prepared in a loop of their own, ahead of the output framebuffer, because the
    // copies and blits change the framebuffer and texture bindings.
    for (int k = 0; k < p.input_count; ++k) {
      const int32_t src = p.inputs[k].source;
      if (src == PFX_SRC_SOURCE && !copied) {
        if (s_post_copy_w != W || s_post_copy_h != H) {
          tex_define(&s_post_copy_tex, W, H, 0, 0);
          s_post_copy_w = W;
          s_post_copy_h = H;
        }
        // Framebuffer 0 is the window, which a shader cannot sample while drawing into it, hence
        // the copy.
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, s_post_copy_tex);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, W, H);
        gl_fill_note(kFillPost, W, H, (uint64_t)W * (uint64_t)H);
        copied = true;
      } else if (src == PFX_SRC_SOURCE_DOWN) {
        if (g.down_w != pw || g.down_h != ph || !g.down_fbo) {
          surface(&g.down_tex, &g.down_fbo, pw, ph, 0, 0);
          g.down_w = pw;
          g.down_h = ph;
        }
        // Scales the picture down to this pass's own size; at scale 0.25 a 1280 x 960 rectangle
        // becomes 320 x 240.
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.down_fbo);
        p_glBlitFramebuffer(x, y, x + W, y + H, 0, 0, pw, ph, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        gl_fill_note(kFillPost, pw, ph, (uint64_t)pw * (uint64_t)ph);
      }
    }
    if (g.wants_history && (g.hist_w != pw || g.hist_h != ph || !g.hist_fbo)) {
      surface(&g.hist_tex, &g.hist_fbo, pw, ph, static_cast<int>(p.format), static_cast<int>(p.filter));
      g.hist_w = pw;
      g.hist_h = ph;
      // The clear colour is saved here because postfx_present does not restore it. The clear makes
      // the first history read give zeros instead of undefined texels.
      GLfloat keep[4];
      glGetFloatv(GL_COLOR_CLEAR_VALUE, keep);
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT);
      glClearColor(keep[0], keep[1], keep[2], keep[3]);
      gl_fill_note(kFillPost, pw, ph, (uint64_t)pw * (uint64_t)ph);
    }
    // Surfaces start at (0, 0), but the last pass sits inside the window. u_org carries the same
    // offset so that a shader can take it off gl_FragCoord.
    const int ox = last ? x : 0, oy = last ? y : 0;
    p_glBindFramebuffer(GL_FRAMEBUFFER, last ? 0 : g.out_fbo);
    glViewport(ox, oy, pw, ph);
    p_glUseProgram(g.prog);
    for (int k = 0; k < p.input_count; ++k) {
      const int32_t src = p.inputs[k].source;
      GLuint t = 0;
      if (src == PFX_SRC_SOURCE) t = s_post_copy_tex;
      else if (src == PFX_SRC_MASK) t = s_mask_tex;
      else if (src == PFX_SRC_DEPTH) t = s_depth_tex;
      else if (src == PFX_SRC_SOURCE_DOWN) t = g.down_tex;
      else if (src == PFX_SRC_HISTORY) t = g.hist_tex;
      else if (src >= 0) t = st.gl[src].out_tex;
      p_glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(k));
      glBindTexture(GL_TEXTURE_2D, t);
      if (g.loc[L_SAMP0 + k] >= 0) p_glUniform1i(g.loc[L_SAMP0 + k], k);
    }
    p_glActiveTexture(GL_TEXTURE0);
    if (g.loc[L_RCP] >= 0) p_glUniform2f(g.loc[L_RCP], 1.0f / static_cast<float>(pw), 1.0f / static_cast<float>(ph));
    if (g.loc[L_SIZE] >= 0) p_glUniform2f(g.loc[L_SIZE], static_cast<float>(pw), static_cast<float>(ph));
    if (g.loc[L_ORG] >= 0) p_glUniform2i(g.loc[L_ORG], ox, oy);
    if (g.loc[L_PROJ] >= 0) {
      // Defaults for when no projection can be read. They give 240 / 256 = 0.9375 and a centre of
      // (0.5, 0.5), the same numbers as the fallbacks in the call below; offsets are in 16.16
      // fixed point.
      GtePostfxProjection pr{256, 160 * 65536, 120 * 65536};
      GtePostfxProjection got{};
      if (gte_postfx_projection_read(&got)) pr = got;
      const double a = static_cast<double>(W) / H, ofx = pr.ofx / 65536.0, ofy = pr.ofy / 65536.0;
      p_glUniform4f(g.loc[L_PROJ], pr.h > 0 ? static_cast<float>(240.0 / pr.h) : 0.9375f,
                    static_cast<float>((ofx - 160) / (240 * a) + 0.5), ofy > 0 ? static_cast<float>(1 - ofy / 240) : 0.5f,
                    static_cast<float>(a));
    }
    // Seconds since the stage first ran.
    if (g.loc[L_TIME] >= 0)
      p_glUniform1f(g.loc[L_TIME], static_cast<float>(static_cast<double>(plat_perf_counter() - st.start_ticks) /
                                                      static_cast<double>(plat_perf_frequency())));
    for (int u = 0; u < p.uniform_count; ++u) {
      const GLint loc = g.loc[L_UNI0 + u];
      if (loc < 0) continue;
      // pfx_live_uniform is handed a copy, so the chain's own values stay as they are.
      float v[4];
      std::memcpy(v, p.uniforms[u].value, sizeof v);
      pfx_live_uniform(p.uniforms[u].name, v);
      switch (p.uniforms[u].count) {
        case 1: p_glUniform1f(loc, v[0]); break;
        case 2: p_glUniform2f(loc, v[0], v[1]); break;
        case 3: p_glUniform3f(loc, v[0], v[1], v[2]); break;
        case 4: p_glUniform4f(loc, v[0], v[1], v[2], v[3]); break;
        default: break;
      }
    }
    if (p.blend == 1) {
      glEnable(GL_BLEND);
      // Screen blending: source + picture * (1 - source), so 0.5 over 0.5 gives 0.75 and the
      // result does not pass 1. The alpha factors keep the window's alpha.
      p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
      p_glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE);
    }
    if (g.loc[L_UV] >= 0) p_glUniform4f(g.loc[L_UV], 0, 1, 1, 0);
    p_glBindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    if (last)
      present_fill_window(kFillPost, ox, oy, pw, ph);
    else
      gl_fill_note(kFillPost, pw, ph, (uint64_t)pw * (uint64_t)ph);
    // Turned off at once, or the next pass or stage would blend too.
    if (p.blend == 1) glDisable(GL_BLEND);
    // Taken after the draw, so the shader has read the previous frame's output. Generated frames
    // are left out and do not move the history on.
    if (real_frame && g.wants_history) {
      p_glBindFramebuffer(GL_READ_FRAMEBUFFER, last ? 0 : g.out_fbo);
      p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.hist_fbo);
      p_glBlitFramebuffer(ox, oy, ox + pw, oy + ph, 0, 0, pw, ph, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      gl_fill_note(kFillPost, pw, ph, (uint64_t)pw * (uint64_t)ph);
    }
  }
  return true;
}

}  // namespace

namespace {
// Bloom glows only where 3D primitives were drawn: the renderer marks a primitive so only when it has precise
// positions and depths, which geometry correction supplies. Without it the mask stays empty and the picture as it
// was, which the player is told once.
void bloom_note_mask() {
  static bool s_told = false;
  // The flag is set only when the message is printed, so switching geometry correction off later
  // still brings it once.
  if (s_told || gte_geometry_correction_enabled()) return;
  s_told = true;
  std::printf("tovrik: bloom has no mask of 3D primitives without precise geometry (geometry correction is off); "
              "the picture stays unbloomed\n");
  std::fflush(stdout);
}

// The depth-stencil renderbuffer of one of the renderer's surfaces (the VRAM surface, a window tile, a wide
// surface), or 0.
GLuint surface_rb(GLuint fbo) {
  if (fbo == s_hr_fbo) return s_hr_rb;
  for (const GlWindowTile& t : s_hiw_t)
    if (t.fbo && fbo == t.fbo) return t.rb;
  for (int i = 0; i < kGlWideSlots; ++i)
    if (fbo == s_wide_fbo[i]) return s_wide_rb[i];
  // note_view takes 0 as a surface without a usable stencil or depth and refuses the view.
  return 0;
}

bool note_view(NotedView& v, GLuint fbo, GLuint tex, float sw, float sh, int x, int y, int w, int h) {
  // Writing !(sw > 0 && sh > 0) also refuses NaN, and keeps the divisions below valid. Nothing is
  // noted while neither the mask nor the depth is wanted.
  if (!(sw > 0 && sh > 0) || !tex || !fbo || !(s_bcls_on || s_pfx_depth_on)) return false;
  const GLuint rb = surface_rb(fbo);
  if (!rb) return false;
  GLint tw = 0, th = 0;
  glBindTexture(GL_TEXTURE_2D, tex);
  // The texture may be larger than the units of sw and sh, so its real size is asked from GL. With
  // tw = 4096 and sw = 1024, x = 256 becomes texel 1024.
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
  glBindTexture(GL_TEXTURE_2D, 0);
  v.fbo = fbo;
  v.rb = rb;
  v.tw = tw;
  v.th = th;
  v.rect[0] = static_cast<int>(std::lround(x * tw / sw));
  v.rect[1] = static_cast<int>(std::lround(y * th / sh));
  // The right edge is rounded from x + w, not added up from a rounded width, so neighbouring
  // rectangles share the same edge.
  v.rect[2] = static_cast<int>(std::lround(tw / sw * static_cast<float>(x + w)));
  v.rect[3] = static_cast<int>(std::lround(static_cast<float>(y + h) * th / sh));
  return true;
}
}  // namespace

extern "C" void postfx_note_source(uint32_t fbo, uint32_t tex, float sw, float sh, int x, int y, int w, int h) {
  // The centre note is dropped as well, so postfx_note_center has to be called after this
  // function.
  s_mask_src_valid = s_mask_ctr_valid = false;
  s_mask_src_valid = note_view(s_noted[0], fbo, tex, sw, sh, x, y, w, h);
}

extern "C" void postfx_note_center(uint32_t fbo, uint32_t tex, float sw, float sh, int x, int y, int w, int h,
                                   int offset, int total) {
  s_mask_ctr_valid = false;
  if (total <= 0 || !note_view(s_noted[1], fbo, tex, sw, sh, x, y, w, h)) return;
  // For offset 160, w 320 and total 640 the span is 0.25 to 0.75. Fractions let centre_span fit it
  // to any output width.
  s_mask_ctr_x0 = static_cast<float>(offset) / static_cast<float>(total);
  s_mask_ctr_x1 = static_cast<float>(w + offset) / static_cast<float>(total);
  s_mask_ctr_valid = true;
}

extern "C" int postfx_any_on(void) {
  // The same conditions as the `on` table in postfx_present, but without its real_frame test, so 1
  // does not promise that a stage runs on a generated frame.
  return s_bloom > 0.0f || s_pfx_user_path[0] != '\0' || s_post_aa == 1 || s_post_aa == 2 ? 1 : 0;
}

extern "C" void postfx_present(int use_noted_source, int real_frame, int x, int y, int w, int h) {
  int ww = 0, wh = 0;
  present_window_size(&ww, &wh);
  // Moving the left edge to 0 has to shorten the width too: x = -10 and w = 100 become 0 and 90.
  if (x < 0) { w += x; x = 0; }
  if (y < 0) { h += y; y = 0; }
  if (x + w > ww) w = ww - x;
  if (y + h > wh) h = wh - y;
  if (!s_ctx || w < 8 || h < 8) {
    // Clearing the source note is enough, since the centre note is read only together with it.
    s_mask_src_valid = false;
    return;
  }
  const GLboolean blend = glIsEnabled(GL_BLEND), depth = glIsEnabled(GL_DEPTH_TEST),
                  scissor = glIsEnabled(GL_SCISSOR_TEST), stencil = glIsEnabled(GL_STENCIL_TEST);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  glDisable(GL_BLEND);
  // With the test off nothing is written to depth either, which protects the renderer's depth
  // buffer while surf_mask has it attached.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  // The order is the order of drawing: bloom, the user's chain, then the two antialiasing modes,
  // which are left out on generated frames.
  const bool on[kPfxStages] = {s_bloom > 0.0f, s_pfx_user_path[0] != '\0', s_post_aa == 1 && real_frame,
                               s_post_aa == 2 && real_frame};
  // Kept across the stages, so a map is built once for those that need it and a failed attempt is
  // not repeated within this present.
  int mask_state = 0;  // 0 not tried in this present, 1 built or kept, 2 unavailable
  int depth_state = 0;
  for (int s = 0; s < kPfxStages; ++s) {
    if (!on[s] || !pfx_stage_load(s)) continue;
    PostEffectStage& st = s_pfx[s];
    if (st.chain.needs_mask) {
      if (mask_state == 0) mask_state = build_mask(use_noted_source, w, h) ? 1 : 2;
      if (mask_state != 1) continue;
    }
    if (st.chain.needs_depth) {
      if (depth_state == 0) depth_state = build_depth(use_noted_source, w, h) ? 1 : 2;
      if (depth_state != 1) continue;
    }
    if (s == 0) {
      bloom_note_mask();
      const float strength[1] = {s_bloom}, thr[1] = {s_bloom_thr};
      // Set before each run so that a changed setting takes effect without parsing or building
      // again.
      pfx_chain_set_uniform(&st.chain, "u_strength", 1, strength);
      pfx_chain_set_uniform(&st.chain, "u_thr", 1, thr);
    }
    // 0 stands for "not started yet".
    if (!st.start_ticks) st.start_ticks = plat_perf_counter();
    const bool ran = run_passes(s, real_frame, x, y, w, h);
    // Covers the four units that a pass's inputs can occupy. Unit 0 comes last so that it is the
    // active one afterwards.
    for (GLenum u : {GL_TEXTURE3, GL_TEXTURE2, GL_TEXTURE1, GL_TEXTURE0}) {
      p_glActiveTexture(u);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    if (ran && s == 0) ++s_bloom_passes;
    if (ran && (s == 2 || s == 3)) ++s_paa_passes;
  }
  // A note describes one picture only; the next present must bring its own or fall back on the
  // kept maps.
  s_mask_src_valid = s_mask_ctr_valid = false;
  // The four tests were switched off above, so only those that had been on need switching back.
  if (blend) glEnable(GL_BLEND);
  if (depth) glEnable(GL_DEPTH_TEST);
  if (scissor) glEnable(GL_SCISSOR_TEST);
  if (stencil) glEnable(GL_STENCIL_TEST);
  glViewport(vp[0], vp[1], vp[2], vp[3]);
  // The earlier framebuffer, program and vertex array are not restored but left at 0, so the
  // caller must bind its own again.
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  p_glActiveTexture(GL_TEXTURE0);
}
