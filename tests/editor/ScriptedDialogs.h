#pragma once

// Dialogs that answer from a script, for window tests:
//
//   auto dialogs = std::make_unique<editortest::TScriptedDialogs>();
//   editortest::TScriptedDialogs& script = *dialogs;
//   script.InputAnswers.push_back("New Name");      // OK with this text
//   script.InputAnswers.push_back(std::nullopt);    // Cancel
//   TfmMain window({std::move(dialogs), {}});
//   ... script.Calls lists every dialog shown, in order.
//
// A dialog without a scripted answer fails the test and is cancelled (No).

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "editor/Dialogs.h"

namespace editortest {

struct TDialogCall {
  enum TKind { Input, YesNo, WarningOk, Error, OpenFile };
  TKind Kind;
  std::string Caption;  // input box caption; open dialog title
  std::string Text;     // input prompt; message; open dialog preset name
  std::string Value;    // input pre-filled text; open dialog filter
};

class TScriptedDialogs : public TDialogs {
 public:
  std::deque<std::optional<std::string>> InputAnswers;
  std::deque<bool> YesNoAnswers;
  std::deque<std::optional<std::filesystem::path>> OpenFileAnswers;
  std::vector<TDialogCall> Calls;

  std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                      const std::string& text) override {
    Calls.push_back({TDialogCall::Input, caption, prompt, text});
    return Next(InputAnswers, std::optional<std::string>(), "input box \"" + caption + "\"");
  }
  bool WarningYesNo(const std::string& message) override {
    Calls.push_back({TDialogCall::YesNo, {}, message, {}});
    return Next(YesNoAnswers, false, "Yes/No box \"" + message + "\"");
  }
  void WarningOk(const std::string& message) override {
    Calls.push_back({TDialogCall::WarningOk, {}, message, {}});
  }
  void ErrorBox(const std::string& message) override {
    Calls.push_back({TDialogCall::Error, {}, message, {}});
  }
  std::optional<std::filesystem::path> OpenFile(const TOpenDialogSettings& settings) override {
    Calls.push_back({TDialogCall::OpenFile, settings.Title, settings.FileName, settings.Filter});
    return Next(OpenFileAnswers, std::optional<std::filesystem::path>(),
                "open dialog \"" + settings.Title + "\"");
  }

  // The messages of the error boxes shown, in order.
  std::vector<std::string> Errors() const { return Messages(TDialogCall::Error); }
  std::vector<std::string> Warnings() const { return Messages(TDialogCall::WarningOk); }

 private:
  template <typename T>
  static T Next(std::deque<T>& answers, T fallback, const std::string& what) {
    if (answers.empty()) {
      ADD_FAILURE() << "no scripted answer for the " << what;
      return fallback;
    }
    T answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }
  std::vector<std::string> Messages(TDialogCall::TKind kind) const {
    std::vector<std::string> messages;
    for (const TDialogCall& call : Calls) {
      if (call.Kind == kind) messages.push_back(call.Text);
    }
    return messages;
  }
};

}  // namespace editortest
