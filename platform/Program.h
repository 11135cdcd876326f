#pragma once

#include <functional>
#include <string>

// The running program as the system sees it: its own path, its debugger
// output, its plain message box and the start-up and shut-down of its units.
namespace Program {

// The executable's full path as a Windows path (see WinFile::ToWindowsPath).
std::string ProgramPath();
// Tests stand in for the program's path; an empty text goes back to the real one.
void OverrideProgramPath(const std::string& winPath);

// ProgramPath with its extension replaced by ".Ini" (a program without an
// extension gets ".Ini" appended).
std::string IniFileName();

// The debugger output: one line on standard error.
void OutputDebugStringA(const std::string& text);

// The plain message box: a text and an OK button. Until a window layer installs
// its own, the text goes to standard error.
using MessageBoxHandler = std::function<void(const std::string&)>;
void ShowMessage(const std::string& text);
void SetShowMessageHandler(MessageBoxHandler handler);

// Units register their shut-down code at start-up; it runs in reverse order of
// registration, once, at the program's end or at Halt.
void AddUnitFinalization(std::function<void()> finalization);
void RunUnitFinalizations();
// Ends the program at once with the exit code, after the units' shut-down code.
[[noreturn]] void Halt(int exitCode);

}  // namespace Program
