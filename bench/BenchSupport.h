#pragma once

// What the benchmark programs share. Every bench/*.cpp is a program of its
// own, so this stays a header.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "editor/Dialogs.h"

namespace benchsupport {

// Dialogs that answer nothing (Cancel, No) and keep the messages of the error
// boxes: a benchmark that shows one has not measured what it meant to.
class TSilentDialogs : public TDialogs {
 public:
  std::optional<std::string> InputBox(const std::string&, const std::string&,
                                      const std::string&) override {
    return std::nullopt;
  }
  bool WarningYesNo(const std::string&) override { return false; }
  void WarningOk(const std::string&) override {}
  void ErrorBox(const std::string& message) override { Errors.push_back(message); }
  std::optional<std::filesystem::path> OpenFile(const TOpenDialogSettings&) override {
    return std::nullopt;
  }

  std::vector<std::string> Errors;
};

}  // namespace benchsupport
