// The copies an XR runtime's frame end asks for: an eye image of the current stereo pair with the plugins' surface
// pictures drawn over it where the eye sees them, or the desktop picture, put into a swapchain texture directly or
// through the colour draw (a full-screen triangle with a gamma and, for a linear swapchain, the sRGB-to-linear
// curve). Only a runtime bound in the platform layer calls them. Thread holding the context.
#include <cmath>
#include <cstring>

#include "gl/gl_shaders.h"
#include "gl/gl_state.h"
#include "present/present_paths.h"
#include "present/render_pass_gl.h"
#include "present/stereo.h"
#include "present/xr.h"

namespace {

// Two copy entry points check their arguments, hold a SwapTarget for the length of the copy, and
// then either blit or call openxr_color_draw, which draws into whatever framebuffer is bound for
// drawing. The eye copy first runs draw_surfaces, which projects each picture's corners on the CPU
// and blends the result into the eye image itself, so the copy that follows carries it along.
// SwapTarget and OverlayState put the caller's GL state back in their destructors, so early
// returns restore it too. Programs, textures and buffers are built on first use and kept in the
// statics here for later calls. The entry points return 1 when the picture was copied and 0 when
// it was not.
GLuint s_xr_color_prog = 0;
GLint s_uTex = -1, s_uGamma = -1, s_uLinear = -1, s_uUv = -1;
GLuint s_xr_native_fbo = 0, s_xr_native_tex = 0;  // the desktop picture copied for a linear swapchain

// A swapchain texture bound as the draw target of a temporary framebuffer, scissor and sRGB writes off for the
// copy; everything it changed comes back when it goes.
struct SwapTarget {
  GLuint fbo = 0;
  GLint read = 0, draw = 0;
  GLboolean scissor = 0, srgb = 0;
  bool complete = false, srgb_format = false;
  // Saves the read binding as well although only the draw binding changes here: the copies bind
  // their own read framebuffer while this object lives and rely on the destructor to put the old
  // one back.
  SwapTarget(GLuint tex) {
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    scissor = glIsEnabled(GL_SCISSOR_TEST);
    srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    GLint format = 0, bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, tex);
    // The format of level 0 decides how the copy is done. Only GL_SRGB8_ALPHA8 counts as sRGB; a
    // texture of any other format is treated as linear and gets the curve in the shader.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    srgb_format = format == GL_SRGB8_ALPHA8;
    p_glGenFramebuffers(1, &fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    complete = p_glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // A scissor left on would cut both blits and draws to the caller's rectangle. With sRGB writes
    // off, the already encoded colours go into an sRGB texture as they are instead of being
    // encoded a second time.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
  }
  ~SwapTarget() {
    glFlush();
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
    if (scissor) glEnable(GL_SCISSOR_TEST);
    if (srgb) glEnable(GL_FRAMEBUFFER_SRGB);
    p_glDeleteFramebuffers(1, &fbo);
  }
};

// Gamma comes first, then the sRGB decoding, because the curve expects the final encoded value.
// With u_gamma 2, 0.25 becomes 0.5; with u_linear set, 0.5 then becomes ((0.5 + 0.055) /
// 1.055)^2.4, about 0.214. Values up to 0.04045 take the straight part, rgb / 12.92. The max()
// keeps negative input out of pow(), whose result is undefined there.
const char kColorFs[] = R"(#version 330
uniform sampler2D u_tex;
uniform float u_gamma;
uniform int u_linear;
in vec2 v_uv;
out vec4 frag;
void main() {
  vec4 c = texture(u_tex, v_uv);
  vec3 rgb = max(c.rgb, vec3(0.0));
  if (u_gamma != 1.0) rgb = pow(rgb, vec3(1.0 / u_gamma));
  if (u_linear != 0) {
    vec3 lo = rgb / 12.92;
    vec3 hi = pow((rgb + 0.055) / 1.055, vec3(2.4));
    rgb = mix(hi, lo, vec3(lessThanEqual(rgb, vec3(0.04045))));
  }
  frag = vec4(rgb, c.a);
}
)";

GLuint s_xr_surface_program = 0, s_xr_surface_vao = 0, s_xr_surface_vbo = 0, s_xr_surface_tex[2] = {0, 0};
GLint s_uSurfaceTex = -1;

// Clip y is negated because the eye images hold their top row first. That also reverses the
// winding of the triangles, so face culling has to be off while they are drawn.
const char kSurfaceVs[] = R"(#version 330
layout(location = 0) in vec4 a_pos;
layout(location = 1) in vec2 a_uv;
out vec2 v_uv;
void main() {
  gl_Position = vec4(a_pos.x, -a_pos.y, a_pos.z, a_pos.w);
  v_uv = a_uv;
}
)";
const char kSurfaceFs[] = R"(#version 330
uniform sampler2D u_tex;
in vec2 v_uv;
out vec4 frag;
void main() { frag = texture(u_tex, v_uv); }
)";

// Changes the vertex array and array buffer bindings on the call that creates them, so the caller
// must have saved its state before. A failed program build leaves the handle at 0, and the next
// call tries again.
bool surface_gl_ready() {
  if (!s_xr_surface_program) {
    s_xr_surface_program = build_program_ex(kSurfaceVs, kSurfaceFs, 0);
    if (!s_xr_surface_program) return false;
    s_uSurfaceTex = p_glGetUniformLocation(s_xr_surface_program, "u_tex");
  }
  if (!s_xr_surface_vao) {
    p_glGenVertexArrays(1, &s_xr_surface_vao);
    p_glGenBuffers(1, &s_xr_surface_vbo);
    p_glBindVertexArray(s_xr_surface_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_xr_surface_vbo);
    // Room for six vertices of 24 bytes: four floats of clip position, then two of texture
    // coordinate starting at byte 16. This must match the layout surface_vertices writes.
    p_glBufferData(GL_ARRAY_BUFFER, 144, nullptr, GL_STREAM_DRAW);
    p_glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 24, nullptr);
    p_glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(16));
    p_glEnableVertexAttribArray(0);
    p_glEnableVertexAttribArray(1);
  }
  for (GLuint& t : s_xr_surface_tex)
    if (!t) glGenTextures(1, &t);
  return true;
}

struct Vec3 {
  double x, y, z;
};
// The matrix is stored row by row; for a rotation, mul_t below applies the inverse, since the
// transpose of a rotation undoes it.
Vec3 mul(const double m[9], const Vec3& v) {
  return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
          m[6] * v.x + m[7] * v.y + m[8] * v.z};
}
Vec3 mul_t(const double m[9], const Vec3& v) {
  return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
          m[2] * v.x + m[5] * v.y + m[8] * v.z};
}

// The rotation that turns the picture's front (+z) towards `d` (not zero), upright where it can: the right axis
// lies in the horizontal plane, from the yaw of d's horizontal part, and the picture tilts with d's pitch; looking
// straight up or down the right axis is +x.
void facing_rotation(const Vec3& d, double out[9]) {
  const double n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  const Vec3 f{d.x / n, d.y / n, d.z / n};
  const double h = std::sqrt(f.x * f.x + f.z * f.z);
  // Dividing by h is meaningful only while d has a horizontal part; below the threshold the fixed
  // axis avoids a division by almost zero.
  const Vec3 r = h > 0.0001 ? Vec3{f.z / h, 0, -f.x / h} : Vec3{1, 0, 0};
  const Vec3 u{f.y * r.z - f.z * r.y, f.z * r.x - f.x * r.z, f.x * r.y - f.y * r.x};
  // The axes right, up and front become the columns, so mul() takes local x, y, z to them. For d =
  // (0, 0, 2), f is (0, 0, 1), r is (1, 0, 0) and u is (0, 1, 0), which gives the identity.
  const double m[9] = {r.x, u.x, f.x, r.y, u.y, f.y, r.z, u.z, f.z};
  std::memcpy(out, m, sizeof m);
}

// The six vertices (clip position, texture coordinate) of one picture as `eye` sees it; false when the eye does
// not see all of it in front of it.
bool surface_vertices(const PsxOpenXRSurface& s, const PlatXrView& eye, const Vec3& head, float out[36]) {
  double rot[9], eye_m[9];
  if (!matrix(eye.orientation, eye_m)) return false;
  const Vec3 at{s.position[0], s.position[1], s.position[2]};
  if (s.facing == 1) {
    const Vec3 d{head.x - at.x, head.y - at.y, head.z - at.z};
    // A picture closer than 0.02 to the head has no usable direction; refusing it also keeps the
    // zero vector away from facing_rotation, which divides by its length.
    if (d.x * d.x + d.y * d.y + d.z * d.z < 0.0004) return false;
    facing_rotation(d, rot);
  } else {
    const double q[4] = {s.orientation[0], s.orientation[1], s.orientation[2], s.orientation[3]};
    if (!matrix(q, rot)) return false;
  }
  const double tl = std::tan(eye.fov[0]), tr = std::tan(eye.fov[1]), tu = std::tan(eye.fov[2]),
               td = std::tan(eye.fov[3]);
  // Written as negated comparisons so that a NaN tangent is refused along with an empty or
  // reversed field of view; the divisions below need both differences to be positive.
  if (!(tr > tl) || !(tu > td)) return false;
  static const float kCorners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 6; i++) {
    const float u = kCorners[i][0], v = kCorners[i][1];
    // Corners are laid out around the picture's centre: with extent 2 by 1, u = 0, v = 0 gives
    // (-1, -0.5). Texture row v = 0, the first row uploaded, therefore sits at the local -y edge.
    const Vec3 local{(u - 0.5) * s.extent[0], (v - 0.5) * s.extent[1], 0};
    const Vec3 w = mul(rot, local);
    // From world to eye space: subtract the eye's position, then apply the inverse of its
    // rotation.
    const Vec3 e = mul_t(eye_m, {w.x + at.x - eye.position[0], w.y + at.y - eye.position[1],
                                 w.z + at.z - eye.position[2]});
    // The eye looks along -z, so a corner in view has a negative e.z. One corner too near or
    // behind drops the whole picture, which keeps the w written below above 0.02.
    if (!std::isfinite(e.z) || e.z >= -0.02) return false;
    float* o = out + 6 * i;
    // An off-centre perspective projection left undivided, with w = -e.z, so that the GPU
    // interpolates the texture in perspective. With tl = -1, tr = 1 and e = (1, 0, -2), x is 1 and
    // w is 2, which lands at 0.5, halfway to the right edge. An e.x of tr * w lands exactly on 1.
    o[0] = float((2 * e.x + e.z * (tl + tr)) / (tr - tl));
    o[1] = float((2 * e.y + e.z * (tu + td)) / (tu - td));
    o[2] = 0;
    o[3] = float(-e.z);
    o[4] = u;
    o[5] = v;
  }
  return true;
}

// Everything the overlay changes, taken before and put back after.
struct OverlayState {
  // `tex` is the binding of the unit active at construction; draw_surfaces stays on that unit, so
  // the destructor can rebind it without switching units.
  GLint prog = 0, vao = 0, array = 0, unit = 0, tex = 0, fbo = 0, read_fbo = 0, vp[4] = {0, 0, 0, 0};
  GLboolean mask[4] = {1, 1, 1, 1};
  GLint src_rgb = 0, dst_rgb = 0, src_a = 0, dst_a = 0, eq_rgb = 0, eq_a = 0;
  GLint align = 4, unpack_buf = 0, row_len = 0, skip_rows = 0, skip_px = 0;
  static constexpr GLenum kEnables[6] = {GL_BLEND,        GL_DEPTH_TEST,   GL_STENCIL_TEST,
                                         GL_CULL_FACE,    GL_SCISSOR_TEST, GL_FRAMEBUFFER_SRGB};
  GLboolean on[6] = {0, 0, 0, 0, 0, 0};
  OverlayState() {
    glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
    glGetIntegerv(GL_VIEWPORT, vp);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    glGetIntegerv(GL_BLEND_SRC_RGB, &src_rgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst_rgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &src_a);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &dst_a);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &eq_rgb);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &eq_a);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_buf);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_len);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &skip_rows);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &skip_px);
    // Saving also switches all six off, so the overlay starts from a known state and enables only
    // blending again.
    for (int i = 0; i < 6; i++) {
      on[i] = glIsEnabled(kEnables[i]);
      glDisable(kEnables[i]);
    }
  }
  ~OverlayState() {
    for (int i = 0; i < 6; i++)
      if (on[i]) glEnable(kEnables[i]);
      else glDisable(kEnables[i]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, align);
    p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpack_buf));
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_len);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, skip_rows);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, skip_px);
    p_glBlendFuncSeparate(GLenum(src_rgb), GLenum(dst_rgb), GLenum(src_a), GLenum(dst_a));
    p_glBlendEquationSeparate(GLenum(eq_rgb), GLenum(eq_a));
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    glViewport(vp[0], vp[1], vp[2], vp[3]);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(fbo));
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_fbo));
    glBindTexture(GL_TEXTURE_2D, GLuint(tex));
    p_glBindBuffer(GL_ARRAY_BUFFER, GLuint(array));
    p_glBindVertexArray(GLuint(vao));
    p_glUseProgram(GLuint(prog));
  }
};

// Draws the stored surface pictures over eye `eye` of pair `p`, each where the eye of the open XR frame sees it.
void draw_surfaces(const StereoPairStage* p, int eye) {
  PsxOpenXRSurface pics[2];
  int n = 0;
  // Filled slots are packed to the front: if slot 0 has nothing, slot 1 lands in pics[0]. The
  // index therefore no longer tells the slot, and the texture is chosen by pics[i].slot further
  // down.
  for (uint32_t slot = 0; slot < 2; slot++) n += psx_openxr_surface_get(slot, &pics[n]);
  PlatXrView views[2];
  // Both views are needed even though one eye is drawn, because the head position is the midpoint
  // between them. Using one shared point turns a facing picture the same way for both eyes.
  if (!n || !xr_frame_view(0, &views[0]) || !xr_frame_view(1, &views[1])) return;
  const Vec3 head{(views[0].position[0] + views[1].position[0]) * 0.5,
                  (views[0].position[1] + views[1].position[1]) * 0.5,
                  (views[0].position[2] + views[1].position[2]) * 0.5};
  // Must come before surface_gl_ready, which may rebind the vertex array and buffer; if that
  // fails, the return still restores everything.
  OverlayState saved;
  if (!surface_gl_ready()) return;
  p_glBindFramebuffer(GL_FRAMEBUFFER, p->eye_fbo[eye]);
  glViewport(0, 0, p->eye_w[eye], p->eye_h[eye]);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_BLEND);
  // Colour blends by the picture's alpha, while alpha itself uses a factor of one, so an opaque
  // eye image stays opaque: 0.5 over 1 gives 0.5 + 1 * 0.5 = 1.
  p_glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  // With an unpack buffer bound, GL would take the pixel pointer below as an offset into that
  // buffer. The other unpack settings are reset because the rows are read as tightly packed from
  // the first pixel.
  p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  p_glUseProgram(s_xr_surface_program);
  p_glUniform1i(s_uSurfaceTex, saved.unit - GL_TEXTURE0);  // the pictures bind on the caller's active unit
  p_glBindVertexArray(s_xr_surface_vao);
  p_glBindBuffer(GL_ARRAY_BUFFER, s_xr_surface_vbo);
  for (int i = 0; i < n; i++) {
    float verts[36];
    if (!surface_vertices(pics[i], views[eye], head, verts)) continue;
    glBindTexture(GL_TEXTURE_2D, s_xr_surface_tex[pics[i].slot]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(pics[i].width), GLsizei(pics[i].height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, pics[i].pixels);
    // Only level 0 is uploaded, and a new texture's default minifying filter expects mipmaps;
    // without this the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    p_glBufferData(GL_ARRAY_BUFFER, sizeof verts, verts, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
  }
}

}  // namespace

// Draws into the bound draw framebuffer without touching scissor or sRGB writes, so the caller
// sets those up, here through SwapTarget. Returns 0 before changing any state for the draw when
// the program or the shared vertex array is missing.
extern "C" int openxr_color_draw(GLuint tex, int width, int height, int flip, float gamma, int linearise) {
  if (!s_xr_color_prog) {
    s_xr_color_prog = build_program_ex(kGlFullscreenUvVs, kColorFs, 0);
    if (!s_xr_color_prog) return 0;
    s_uTex = p_glGetUniformLocation(s_xr_color_prog, "u_tex");
    s_uGamma = p_glGetUniformLocation(s_xr_color_prog, "u_gamma");
    s_uLinear = p_glGetUniformLocation(s_xr_color_prog, "u_linear");
    s_uUv = p_glGetUniformLocation(s_xr_color_prog, "u_uv_rect");
  }
  if (!s_present_vao) return 0;
  GLint prog = 0, vao = 0, vp[4], unit = 0, bound = 0, min_f = 0, mag_f = 0;
  GLboolean mask[4];
  glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
  glGetIntegerv(GL_VIEWPORT, vp);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  // The caller's active unit was read just above; the binding read next belongs to unit 0, the one
  // the sampler uses. The restore runs the other way round: unit 0's binding first, then the
  // active unit.
  p_glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, tex);
  // Filters belong to the texture object, so they are saved here and put back while `tex` is still
  // bound, leaving its owner's settings unchanged.
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_f);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glViewport(0, 0, width, height);
  p_glUseProgram(s_xr_color_prog);
  p_glUniform1i(s_uTex, 0);
  p_glUniform1f(s_uGamma, gamma);
  p_glUniform1i(s_uLinear, linearise ? 1 : 0);
  // With flip the rectangle is (0, 0, 1, 1); without it the two v ends swap to (0, 1, 1, 0). The
  // eye copy passes 1 and the desktop copy 0, because their sources store rows in opposite order.
  p_glUniform4f(s_uUv, 0.0f, flip ? 0.0f : 1.0f, 1.0f, flip ? 1.0f : 0.0f);
  p_glBindVertexArray(s_present_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_f);
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
  p_glActiveTexture(GLenum(unit));
  p_glBindVertexArray(GLuint(vao));
  p_glUseProgram(GLuint(prog));
  glViewport(vp[0], vp[1], vp[2], vp[3]);
  glColorMask(mask[0], mask[1], mask[2], mask[3]);
  return 1;
}

extern "C" int openxr_copy_eye(int eye, GLuint swapchain_tex, int width, int height) {
  const StereoPairStage* p = stereo_current_pair();
  if (!p || eye < 0 || eye > 1 || !p->eye_fbo[eye] || !swapchain_tex || width <= 0 || height <= 0) return 0;
  // Has to run before the copy, since it draws into the same eye image that is read below.
  draw_surfaces(p, eye);
  SwapTarget t(swapchain_tex);
  if (!t.complete) return 0;
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, p->eye_fbo[eye]);
  // Eye images keep VRAM's top row first; a swapchain wants GL's bottom row first, so both ways turn it over.
  if (t.srgb_format && s_present_gamma == 1.0f) {
    // With an sRGB target and gamma 1 no colour has to change, so a scaling blit is enough. The
    // destination runs from `height` down to 0, which turns the rows over.
    p_glBlitFramebuffer(0, 0, p->eye_w[eye], p->eye_h[eye], 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    return 1;
  }
  return openxr_color_draw(p->eye_tex[eye], width, height, 1, s_present_gamma, !t.srgb_format);
}

extern "C" int openxr_copy_native(int, GLuint swapchain_tex, int width, int height) {
  const int x = s_native_surface_rect[0], y = s_native_surface_rect[1], w = s_native_surface_rect[2],
            h = s_native_surface_rect[3];
  if (!swapchain_tex || width <= 0 || height <= 0 || w <= 0 || h <= 0 || x < 0 || y < 0) return 0;
  SwapTarget t(swapchain_tex);
  if (!t.complete) return 0;
  GLint read_buffer = 0;
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // The read buffer is a setting of the framebuffer bound for reading, so it can be queried only
  // after framebuffer 0 is bound.
  glGetIntegerv(GL_READ_BUFFER, &read_buffer);
  glReadBuffer(s_pt_on ? GL_COLOR_ATTACHMENT0 : GL_BACK);
  // Empties the error queue, so that the check at the end counts only errors raised by this copy.
  while (glGetError() != GL_NO_ERROR) {
  }
  int drawn = 1;
  if (t.srgb_format) {
    p_glBlitFramebuffer(x, y, x + w, y + h, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  } else if (pass_make_color_fbo(&s_xr_native_fbo, &s_xr_native_tex, w, h, GL_RGBA8, 0)) {
    // A linear target needs the shader, and the shader needs a texture to sample, so the rectangle
    // is first copied at its own size; scaling to the swapchain happens in the draw.
    glBindTexture(GL_TEXTURE_2D, s_xr_native_tex);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, w, h);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The colour draw writes to the bound draw framebuffer, so the swapchain's is bound again
    // after the helper framebuffer has been set up. Gamma 1 skips the gamma step and leaves just
    // the linear curve.
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
    drawn = openxr_color_draw(s_xr_native_tex, width, height, 0, 1.0f, 1);
  } else {
    drawn = 0;
  }
  bool clean = true;
  while (glGetError() != GL_NO_ERROR) clean = false;
  glReadBuffer(GLenum(read_buffer));
  // A blit or copy reports failure only through the GL error queue, so success needs both an empty
  // queue and a draw that took place.
  return clean && drawn;
}
