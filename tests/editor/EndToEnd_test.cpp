// The real program in a real X window: an Xvfb server of its own, the program
// started on a copy of the demo prefix, its window found and closed as a window
// manager would close it (a WM_DELETE_WINDOW message).

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#include <X11/keysym.h>
#define VELM_HAVE_XLIB 1
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::optional<fs::path> FindInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const fs::path candidate = fs::path(folders.substr(start, end - start)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

using testsupport::ChildProcess;

// How long the test waits for what it expects: generous, for a loaded machine
// and a sanitizer build. A wait ends as soon as the expected state is there.
constexpr auto kPatience = 60s;

#ifdef VELM_HAVE_XLIB

// An X error answers the request that caused it, most often about a window
// that has gone since the test listed it (a menu or an input box closing). The
// call then reports failure, which the test reads as "window not there";
// Xlib's own handler would end the whole test process instead.
int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

// The few Xlib calls the test makes, taken from the library at run time.
struct Xlib {
  Xlib() {
    if (Loaded()) SetErrorHandler(&IgnoreXError);
  }
  void* library = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  template <typename F>
  F* Get(const char* name) const {
    return library ? reinterpret_cast<F*>(::dlsym(library, name)) : nullptr;
  }
  decltype(&::XOpenDisplay) OpenDisplay = Get<decltype(::XOpenDisplay)>("XOpenDisplay");
  decltype(&::XCloseDisplay) CloseDisplay = Get<decltype(::XCloseDisplay)>("XCloseDisplay");
  decltype(&::XSetErrorHandler) SetErrorHandler =
      Get<decltype(::XSetErrorHandler)>("XSetErrorHandler");
  decltype(&::XQueryTree) QueryTree = Get<decltype(::XQueryTree)>("XQueryTree");
  decltype(&::XFetchName) FetchName = Get<decltype(::XFetchName)>("XFetchName");
  decltype(&::XFree) Free = Get<decltype(::XFree)>("XFree");
  decltype(&::XGetWindowAttributes) GetWindowAttributes =
      Get<decltype(::XGetWindowAttributes)>("XGetWindowAttributes");
  decltype(&::XInternAtom) InternAtom = Get<decltype(::XInternAtom)>("XInternAtom");
  decltype(&::XSendEvent) SendEvent = Get<decltype(::XSendEvent)>("XSendEvent");
  decltype(&::XFlush) Flush = Get<decltype(::XFlush)>("XFlush");
  decltype(&::XSync) Sync = Get<decltype(::XSync)>("XSync");
  decltype(&::XKeysymToKeycode) KeysymToKeycode =
      Get<decltype(::XKeysymToKeycode)>("XKeysymToKeycode");
  decltype(&::XSetInputFocus) SetInputFocus = Get<decltype(::XSetInputFocus)>("XSetInputFocus");
  decltype(&::XGetInputFocus) GetInputFocus = Get<decltype(::XGetInputFocus)>("XGetInputFocus");

  bool Loaded() const {
    return OpenDisplay && CloseDisplay && SetErrorHandler && QueryTree && FetchName && Free &&
           GetWindowAttributes && InternAtom && SendEvent && Flush && Sync && KeysymToKeycode &&
           SetInputFocus && GetInputFocus;
  }
};

// A private X server, on the first free display.
class XServer {
 public:
  explicit XServer(const fs::path& xvfb) {
    int pipe[2];
    if (::pipe(pipe) != 0) return;
    const int readEnd = pipe[0];
    const int writeEnd = pipe[1];
    server_.emplace(std::vector<std::string>{xvfb.string(), "-displayfd", std::to_string(writeEnd),
                                             "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                    testsupport::EnvironmentWith({}), [readEnd] { ::close(readEnd); });
    ::close(writeEnd);
    // The server writes its display number once it takes connections; a
    // server that hangs instead must not hold the test.
    const auto end = Clock::now() + kPatience;
    std::string number;
    while (Clock::now() < end) {
      pollfd ready{readEnd, POLLIN, 0};
      if (::poll(&ready, 1, 100) != 1) continue;
      char c = 0;
      if (::read(readEnd, &c, 1) != 1) break;
      if (c == '\n') {
        display_ = ":" + number;
        break;
      }
      number += c;
    }
    ::close(readEnd);
  }
  const std::string& Display() const { return display_; }

 private:
  std::optional<ChildProcess> server_;
  std::string display_;
};

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto xvfb = FindInPath("Xvfb");
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
    if (!x.Loaded()) GTEST_SKIP() << "libX11 is not available";
    const fs::path program =
        fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "editor" / "VelmRegEdit";
    if (!fs::exists(program)) GTEST_SKIP() << "no program at " << program;

    scratchFolder.emplace("velm-e2e");
    scratch = scratchFolder->Path();
    // A copy of the program of its own: its INI file lives beside it.
    fs::create_directories(scratch / "bin");
    fs::copy_file(program, scratch / "bin" / "VelmRegEdit");
    fs::permissions(scratch / "bin" / "VelmRegEdit", fs::perms::owner_exec, fs::perm_options::add);

    // In a sanitizer build the program's leak check is kept to our own code:
    // the X platform's D-Bus and font libraries keep caches until the end.
    std::ofstream(scratch / "lsan.supp") << "leak:libdbus-1.so\nleak:libfontconfig.so\n";

    server.emplace(*xvfb);
    ASSERT_FALSE(server->Display().empty()) << "Xvfb did not start";
    display = x.OpenDisplay(server->Display().c_str());
    ASSERT_NE(display, nullptr);
  }
  void TearDown() override {
    if (display) x.CloseDisplay(display);
    server.reset();
    scratchFolder.reset();
  }

  std::unique_ptr<ChildProcess> StartProgram(const fs::path& prefix) {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{(scratch / "bin" / "VelmRegEdit").string()},
        testsupport::EnvironmentWith(
            {"DISPLAY=" + server->Display(), "WINEPREFIX=" + prefix.string(), "QT_QPA_PLATFORM=xcb",
             "LSAN_OPTIONS=print_suppressions=0:suppressions=" + (scratch / "lsan.supp").string()}),
        [] {
          // Keep the test's output clean of the program's X chatter.
          const int null = ::open("/dev/null", O_WRONLY);
          ::dup2(null, 1);
        });
  }

  // Whether `holds` comes true while the program runs, asking until it does or
  // the test's patience runs out.
  template <typename Condition>
  static bool Eventually(ChildProcess& program, const Condition& holds) {
    const auto end = Clock::now() + kPatience;
    while (Clock::now() < end && program.Running()) {
      if (holds()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return holds();
  }

  // A viewable top-level window with that title, once the program shows it.
  std::optional<Window> WaitForWindow(const std::string& title, ChildProcess& program) {
    std::optional<Window> window;
    Eventually(program, [&] { return (window = FindWindow(title)).has_value(); });
    return window;
  }
  std::optional<Window> FindWindow(const std::string& title) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::optional<Window> found;
    if (!x.QueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
      return found;
    // A window may go between the listing and a question about it: the
    // question then fails, and the window counts as not there.
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes attributes;
      if (!x.GetWindowAttributes(display, children[i], &attributes) ||
          attributes.map_state != IsViewable)
        continue;
      char* name = nullptr;
      if (x.FetchName(display, children[i], &name) && name) {
        if (title == name) found = children[i];
        x.Free(name);
      }
    }
    if (children) x.Free(children);
    return found;
  }

  // Whether the window has the input focus, once the program has it there. With
  // no window manager the program gives its new windows the focus itself, but
  // may ask with an older time stamp than the last change and be refused; the
  // test then gives it, as a window manager would.
  bool WaitForFocus(Window window, ChildProcess& program) {
    return Eventually(program, [&] {
      Window focus = 0;
      int revertTo = 0;
      x.GetInputFocus(display, &focus, &revertTo);
      if (focus == window) return true;
      x.SetInputFocus(display, window, RevertToParent, CurrentTime);
      x.Sync(display, False);
      return false;
    });
  }

  // What a window manager sends when the user closes the window.
  void Close(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = x.InternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(x.InternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    x.SendEvent(display, window, False, NoEventMask, &event);
    x.Flush(display);
  }

  // The keys reach the program together, as from a fast typist or a held key,
  // and only once the window has the focus: the program hands a key to the
  // window it last saw take the focus, whichever window the key was sent to.
  // False when the window did not get the focus.
  [[nodiscard]] bool PressKeys(Window window, const std::vector<KeySym>& keys,
                               ChildProcess& program) {
    if (!WaitForFocus(window, program)) return false;
    for (const KeySym key : keys) {
      for (const int type : {KeyPress, KeyRelease}) {
        XEvent event{};
        event.xkey.type = type;
        event.xkey.display = display;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow(display);
        event.xkey.same_screen = True;
        event.xkey.keycode = x.KeysymToKeycode(display, key);
        event.xkey.time = CurrentTime;
        x.SendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                    &event);
      }
    }
    x.Flush(display);
    return true;
  }

  static void ExpectCleanExit(std::optional<int> status) {
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
  }

  Xlib x;
  std::optional<XServer> server;
  Display* display = nullptr;
  std::optional<testsupport::TempFolder> scratchFolder;
  fs::path scratch;
};

TEST_F(EndToEndTest, DemoPrefixShowsTheWindowAndClosingItExitsWithZero) {
  const fs::path demo =
      fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples" / "demo-prefix";
  ASSERT_TRUE(fs::exists(demo / "system.reg")) << demo;
  fs::copy(demo, scratch / "prefix", fs::copy_options::recursive | fs::copy_options::copy_symlinks);

  const auto program = StartProgram(scratch / "prefix");
  const auto window = WaitForWindow("Velmarine Registry Editor", *program);
  ASSERT_TRUE(window.has_value()) << "no main window";
  EXPECT_FALSE(FindWindow("Warning").has_value());
  Close(*window);
  ExpectCleanExit(program->Wait(kPatience));
}

// Keys that arrive while a key is being listed move the selection after that
// listing, one at a time: the key the selection ends on is the key whose values
// the commands change.
TEST_F(EndToEndTest, KeysPressedDuringAListingMoveTheSelectionInTurn) {
  const fs::path demo =
      fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples" / "demo-prefix";
  fs::copy(demo, scratch / "prefix", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const fs::path settings = scratch / "prefix" / "drive_c" / "Program Files (x86)" / "Velmarine" /
                            "Marrowgate Enterprise" / "Admin" / "Settings";
  // The first root's keys, in the tree's order below it; each the selection
  // passes over takes a while to list.
  const std::vector<std::string> keys = {"ClientPrefs", "Directories", "Editor",
                                         "Network",     "Reports",     "ServerPrefs"};
  for (std::size_t key = 0; key < 4; ++key) {
    for (int i = 0; i < 1500; ++i)
      std::ofstream(settings / keys[key] / ("Burst" + std::to_string(i) + ".rgf"))
          << "Integer\r\n4\r\n"
          << i << "\r\n";
  }

  const auto program = StartProgram(scratch / "prefix");
  const auto window = WaitForWindow("Velmarine Registry Editor", *program);
  ASSERT_TRUE(window.has_value()) << "no main window";
  // The tree has the focus on the first root: the first Down selects its first
  // key, and the other keys all arrive while that key is listed. Four more
  // Downs, then a new string value from the value list's pop-up menu.
  const std::vector<KeySym> typed = {XK_Down, XK_Down, XK_Down, XK_Down,  XK_Down,
                                     XK_Tab,  XK_Menu, XK_Down, XK_Right, XK_Return};
  ASSERT_TRUE(PressKeys(*window, typed, *program)) << "no focus";
  const auto input = WaitForWindow("New Value", *program);
  ASSERT_TRUE(input.has_value()) << "no input box";
  ASSERT_TRUE(PressKeys(*input, {XK_Return}, *program)) << "no focus";

  const auto written = [&] {
    return std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
      return fs::exists(settings / key / "New Value.rgf");
    });
  };
  EXPECT_TRUE(Eventually(*program, written)) << "no new value was written";
  for (std::size_t key = 0; key < keys.size(); ++key)
    EXPECT_EQ(fs::exists(settings / keys[key] / "New Value.rgf"), key == 4) << keys[key];
  Close(*window);
  ExpectCleanExit(program->Wait(kPatience));
}

TEST_F(EndToEndTest, EmptyPrefixWarnsAndEnterEndsTheProgramWithZero) {
  fs::create_directories(scratch / "empty" / "drive_c");
  fs::create_directories(scratch / "empty" / "dosdevices");
  fs::create_directory_symlink("../drive_c", scratch / "empty" / "dosdevices" / "c:");

  const auto program = StartProgram(scratch / "empty");
  const auto warning = WaitForWindow("Warning", *program);
  ASSERT_TRUE(warning.has_value()) << "no warning";
  EXPECT_FALSE(FindWindow("Velmarine Registry Editor").has_value());
  ASSERT_TRUE(PressKeys(*warning, {XK_Return}, *program)) << "no focus";
  ExpectCleanExit(program->Wait(kPatience));
}

#else

TEST(EndToEndTest, NeedsXlib) {
  GTEST_SKIP() << "no Xlib headers: the end-to-end test is left out";
}

#endif

}  // namespace
