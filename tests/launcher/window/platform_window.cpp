// The launcher window on a real X server (ctest runs this under xvfb-run: a 1280 x 1024 screen and no window
// manager, so borders are 0 and a maximize request changes nothing): the fit before creation and the placement
// after it, each size and place read from the X server (the create event and the window's attributes); metrics
// under forced scales; SDL start failure, the version line, the GL context and the close that may leave SDL
// running; a resize by xdotool seen by one refresh; textures read back with glGetTexImage and drawn on screen;
// the icon property. Test thread only.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "launcher_platform.h"
#include "picture_fixture.h"
#include "platform/plat_process.h"
#include "support/test_tmp.h"

namespace {

using namespace picture_test;

void clear_launcher_env() {
  for (const char* v : {"VTQ_FORCE_USABLE_BOUNDS", "VTQ_FORCE_SCALE", "VTQ_SCRIPT", "VTQ_TEST_HIDDEN"}) unsetenv(v);
  setenv("SDL_VIDEODRIVER", "x11", 1);
}

void set_or_clear(const char* name, const char* value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

Window x_window_of(SDL_Window* w) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

bool xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return plat_run(argv, {}, nullptr, nullptr, 10000).exit_code == 0;
}

struct Geometry {
  int x = -1, y = -1, w = -1, h = -1;
  bool operator==(const Geometry& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
std::ostream& operator<<(std::ostream& os, const Geometry& g) {
  return os << g.w << " x " << g.h << " at (" << g.x << ", " << g.y << ")";
}

// The test's own connection to the X server, watching the top-level windows from the root: their creation (with
// the size they were made with) and the maximize requests sent to a window manager.
class XWatch {
 public:
  XWatch() : dpy_(XOpenDisplay(nullptr)) {
    if (!dpy_) return;
    XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
    XSync(dpy_, False);
  }
  ~XWatch() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  Display* dpy() const { return dpy_; }
  int screen_w() const { return DisplayWidth(dpy_, DefaultScreen(dpy_)); }
  int screen_h() const { return DisplayHeight(dpy_, DefaultScreen(dpy_)); }

  // Reads what arrived for `win`: the size it was created with, and whether a maximize was asked for.
  void drain(Window win) {
    XSync(dpy_, False);
    const Atom state = XInternAtom(dpy_, "_NET_WM_STATE", False);
    const Atom vert = XInternAtom(dpy_, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    while (XPending(dpy_)) {
      XEvent e;
      XNextEvent(dpy_, &e);
      if (e.type == CreateNotify && e.xcreatewindow.window == win) {
        created_w = e.xcreatewindow.width;
        created_h = e.xcreatewindow.height;
      } else if (e.type == ClientMessage && e.xclient.window == win && e.xclient.message_type == state) {
        for (int i = 1; i < 3; ++i) maximize_asked |= Atom(e.xclient.data.l[i]) == vert;
      }
    }
  }
  // The window's size and place as the X server holds them (relative to the root: there is no frame), after
  // waiting up to two seconds for them to read `want`.
  Geometry geometry(Window win, const Geometry& want) {
    Geometry g;
    for (int i = 0; i < 200; ++i) {
      XWindowAttributes a;
      XSync(dpy_, False);
      if (XGetWindowAttributes(dpy_, win, &a)) g = Geometry{a.x, a.y, a.width, a.height};
      if (g == want) break;
      SDL_PumpEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return g;
  }
  int created_w = -1, created_h = -1;
  bool maximize_asked = false;

 private:
  Display* dpy_;
};

TEST(LauncherWindow, FitsTheScreenBeforeAndAfterCreation) {
  clear_launcher_env();
  const struct {
    const char* name;
    const char* bounds;
    const char* scale;
    int created_w, created_h;
    Geometry placed;
    bool maximized;
    int logical_w, logical_h;
    float ui, unit;
  } table[] = {
      {"the whole screen", nullptr, nullptr, 1100, 880, {90, 72, 1100, 880}, false, 1100, 880, 1, 1},
      {"1280x720: fitted, then too tall for the room", "1280x720", nullptr, 820, 656, {90, 16, 1100, 688}, true,
       1100, 688, 1, 1},
      {"800x600: fitted below the floors", "800x600", nullptr, 670, 536, {16, 16, 768, 568}, true, 768, 568, 1, 1},
      {"64x64: no fit, the room is 32 x 32", "64x64", nullptr, 1100, 880, {16, 16, 32, 32}, true, 32, 32, 1, 1},
      {"scale 2 on 4096x4096: the window doubles", "4096x4096", "2", 1100, 880, {948, 1168, 2200, 1760}, false,
       1100, 880, 2, 2},
      {"scale 1 is ignored", nullptr, "1", 1100, 880, {90, 72, 1100, 880}, false, 1100, 880, 1, 1},
      {"scale 1.00000006 counts as 1", nullptr, "1.00000006", 1100, 880, {90, 72, 1100, 880}, false, 1100, 880, 1,
       1},
      {"scale 4.5 is ignored", nullptr, "4.5", 1100, 880, {90, 72, 1100, 880}, false, 1100, 880, 1, 1},
      {"scale 4.0000002 counts as 4: capped to the room", nullptr, "4.0000002", 1100, 880, {64, 64, 1152, 896}, true,
       288, 224, 4, 4},
  };
  XWatch x;
  ASSERT_NE(x.dpy(), nullptr) << "run under xvfb-run";
  ASSERT_EQ(x.screen_w(), 1280);
  ASSERT_EQ(x.screen_h(), 1024);
  for (const auto& c : table) {
    x.drain(0);  // what earlier rows left
    x.created_w = x.created_h = -1;
    x.maximize_asked = false;
    set_or_clear("VTQ_FORCE_USABLE_BOUNDS", c.bounds);
    set_or_clear("VTQ_FORCE_SCALE", c.scale);
    LauncherPlatform p;
    testing::internal::CaptureStderr();
    const bool opened = launcher_platform_open(&p, "tovrik launcher fit", 1100, 880);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened) << c.name;
    const Window win = x_window_of(p.window);
    ASSERT_NE(win, 0u) << c.name;
    EXPECT_EQ(x.geometry(win, c.placed), c.placed) << c.name;
    x.drain(win);
    EXPECT_EQ(x.created_w, c.created_w) << c.name << ": created width";
    EXPECT_EQ(x.created_h, c.created_h) << c.name << ": created height";
    EXPECT_EQ(x.maximize_asked, c.maximized) << c.name << ": maximize request";
    EXPECT_EQ(p.logical_width, c.logical_w) << c.name;
    EXPECT_EQ(p.logical_height, c.logical_h) << c.name;
    EXPECT_EQ(p.pixel_width, c.placed.w) << c.name << ": no system scaling here";
    EXPECT_EQ(p.ui_scale, c.ui) << c.name;
    EXPECT_EQ(p.unit_scale, c.unit) << c.name;
    launcher_platform_close(&p);
    EXPECT_EQ(p.window, nullptr);
    EXPECT_EQ(p.gl_context, nullptr);
  }
  clear_launcher_env();
}

TEST(LauncherWindow, StartFailureVersionContextAndClose) {
  clear_launcher_env();
  LauncherPlatform p;
  setenv("SDL_VIDEODRIVER", "tovrik-no-such-driver", 1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(launcher_platform_open(&p, "x", 1100, 880));
  const std::string failed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(failed.rfind("[launcher] SDL_Init failed: ", 0), 0u) << failed;
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  EXPECT_FALSE(launcher_platform_open(nullptr, "x", 1100, 880));
  clear_launcher_env();

  launcher_platform_set_quit_sdl(0);
  // Xvfb's GLX has no swap control, so the interval asked for reads 0 there; Mesa's EGL on the same X server keeps it.
  setenv("SDL_VIDEO_X11_FORCE_EGL", "1", 1);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(launcher_platform_open(&p, nullptr, 0, 0)) << "no wish: no fit, no placement";
  const std::string log = testing::internal::GetCapturedStderr();
  SDL_version v;
  SDL_GetVersion(&v);
  EXPECT_EQ(v.major * 100 + v.minor, 226) << "the runtime SDL2 stands for SDL3";
  const std::string line = "[launcher] SDL runtime " + std::to_string(v.major) + "." + std::to_string(v.minor) +
                           "." + std::to_string(v.patch) + " (" + SDL_GetRevision() + ")\n";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(std::string(SDL_GetWindowTitle(p.window)), "Launcher");
  EXPECT_NE(SDL_GetWindowFlags(p.window) & SDL_WINDOW_RESIZABLE, 0u);
  EXPECT_NE(SDL_GetWindowFlags(p.window) & SDL_WINDOW_ALLOW_HIGHDPI, 0u);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), p.gl_context);
  GLint major = 0, minor = 0, profile = 0;
  glGetIntegerv(0x821B /* GL_MAJOR_VERSION */, &major);
  glGetIntegerv(0x821C /* GL_MINOR_VERSION */, &minor);
  glGetIntegerv(0x9126 /* GL_CONTEXT_PROFILE_MASK */, &profile);
  EXPECT_GE(major * 10 + minor, 33);
  EXPECT_EQ(profile & 1 /* core */, 1);
  EXPECT_EQ(SDL_GL_GetSwapInterval(), 1);
  launcher_platform_close(&p);
  unsetenv("SDL_VIDEO_X11_FORCE_EGL");
  EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the game keeps SDL";
  EXPECT_NE(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);

  launcher_platform_set_quit_sdl(1);
  ASSERT_TRUE(launcher_platform_open(&p, "again", 640, 480));
  launcher_platform_close(&p);
  EXPECT_EQ(SDL_WasInit(0), 0u) << "the launcher quits SDL when asked to";
  launcher_platform_close(nullptr);
}

TEST(LauncherWindow, AResizeIsSeenByOneRefresh) {
  clear_launcher_env();
  XWatch x;
  ASSERT_NE(x.dpy(), nullptr) << "run under xvfb-run";
  LauncherPlatform p;
  ASSERT_TRUE(launcher_platform_open(&p, "tovrik launcher resize", 1100, 880));
  const Window win = x_window_of(p.window);
  ASSERT_TRUE(xdotool({"windowsize", std::to_string(win), "900", "700"}));
  EXPECT_EQ(x.geometry(win, {90, 72, 900, 700}), (Geometry{90, 72, 900, 700}));
  // The views' frame loop takes SDL's events before it refreshes.
  int w = 0, h = 0;
  for (int i = 0; i < 200 && (w != 900 || h != 700); ++i) {
    SDL_PumpEvents();
    SDL_GetWindowSize(p.window, &w, &h);
    if (w != 900 || h != 700) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(p.logical_width, 1100) << "nothing changes before the refresh";
  launcher_platform_refresh_metrics(&p);
  EXPECT_EQ(p.logical_width, 900);
  EXPECT_EQ(p.logical_height, 700);
  EXPECT_EQ(p.pixel_width, 900);
  EXPECT_EQ(p.pixel_height, 700);
  launcher_platform_close(&p);
}

// ---- Textures -------------------------------------------------------------------------------------------------

// The RGBA bytes of a texture, read back from GL.
std::vector<uint8_t> texels(const LauncherTexture& t) {
  std::vector<uint8_t> px(size_t(t.width) * t.height * 4);
  glBindTexture(GL_TEXTURE_2D, t.id);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return px;
}

std::vector<uint8_t> row_of(std::initializer_list<uint32_t> rgb) {
  std::vector<uint8_t> px(rgb.size() * 4);
  size_t i = 0;
  for (uint32_t c : rgb) px[i++] = uint8_t(c >> 16), px[i++] = uint8_t(c >> 8), px[i++] = uint8_t(c), px[i++] = 255;
  return px;
}

class LauncherTextures : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_launcher_env();
    dir = tovrik_test_dir();
    launcher_platform_set_quit_sdl(1);
    testing::internal::CaptureStderr();
    const bool opened = launcher_platform_open(&p, "tovrik launcher textures", 320, 240);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened);
  }
  void TearDown() override { launcher_platform_close(&p); }
  LauncherPlatform p;
  std::filesystem::path dir;
};

TEST_F(LauncherTextures, SizeLimitsAndTheColourKey) {
  ASSERT_TRUE(write_png_fill(dir / "big.png", 5000, 4000, 0x102030FFu));
  const uint64_t decodes = launcher_image_decodes();
  LauncherTexture t = launcher_texture_load((dir / "big.png").c_str());
  EXPECT_EQ(t.id, 0u);
  EXPECT_EQ(t.width, 0);
  EXPECT_EQ(launcher_image_decodes(), decodes) << "5000 x 4000 is refused before any decode";

  ASSERT_TRUE(write_png_fill(dir / "square.png", 4096, 4096, 0x102030FFu));
  t = launcher_texture_load((dir / "square.png").c_str());
  ASSERT_NE(t.id, 0u) << "4096 x 4096, 16,777,216 pixels";
  EXPECT_EQ(t.width, 4096);
  EXPECT_EQ(t.height, 4096);
  const std::vector<uint8_t> big = texels(t);
  EXPECT_EQ(big[big.size() - 4], 0x10);
  EXPECT_EQ(big[big.size() - 1], 0xFF);
  launcher_texture_free(&t);
  EXPECT_EQ(t.id, 0u);
  EXPECT_EQ(t.width, 4096) << "freeing keeps the size";
  launcher_texture_free(&t);
  launcher_texture_free(nullptr);

  // Key (255, 0, 255) top-left, then the key again, one a channel off, ten off, eleven off.
  const std::vector<uint8_t> keyed = row_of({0xFF00FF, 0xFF00FF, 0xFE00FF, 0xFF0AFF, 0xFF00F4});
  ASSERT_TRUE(write_png(dir / "key.png", 5, 1, keyed));
  const struct {
    const char* name;
    bool key;
    int tolerance;
    std::vector<int> alphas;
  } table[] = {
      {"no key", false, 0, {255, 255, 255, 255, 255}},
      {"tolerance -5 acts as 0", true, -5, {0, 0, 255, 255, 255}},
      {"tolerance 0", true, 0, {0, 0, 255, 255, 255}},
      {"tolerance 10: 10 off keyed, 11 off not", true, 10, {0, 0, 0, 0, 255}},
  };
  for (const auto& c : table) {
    t = c.key ? launcher_texture_load_colorkey((dir / "key.png").c_str(), c.tolerance)
              : launcher_texture_load((dir / "key.png").c_str());
    ASSERT_NE(t.id, 0u) << c.name;
    const std::vector<uint8_t> px = texels(t);
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(px[i * 4 + 3], c.alphas[i]) << c.name << ", pixel " << i;
      for (size_t k = 0; k < 3; ++k) EXPECT_EQ(px[i * 4 + k], keyed[i * 4 + k]) << c.name << ": colours stay";
    }
    launcher_texture_free(&t);
  }
  EXPECT_EQ(launcher_texture_load((dir / "missing.png").c_str()).id, 0u);
  EXPECT_EQ(launcher_texture_load_colorkey(nullptr, 3).id, 0u);
}

struct QuadProgram;
void launcher_test_gl_draw_quad(QuadProgram* q);

// GL 3.3 core draws only through a program: a quad from gl_VertexID sampling unit 0, entry points through SDL.
struct QuadProgram {
  GLuint program = 0, vao = 0;
  bool build() {
    auto get = [](const char* n) { return SDL_GL_GetProcAddress(n); };
    create_shader = reinterpret_cast<GLuint (*)(GLenum)>(get("glCreateShader"));
    shader_source =
        reinterpret_cast<void (*)(GLuint, GLsizei, const char* const*, const GLint*)>(get("glShaderSource"));
    compile = reinterpret_cast<void (*)(GLuint)>(get("glCompileShader"));
    create_program = reinterpret_cast<GLuint (*)()>(get("glCreateProgram"));
    attach = reinterpret_cast<void (*)(GLuint, GLuint)>(get("glAttachShader"));
    link = reinterpret_cast<void (*)(GLuint)>(get("glLinkProgram"));
    use = reinterpret_cast<void (*)(GLuint)>(get("glUseProgram"));
    gen_vao = reinterpret_cast<void (*)(GLsizei, GLuint*)>(get("glGenVertexArrays"));
    bind_vao = reinterpret_cast<void (*)(GLuint)>(get("glBindVertexArray"));
    if (!create_shader || !shader_source || !compile || !create_program || !attach || !link || !use || !gen_vao ||
        !bind_vao)
      return false;
    static const char* vs =
        "#version 330\nout vec2 uv;\nvoid main() {\n"
        "  vec2 p = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));\n"
        "  uv = vec2(p.x, 1.0 - p.y);\n  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n}\n";
    static const char* fs =
        "#version 330\nin vec2 uv;\nuniform sampler2D tex;\nout vec4 color;\n"
        "void main() { color = texture(tex, uv); }\n";
    program = create_program();
    for (auto [kind, text] : {std::pair{0x8B31u /* vertex */, vs}, std::pair{0x8B30u /* fragment */, fs}}) {
      const GLuint s = create_shader(kind);
      shader_source(s, 1, &text, nullptr);
      compile(s);
      attach(program, s);
    }
    link(program);
    gen_vao(1, &vao);
    return true;
  }
  void draw() { launcher_test_gl_draw_quad(this); }
  GLuint (*create_shader)(GLenum) = nullptr;
  void (*shader_source)(GLuint, GLsizei, const char* const*, const GLint*) = nullptr;
  void (*compile)(GLuint) = nullptr;
  GLuint (*create_program)() = nullptr;
  void (*attach)(GLuint, GLuint) = nullptr;
  void (*link)(GLuint) = nullptr;
  void (*use)(GLuint) = nullptr;
  void (*gen_vao)(GLsizei, GLuint*) = nullptr;
  void (*bind_vao)(GLuint) = nullptr;
};

// The test's own draw, by a name of its own: the driver keeps what it builds for the first draw (window_lsan.supp).
__attribute__((noinline)) void launcher_test_gl_draw_quad(QuadProgram* q) {
  q->use(q->program);
  q->bind_vao(q->vao);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glFlush();  // not a tail call: the draw keeps this frame on the stack
}

// The window's pixel as the X server holds it (0xRRGGBB), waiting up to two seconds for `want`.
long screen_pixel(Display* dpy, Window win, int x, int y, long want) {
  long v = -1;
  for (int i = 0; i < 200; ++i) {
    XSync(dpy, False);
    if (XImage* img = XGetImage(dpy, win, x, y, 1, 1, AllPlanes, ZPixmap)) {
      v = long(XGetPixel(img, 0, 0) & 0xFFFFFF);
      XDestroyImage(img);
    }
    if (v == want) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return v;
}

TEST_F(LauncherTextures, AKeyedTextureOnScreenAndTheIcon) {
  // 64 x 64: the key colour (magenta) on the left half, red, green and blue quarters on the right.
  std::vector<uint8_t> px(64 * 64 * 4);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t c = x < 32 ? 0xFF00FF : y < 21 ? 0xE01010 : y < 42 ? 0x10C020 : 0x2030D0;
      uint8_t* q = &px[size_t(y * 64 + x) * 4];
      q[0] = uint8_t(c >> 16), q[1] = uint8_t(c >> 8), q[2] = uint8_t(c), q[3] = 255;
    }
  ASSERT_TRUE(write_png(dir / "art.png", 64, 64, px));
  LauncherTexture t = launcher_texture_load_colorkey((dir / "art.png").c_str(), 0);
  ASSERT_NE(t.id, 0u);

  QuadProgram quad;
  ASSERT_TRUE(quad.build());
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(p.window, &w, &h);
  glViewport(0, 0, w, h);
  glClearColor(0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glViewport(0, h - 64, 64, 64);  // the window's top-left 64 x 64
  glBindTexture(GL_TEXTURE_2D, t.id);
  quad.draw();
  glFinish();
  launcher_platform_present(&p);

  XWatch x;
  ASSERT_NE(x.dpy(), nullptr) << "run under xvfb-run";
  const Window win = x_window_of(p.window);
  const struct {
    const char* name;
    int x, y;
    long want;
  } table[] = {{"keyed pixel shows the clear colour", 10, 30, 0x336699},
               {"red quarter", 48, 10, 0xE01010},
               {"green quarter", 48, 30, 0x10C020},
               {"blue quarter", 48, 55, 0x2030D0},
               {"outside the picture", 100, 30, 0x336699}};
  for (const auto& c : table) EXPECT_EQ(screen_pixel(x.dpy(), win, c.x, c.y, c.want), c.want) << c.name;
  launcher_texture_free(&t);

  // The icon property a window manager reads: width, height, then ARGB pixels, one per long.
  launcher_platform_set_icon(&p, (dir / "art.png").c_str());
  const Atom icon = XInternAtom(x.dpy(), "_NET_WM_ICON", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  for (int i = 0; i < 200 && count == 0; ++i) {
    XSync(x.dpy(), False);
    if (data) XFree(data), data = nullptr;
    XGetWindowProperty(x.dpy(), win, icon, 0, 1 << 20, False, AnyPropertyType, &type, &format, &count, &after, &data);
    if (count == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(data, nullptr) << "no _NET_WM_ICON";
  ASSERT_EQ(count, 2u + 64 * 64);
  const unsigned long* v = reinterpret_cast<const unsigned long*>(data);
  EXPECT_EQ(v[0], 64u);
  EXPECT_EQ(v[1], 64u);
  EXPECT_EQ(v[2] & 0xFFFFFFFFu, 0xFFFF00FFu) << "no colour key on the icon";
  EXPECT_EQ(v[2 + 10 * 64 + 48] & 0xFFFFFFFFu, 0xFFE01010u);
  XFree(data);
  launcher_platform_set_icon(&p, (dir / "missing.png").c_str());  // left as it was, silently
  launcher_platform_set_icon(nullptr, nullptr);
}

}  // namespace
