#pragma once

// Another program run by a test, tied to the test process (see TiedFork.h) and
// ended with whatever it started when the object goes: asked first with SIGTERM
// (an X server then removes its lock file), killed when it will not go.
//
//   testsupport::ChildProcess server({"Xvfb", ":5"}, testsupport::EnvironmentWith({}));
//   const std::optional<int> status = server.Wait(std::chrono::seconds(5));

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TiedFork.h"

extern char** environ;

namespace testsupport {

// This process's environment changed: "NAME=value" sets a variable, a bare
// "NAME" removes it.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes) {
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string variable = *entry;
    if (std::none_of(changes.begin(), changes.end(),
                     [&](const std::string& change) { return nameOf(change) == nameOf(variable); }))
      environment.push_back(variable);
  }
  for (const std::string& change : changes)
    if (change.find('=') != std::string::npos) environment.push_back(change);
  return environment;
}

class ChildProcess {
 public:
  // Runs argv[0] (looked up on PATH when it names no folder) with exactly that
  // environment; `setup` runs in the child before exec (for descriptors).
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               const std::function<void()>& setup = {}) {
    // Built before the fork: the child only sets up and execs.
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& variable : environment)
      env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);

    pid_ = ForkTiedToTest();
    if (pid_ == 0) {
      if (setup) setup();
      ::execvpe(args[0], args.data(), env.data());
      ::_exit(127);
    }
    if (pid_ > 0) LiveGroups().push_back(pid_);
  }
  ~ChildProcess() {
    if (!Started() || status_) return;
    ::kill(-pid_, SIGTERM);
    if (!Wait(std::chrono::seconds(5))) Kill();
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }

  // The wait status once the process has ended, within the time given.
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (Started() && !status_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        Ended(status);
        break;
      }
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
  }
  bool Running() { return Started() && !Wait(std::chrono::milliseconds(0)).has_value(); }

  // Ends the process and its group at once.
  void Kill() {
    if (!Started() || status_) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    Ended(status);
  }

 private:
  // The groups of the children still running, for exit paths that skip
  // destructors (exit() from inside a library): they are killed at exit.
  static std::vector<pid_t>& LiveGroups() {
    static std::vector<pid_t> groups;
    static const bool registered = std::atexit(KillLiveGroups) == 0;
    (void)registered;
    return groups;
  }
  static void KillLiveGroups() {
    for (const pid_t group : LiveGroups()) {
      ::kill(-group, SIGKILL);
      ::waitpid(group, nullptr, 0);
    }
    LiveGroups().clear();
  }
  void Ended(int status) {
    status_ = status;
    auto& groups = LiveGroups();
    groups.erase(std::remove(groups.begin(), groups.end(), pid_), groups.end());
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace testsupport
