#include "lumanor/platform/gui_window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xutil.h>
#include <GL/gl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui_input_sdl.h"
#include "lumanor/protocol/error.h"
#include "texture_uploads.h"

namespace lumanor::platform {
namespace {

// OpenGL 3.0 with its shading language 1.30: what the toolkit's renderer needs, and what a
// software OpenGL on a virtual display provides.
constexpr int GL_MAJOR = 3;
constexpr int GL_MINOR = 0;
constexpr const char* GLSL_VERSION = "#version 130";

[[noreturn]] void fail() { throw Error(SDL_GetError()); }

// SDL names the window class after the executable; desktops group and label windows by it.
// Set before the window is first shown, as window managers read it only then.
void set_window_class(SDL_Window* window, const std::string& application_id) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  std::string name = application_id;
  XClassHint hint{name.data(), name.data()};
  XSetClassHint(info.info.x11.display, info.info.x11.window, &hint);
}

// Debian's fonts-dejavu-core; sizes in pixels.
constexpr const char* FONT_FOLDER = "/usr/share/fonts/truetype/dejavu/";
constexpr float BODY_SIZE = 15.f;
constexpr float HEADING_SIZE = 19.f;
// Latin text, the dashes and bullets of General Punctuation, the marks of Geometric Shapes.
constexpr ImWchar GLYPH_RANGES[] = {0x0020, 0x024F, 0x2000, 0x206F, 0x25A0, 0x25FF, 0};

// The font of one file, or the toolkit's own when the file is missing or unreadable.
ImFont* load_font(const char* file, float size) {
  const std::string path = std::string(FONT_FOLDER) + file;
  ImFont* font = nullptr;
  if (FILE* probe = std::fopen(path.c_str(), "rb")) {
    std::fclose(probe);
    font = ImGui::GetIO().Fonts->AddFontFromFileTTF(path.c_str(), size, nullptr, GLYPH_RANGES);
  }
  return font != nullptr ? font : ImGui::GetIO().Fonts->AddFontDefault();
}

// One event of the window's own kind in SDL's queue while a wake waits for the window's loop,
// however many threads wake it: the queue cannot fill with them.
struct Wake {
  explicit Wake(Uint32 type) : type(type) {}
  const Uint32 type;
  std::atomic<bool> queued = false;

  void post() {
    if (queued.exchange(true)) return;
    SDL_Event event{};
    event.type = type;
    if (SDL_PushEvent(&event) != 1) queued = false;  // the loop's repaint wait still comes
  }
};

template <class T>
void append(std::vector<unsigned char>& out, const T* data, std::size_t count) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  out.insert(out.end(), bytes, bytes + count * sizeof(T));
}

// Everything a frame's draw lists put on the screen, as bytes: two frames with the same
// description and the same textures' pixels look the same.
void describe_scene(const ImDrawData& data, std::vector<unsigned char>& out) {
  out.clear();
  append(out, &data.DisplaySize, 1);
  append(out, &data.FramebufferScale, 1);
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList& list = *data.CmdLists[i];
    append(out, list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size));
    append(out, list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size));
    for (const ImDrawCmd& command : list.CmdBuffer) {
      append(out, &command.ClipRect, 1);
      append(out, &command.TextureId, 1);
      append(out, &command.VtxOffset, 1);
      append(out, &command.IdxOffset, 1);
      append(out, &command.ElemCount, 1);
      append(out, &command.UserCallback, 1);
    }
  }
}

// What the windowing system did to the window's pixels, which its last frame must then repaint.
bool touches_pixels(Uint8 window_event) {
  switch (window_event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
      return true;
    default:
      return false;
  }
}

}  // namespace

struct GuiWindow::State {
  ImFont* fonts[3] = {};  // by GuiFont
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool video = false;
  bool sdl_backend = false;
  bool gl_backend = false;
  std::chrono::milliseconds repaint_wait{};
  std::shared_ptr<Wake> wake;
  GuiInputRecorder recorder;
  std::vector<GuiInputEvent> frame_input;  // taken since the frame before
  // What the window shows, to tell a frame that would put the same pixels there again: drawing
  // the whole window in software costs far more than laying it out.
  std::vector<unsigned char> scene;
  std::vector<unsigned char> shown_scene;
  std::uint64_t shown_uploads = 0;
  bool must_present = true;  // nothing shown yet, or the windowing system touched the window

  ~State() {
    if (gl_backend) ImGui_ImplOpenGL3_Shutdown();
    if (sdl_backend) ImGui_ImplSDL2_Shutdown();
    if (ImGui::GetCurrentContext() != nullptr) ImGui::DestroyContext();
    if (context != nullptr) SDL_GL_DeleteContext(context);
    if (window != nullptr) SDL_DestroyWindow(window);
    if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // Takes one event; false when it closes the window.
  bool take(const SDL_Event& event) {
    if (event.type == wake->type) {
      wake->queued = false;
      return true;
    }
    ImGui_ImplSDL2_ProcessEvent(&event);
    recorder.record(event, frame_input);
    if (event.type == SDL_WINDOWEVENT && touches_pixels(event.window.event)) must_present = true;
    if (event.type == SDL_QUIT) return false;
    return !(event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
             event.window.windowID == SDL_GetWindowID(window));
  }

  // Waits for input at most `repaint_wait`, then takes everything pending; false once closed.
  bool wait_for_next_frame() {
    SDL_Event event;
    if (!SDL_WaitEventTimeout(&event, static_cast<int>(repaint_wait.count()))) return true;
    bool open = take(event);
    while (SDL_PollEvent(&event)) open = take(event) && open;
    return open;
  }

  void draw(const std::function<void()>& draw_frame) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    draw_frame();
    ImGui::Render();
    frame_input.clear();
    describe_scene(*ImGui::GetDrawData(), scene);
    if (!must_present && scene == shown_scene && texture_uploads() == shown_uploads) return;
    const ImGuiIO& io = ImGui::GetIO();
    glViewport(0, 0, static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x),
               static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y));
    glClearColor(0.f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window);
    std::swap(scene, shown_scene);
    shown_uploads = texture_uploads();
    must_present = false;
  }
};

GuiWindow::GuiWindow(const GuiWindowSettings& settings) : state_(std::make_unique<State>()) {
  if (ImGui::GetCurrentContext() != nullptr) throw Error("another window already holds the toolkit");
  // The program's own signal handling stays in charge; the window belongs on the X display.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) fail();
  state_->video = true;
  state_->repaint_wait = settings.repaint_wait;
  const Uint32 wake_type = SDL_RegisterEvents(1);
  if (wake_type == static_cast<Uint32>(-1)) throw Error("no event type is left for the window's wake");
  state_->wake = std::make_shared<Wake>(wake_type);

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, GL_MAJOR);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, GL_MINOR);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  state_->window =
      SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, settings.width,
                       settings.height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (state_->window == nullptr) fail();
  set_window_class(state_->window, settings.application_id);
  // Its limits are set before it is shown, so that no window manager ever sees it without them.
  SDL_SetWindowMinimumSize(state_->window, settings.minimum_width, settings.minimum_height);
  SDL_ShowWindow(state_->window);
  state_->context = SDL_GL_CreateContext(state_->window);
  if (state_->context == nullptr) fail();
  if (SDL_GL_MakeCurrent(state_->window, state_->context) != 0) fail();
  SDL_GL_SetSwapInterval(1);  // where the display can pace swaps; failing is harmless

  ImGui::CreateContext();
  // The window writes no files: no layout file in the working folder.
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::StyleColorsDark();
  // The first font added is the toolkit's default for all text.
  state_->fonts[static_cast<int>(GuiFont::body)] = load_font("DejaVuSans.ttf", BODY_SIZE);
  state_->fonts[static_cast<int>(GuiFont::heading)] = load_font("DejaVuSans-Bold.ttf", HEADING_SIZE);
  state_->fonts[static_cast<int>(GuiFont::monospace)] = load_font("DejaVuSansMono.ttf", BODY_SIZE);
  state_->sdl_backend = ImGui_ImplSDL2_InitForOpenGL(state_->window, state_->context);
  if (!state_->sdl_backend) throw Error("the toolkit cannot use the window");
  state_->gl_backend = ImGui_ImplOpenGL3_Init(GLSL_VERSION);
  if (!state_->gl_backend) throw Error("the toolkit cannot draw with OpenGL 3");
}

GuiWindow::~GuiWindow() = default;

std::function<void()> GuiWindow::waker() const {
  return [wake = state_->wake] { wake->post(); };
}

const std::vector<GuiInputEvent>& GuiWindow::frame_input() const { return state_->frame_input; }

bool GuiWindow::has_keyboard_focus() const {
  return (SDL_GetWindowFlags(state_->window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

ImFont* GuiWindow::font(GuiFont which) const { return state_->fonts[static_cast<int>(which)]; }

void GuiWindow::run(const std::function<void()>& draw_frame) {
  do {
    state_->draw(draw_frame);
  } while (state_->wait_for_next_frame());
}

}  // namespace lumanor::platform
