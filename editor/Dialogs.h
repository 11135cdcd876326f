#pragma once

#include <filesystem>
#include <optional>
#include <string>

class QWidget;

// What the open-file dialog shows: its title, the file name it is preset with
// and its filter as "description|pattern" ("All Files (*.*)|*.*").
struct TOpenDialogSettings {
  std::string Title;
  std::string FileName;
  std::string Filter;
};

// The modal dialogs of the window. The window owns one; the program uses the
// Qt dialogs below, tests hand the window one that answers from a script.
class TDialogs {
 public:
  virtual ~TDialogs() = default;

  // A one-line edit with the caption and the prompt, pre-filled with Text and
  // fully selected, taking at most 255 characters; OK is the default button,
  // Cancel answers Escape. The edited text on OK, nothing on Cancel.
  virtual std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                              const std::string& text) = 0;
  // A warning with the buttons Yes and No; Yes is the default button, No
  // answers Escape. True when the user chose Yes.
  virtual bool WarningYesNo(const std::string& message) = 0;
  // A warning with a single OK button.
  virtual void WarningOk(const std::string& message) = 0;
  // The error box in which every handler of the window reports its failure.
  virtual void ErrorBox(const std::string& message) = 0;
  // The open-file dialog. The chosen file as a Linux path (the file need not
  // exist, its folder must), nothing when the user cancelled.
  virtual std::optional<std::filesystem::path> OpenFile(const TOpenDialogSettings& settings) = 0;
};

// The dialogs as Qt shows them, modal to the parent window.
class TQtDialogs : public TDialogs {
 public:
  explicit TQtDialogs(QWidget* parent) : parent_(parent) {}

  std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                      const std::string& text) override;
  bool WarningYesNo(const std::string& message) override;
  void WarningOk(const std::string& message) override;
  void ErrorBox(const std::string& message) override;
  std::optional<std::filesystem::path> OpenFile(const TOpenDialogSettings& settings) override;

 private:
  QWidget* parent_;
};

// The plain message box (a text and an OK button, the application's title as
// its caption); the program installs it as the platform's ShowMessage.
void ShowPlainMessageBox(const std::string& message);
