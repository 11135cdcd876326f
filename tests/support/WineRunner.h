#pragma once

// Runs Wine's own programs for a test's throw-away prefix, as a peer to check
// the registry code against:
//
//   testsupport::WineRunner wine(prefixFolder, scratchFolder);
//   const auto result = wine.Wine({"reg", "query", "HKLM\\Software"});
//
// A test calls OnPath("wine") first and skips (GTEST_SKIP) when Wine is missing
// or cannot make a prefix. WinePrefixForTest makes that prefix with Wine itself:
//
//   wine_.emplace();
//   if (const auto failure = wine_->Boot()) GTEST_SKIP() << *failure;

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

namespace testsupport {

struct ProcessResult {
  bool finished = false;  // false: it could not start, was killed or ran out of time
  bool timedOut = false;
  int exitCode = -1;
  std::string output;  // standard output and error together
};

// For a failed assertion: how the command ended and what it said.
inline std::string Describe(const ProcessResult& result) {
  const std::string ending = result.timedOut   ? "ran out of time"
                             : result.finished ? "exit code " + std::to_string(result.exitCode)
                                               : "did not start or was killed";
  return ending + ": " + result.output;
}

// Runs a Wine command for the prefix with no display, no debug output and no
// installer dialogs (Mono, Gecko), in a UTF-8 locale so names pass intact.
class WineRunner {
 public:
  explicit WineRunner(std::filesystem::path prefix, std::filesystem::path scratch)
      : prefix_(std::move(prefix)),
        scratch_(std::move(scratch)),
        env_(EnvironmentWith({"DISPLAY", "WAYLAND_DISPLAY", "WINEARCH",
                              "WINEPREFIX=" + prefix_.string(), "WINEDEBUG=-all",
                              "WINEDLLOVERRIDES=mscoree,mshtml=", "LC_ALL=C.UTF-8"})) {}

  ProcessResult Run(const std::vector<std::string>& argv, std::chrono::seconds timeout) const {
    ProcessResult result;
    const std::filesystem::path outputFile = scratch_ / "output.txt";
    ChildProcess child(argv, env_, [&outputFile] {
      const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int in = ::open("/dev/null", O_RDONLY);
      if (out >= 0) ::dup2(out, 1), ::dup2(out, 2);
      if (in >= 0) ::dup2(in, 0);
    });
    if (!child.Started()) return result;
    std::optional<int> status = child.Wait(timeout);
    if (!status) {
      child.Kill();
      result.timedOut = true;
      result.output = ReadWholeFile(outputFile);
      return result;
    }
    result.finished = WIFEXITED(*status);
    result.exitCode = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    result.output = ReadWholeFile(outputFile);
    return result;
  }

  // Wine now and then dies while it starts, before the program says a word (a
  // crash or a failed address-space reservation that WINEDEBUG=-all keeps
  // quiet). Such an attempt is repeated once the prefix's server has gone; a
  // program that ran and failed says why, and is not repeated.
  ProcessResult Wine(std::vector<std::string> args,
                     std::chrono::seconds timeout = std::chrono::seconds(180)) const {
    args.insert(args.begin(), "wine");
    constexpr int kAttempts = 3;
    ProcessResult result;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
      result = Run(args, timeout);
      if (!DiedSilently(result)) break;
      std::fprintf(stderr, "wine %s: attempt %d ended with exit code %d and no output\n",
                   args.at(1).c_str(), attempt, result.exitCode);
      WaitForServer();
    }
    return result;
  }

  // Waits until the prefix's wineserver has ended, which writes its registry out.
  ProcessResult WaitForServer() const {
    return Run({"wineserver", "-w"}, std::chrono::seconds(180));
  }

 private:
  static bool DiedSilently(const ProcessResult& result) {
    return !result.timedOut && (!result.finished || result.exitCode != 0) && result.output.empty();
  }

  std::filesystem::path prefix_;
  std::filesystem::path scratch_;
  std::vector<std::string> env_;
};

// A scratch folder holding a prefix that wineboot makes, set as WINEPREFIX for
// the object's lifetime; the prefix's wineserver is stopped and the folder
// removed when it goes.
class WinePrefixForTest {
 public:
  WinePrefixForTest()
      : scratchFolder_("velm-wine"),
        scratch_(scratchFolder_.Path()),
        prefix_(scratch_ / "prefix"),
        winePrefix_("WINEPREFIX", prefix_.string()),
        runner_(prefix_, scratch_) {}
  ~WinePrefixForTest() { runner_.Run({"wineserver", "-k"}, std::chrono::seconds(60)); }
  WinePrefixForTest(const WinePrefixForTest&) = delete;
  WinePrefixForTest& operator=(const WinePrefixForTest&) = delete;

  // Lets Wine make the prefix and write its hives; why it could not, if it could not.
  std::optional<std::string> Boot() const {
    const ProcessResult boot = runner_.Wine({"wineboot", "--init"}, std::chrono::seconds(600));
    runner_.WaitForServer();
    if (boot.finished && boot.exitCode == 0 && std::filesystem::exists(prefix_ / "system.reg"))
      return std::nullopt;
    return "wine could not make a prefix (exit code " + std::to_string(boot.exitCode) +
           "): " + boot.output.substr(0, 2000);
  }

  const std::filesystem::path& Scratch() const { return scratch_; }
  const std::filesystem::path& Prefix() const { return prefix_; }
  const WineRunner& Runner() const { return runner_; }

 private:
  TempFolder scratchFolder_;
  std::filesystem::path scratch_;
  std::filesystem::path prefix_;
  ScopedEnv winePrefix_;
  WineRunner runner_;
};

inline bool OnPath(const std::string& program) {
  const char* path = ::getenv("PATH");
  std::string folders = path ? path : "";
  std::size_t pos = 0;
  while (pos <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', pos), folders.size());
    const std::filesystem::path candidate =
        std::filesystem::path(folders.substr(pos, end - pos)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    pos = end + 1;
  }
  return false;
}

}  // namespace testsupport
