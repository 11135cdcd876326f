#pragma once

// Child processes that never outlive the test process, however it ends: each
// asks the kernel for SIGKILL when its parent dies (a crash, kill -9, a time-out
// of the test runner, exit() from a library), and runs in a process group of its
// own so that whatever it starts can be ended with it.
//
//   const std::optional<int> code = testsupport::ExitCodeInChild([] { return Check(); });
//   const int bits = testsupport::AsUnprivilegedUser([] { return Check(); });

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <optional>

namespace testsupport {

// In a child: dies with the parent. The parent may already have died before the
// request took effect, in which case the child was handed to another process.
inline void DieWithParent(pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(126);
}

// fork(), with the child tied to this process and leading a group of its own.
inline pid_t ForkTiedToTest() {
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    DieWithParent(parent);
  } else if (child > 0) {
    // Also here, so the group exists before the parent signals it (the child
    // may not have run yet); fails harmlessly once the child has exec'd.
    ::setpgid(child, child);
  }
  return child;
}

// Runs `body` in a tied child process and gives its exit code (the low 8 bits
// of what it returns); nullopt when the child could not start or was killed.
inline std::optional<int> ExitCodeInChild(const std::function<int()>& body) {
  const pid_t child = ForkTiedToTest();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    int code = 125;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

// Runs `check` as an unprivileged user and gives what it returns (0 to 255):
// root passes every permission test, so a test run as root drops to "nobody"
// in a child process. -1 when that child could not drop or did not end normally.
inline int AsUnprivilegedUser(const std::function<int()>& check) {
  if (::geteuid() != 0) return check();
  const pid_t parent = ::getpid();
  const std::optional<int> code = ExitCodeInChild([&] {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return -1;
    // A change of user clears the death signal.
    DieWithParent(parent);
    return check();
  });
  return code && *code != 255 ? *code : -1;
}

}  // namespace testsupport
