/*
 * Keeps process-wide state in function-local statics: a program-path override, the message-box
 * handler and a stack of shut-down callbacks. ProgramPath prefers the override to the target of
 * /proc/self/exe, IniFileName builds on ProgramPath, and Halt drains the callbacks before exiting.
 */
#include "platform/Program.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/WinFile.h"

namespace Program {
namespace {

std::string& ProgramPathOverride() {
  static std::string path;
  return path;
}

MessageBoxHandler& CurrentMessageBoxHandler() {
  static MessageBoxHandler handler;
  return handler;
}

std::vector<std::function<void()>>& Finalizations() {
  static std::vector<std::function<void()>> finalizations;
  return finalizations;
}

}  // namespace

std::string ProgramPath() {
  if (!ProgramPathOverride().empty()) return ProgramPathOverride();
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  // An unreadable link yields an empty path, and IniFileName then gives just ".Ini".
  if (error) return {};
  return WinFile::ToWindowsPath(self);
}

void OverrideProgramPath(const std::string& winPath) {
  ProgramPathOverride() = winPath;
}

std::string IniFileName() {
  const std::string path = ProgramPath();
  // The extension counts only when its dot follows the last '\' or ':', so "C:\A.B\Tool" gives
  // "C:\A.B\Tool.Ini" and "C:\X\Tool.exe" gives "C:\X\Tool.Ini".
  const std::size_t nameStart = path.find_last_of("\\:");
  const std::size_t dot = path.find_last_of('.');
  const bool hasExtension =
      dot != std::string::npos && (nameStart == std::string::npos || dot > nameStart);
  return (hasExtension ? path.substr(0, dot) : path) + ".Ini";
}

void OutputDebugStringA(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

void ShowMessage(const std::string& text) {
  if (CurrentMessageBoxHandler()) {
    CurrentMessageBoxHandler()(text);
    return;
  }
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

void SetShowMessageHandler(MessageBoxHandler handler) {
  CurrentMessageBoxHandler() = std::move(handler);
}

void AddUnitFinalization(std::function<void()> finalization) {
  Finalizations().push_back(std::move(finalization));
}

void RunUnitFinalizations() {
  auto& finalizations = Finalizations();
  while (!finalizations.empty()) {
    // Each callback is moved out and popped before it runs, so one that registers another callback
    // or calls RunUnitFinalizations again never runs itself twice; newly added callbacks run next.
    const std::function<void()> last = std::move(finalizations.back());
    finalizations.pop_back();
    last();
  }
}

void Halt(int exitCode) {
  RunUnitFinalizations();
  std::fflush(nullptr);
  std::exit(exitCode);
}

}  // namespace Program
