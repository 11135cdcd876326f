// The real program in a real X window: an Xvfb server of its own, the program
// started on a copy of the demo prefix, its window found and closed as a window
// manager would close it (a WM_DELETE_WINDOW message).

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// A child process, ended if it is still running when the object goes: asked
// first (an X server then removes its lock file), killed when it will not go.
class Child {
 public:
  // Runs the program with the extra environment; `setup` runs in the child
  // before exec (for descriptors).
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
        const std::function<void()>& setup = {}) {
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const std::string& assignment : environment) ::putenv(::strdup(assignment.c_str()));
      if (setup) setup();
      std::vector<char*> args;
      for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }
  ~Child() {
    if (pid_ <= 0 || status_) return;
    ::kill(pid_, SIGTERM);
    if (!Wait(5s)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  // The wait status once the process has ended, within the time given.
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (!status_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        break;
      }
      if (Clock::now() > end) break;
      std::this_thread::sleep_for(20ms);
    }
    return status_;
  }
  bool Running() { return !Wait(0ms).has_value(); }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

#ifdef VELM_HAVE_XLIB

// The few Xlib calls the test makes, taken from the library at run time.
struct Xlib {
  void* library = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  template <typename F>
  F* Get(const char* name) const {
    return library ? reinterpret_cast<F*>(::dlsym(library, name)) : nullptr;
  }
  decltype(&::XOpenDisplay) OpenDisplay = Get<decltype(::XOpenDisplay)>("XOpenDisplay");
  decltype(&::XCloseDisplay) CloseDisplay = Get<decltype(::XCloseDisplay)>("XCloseDisplay");
  decltype(&::XQueryTree) QueryTree = Get<decltype(::XQueryTree)>("XQueryTree");
  decltype(&::XFetchName) FetchName = Get<decltype(::XFetchName)>("XFetchName");
  decltype(&::XFree) Free = Get<decltype(::XFree)>("XFree");
  decltype(&::XGetWindowAttributes) GetWindowAttributes =
      Get<decltype(::XGetWindowAttributes)>("XGetWindowAttributes");
  decltype(&::XInternAtom) InternAtom = Get<decltype(::XInternAtom)>("XInternAtom");
  decltype(&::XSendEvent) SendEvent = Get<decltype(::XSendEvent)>("XSendEvent");
  decltype(&::XFlush) Flush = Get<decltype(::XFlush)>("XFlush");
  decltype(&::XKeysymToKeycode) KeysymToKeycode =
      Get<decltype(::XKeysymToKeycode)>("XKeysymToKeycode");
  decltype(&::XSetInputFocus) SetInputFocus = Get<decltype(::XSetInputFocus)>("XSetInputFocus");

  bool Loaded() const {
    return OpenDisplay && CloseDisplay && QueryTree && FetchName && Free && GetWindowAttributes &&
           InternAtom && SendEvent && Flush && KeysymToKeycode && SetInputFocus;
  }
};

// A private X server, on the first free display.
class XServer {
 public:
  explicit XServer(const fs::path& xvfb) {
    int pipe[2];
    if (::pipe(pipe) != 0) return;
    const int writeEnd = pipe[1];
    server_.emplace(std::vector<std::string>{xvfb.string(), "-displayfd", std::to_string(writeEnd),
                                             "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                    std::vector<std::string>{}, [pipe] { ::close(pipe[0]); });
    ::close(writeEnd);
    std::string number;
    char c;
    while (::read(pipe[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipe[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  const std::string& Display() const { return display_; }

 private:
  std::optional<Child> server_;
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

  std::unique_ptr<Child> StartProgram(const fs::path& prefix) {
    return std::make_unique<Child>(
        std::vector<std::string>{(scratch / "bin" / "VelmRegEdit").string()},
        std::vector<std::string>{
            "DISPLAY=" + server->Display(), "WINEPREFIX=" + prefix.string(), "QT_QPA_PLATFORM=xcb",
            "LSAN_OPTIONS=print_suppressions=0:suppressions=" + (scratch / "lsan.supp").string()},
        [] {
          // Keep the test's output clean of the program's X chatter.
          const int null = ::open("/dev/null", O_WRONLY);
          ::dup2(null, 1);
        });
  }

  // A viewable top-level window with that title, waiting for it up to 20 s.
  std::optional<Window> WaitForWindow(const std::string& title, Child& program) {
    const auto end = Clock::now() + 20s;
    while (Clock::now() < end && program.Running()) {
      if (const auto window = FindWindow(title)) return window;
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }
  std::optional<Window> FindWindow(const std::string& title) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::optional<Window> found;
    if (!x.QueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
      return found;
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

  void PressKey(Window window, KeySym key) { PressKeys(window, {key}); }
  // The keys reach the program together, as from a fast typist or a held key.
  void PressKeys(Window window, const std::vector<KeySym>& keys) {
    x.SetInputFocus(display, window, RevertToParent, CurrentTime);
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
  ExpectCleanExit(program->Wait(20s));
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
  // The tree has the focus on the first root: Down selects its first key, then
  // four more while the listings run.
  PressKey(*window, XK_Down);
  std::this_thread::sleep_for(1s);
  PressKeys(*window, {XK_Down, XK_Down, XK_Down, XK_Down});
  // A new string value, from the value list's pop-up menu.
  PressKeys(*window, {XK_Tab, XK_Menu, XK_Down, XK_Right, XK_Return});
  const auto input = WaitForWindow("New Value", *program);
  ASSERT_TRUE(input.has_value()) << "no input box";
  PressKey(*input, XK_Return);

  const auto end = Clock::now() + 20s;
  while (Clock::now() < end && !fs::exists(settings / keys[4] / "New Value.rgf"))
    std::this_thread::sleep_for(50ms);
  for (std::size_t key = 0; key < keys.size(); ++key)
    EXPECT_EQ(fs::exists(settings / keys[key] / "New Value.rgf"), key == 4) << keys[key];
  Close(*window);
  ExpectCleanExit(program->Wait(20s));
}

TEST_F(EndToEndTest, EmptyPrefixWarnsAndEnterEndsTheProgramWithZero) {
  fs::create_directories(scratch / "empty" / "drive_c");
  fs::create_directories(scratch / "empty" / "dosdevices");
  fs::create_directory_symlink("../drive_c", scratch / "empty" / "dosdevices" / "c:");

  const auto program = StartProgram(scratch / "empty");
  const auto warning = WaitForWindow("Warning", *program);
  ASSERT_TRUE(warning.has_value()) << "no warning";
  EXPECT_FALSE(FindWindow("Velmarine Registry Editor").has_value());
  PressKey(*warning, XK_Return);
  ExpectCleanExit(program->Wait(20s));
}

#else

TEST(EndToEndTest, NeedsXlib) {
  GTEST_SKIP() << "no Xlib headers: the end-to-end test is left out";
}

#endif

}  // namespace
