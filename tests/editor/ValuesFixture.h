#pragma once

// A window on one installation of a throw-away Wine prefix, for the tests of
// the value list and the value commands. The settings folder is
// C:\Inst\Admin\Settings\ with the keys Sub, Sub\Deeper and Empty; value files
// are written before or after the window opens (the key tree is built when it
// opens).

#include <gtest/gtest.h>

#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "editor/MainForm.h"
#include "editor/MainFormRows.h"
#include "editor/QtText.h"
#include "platform/Program.h"
#include "store/VelmFolderReg.h"
#include "tests/editor/ScriptedDialogs.h"
#include "tests/support/TempPrefix.h"

namespace valuestest {

using testsupport::NamesIn;
using testsupport::ReadWholeFile;

// One row of the value list as the user sees it.
struct TRow {
  std::string Name;
  int Image = -1;
  std::string Type;
  std::string Data;
  bool operator==(const TRow&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TRow& row) {
  return out << "{\"" << row.Name << "\", " << row.Image << ", \"" << row.Type << "\", \""
             << row.Data << "\"}";
}

// A value file's bytes: the three lines, each ended by CR LF.
inline std::string ValueFile(const std::string& type, const std::string& size,
                             const std::string& data) {
  return type + "\r\n" + size + "\r\n" + data + "\r\n";
}

class ValuesWindowTest : public ::testing::Test {
 protected:
  static constexpr const char* kSettingsFolder = "C:\\Inst\\Admin\\Settings\\";

  void SetUp() override {
    prefix_.WriteSystemReg(
        testsupport::HiveKey("Software\\Velmarine\\Marrowgate Enterprise",
                             {testsupport::HiveString("RootDir", "C:\\Inst\\")}));
    std::filesystem::create_directories(Settings() / "Sub" / "Deeper");
    std::filesystem::create_directories(Settings() / "Empty");
    // The INI file goes into the prefix, where none exists.
    Program::OverrideProgramPath("C:\\VelmRegEdit");
  }

  void TearDown() override {
    window_.reset();
    Program::OverrideProgramPath("");
  }

  // The settings folder on disk.
  std::filesystem::path Settings() const {
    return prefix_.DriveC() / "Inst" / "Admin" / "Settings";
  }

  static void Write(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << file;
  }

  TfmMain& Open() {
    auto dialogs = std::make_unique<editortest::TScriptedDialogs>();
    script_ = dialogs.get();
    window_ = std::make_unique<TfmMain>(TfmMain::TServices{std::move(dialogs), {}});
    return *window_;
  }

  TfmMain& Window() { return *window_; }
  editortest::TScriptedDialogs& Script() { return *script_; }

  // The node of a key path such as "Sub\\Deeper"; the root node for "".
  QTreeWidgetItem* Node(const std::string& keyPath) const {
    QTreeWidgetItem* node = window_->tvKeys->topLevelItem(0);
    std::stringstream path(keyPath);
    std::string caption;
    while (node != nullptr && std::getline(path, caption, '\\')) {
      QTreeWidgetItem* child = nullptr;
      for (int i = 0; i < node->childCount() && child == nullptr; ++i) {
        if (node->child(i)->text(0).toStdString() == caption) child = node->child(i);
      }
      node = child;
    }
    return node;
  }

  // Selects a key as a click in the tree does.
  void Select(const std::string& keyPath) {
    QTreeWidgetItem* node = Node(keyPath);
    ASSERT_NE(node, nullptr) << keyPath;
    window_->tvKeys->setCurrentItem(node);
    ASSERT_EQ(window_->SelectedNode(), node);
  }

  std::vector<TRow> Rows() const {
    std::vector<TRow> rows;
    for (int i = 0; i < window_->lvData->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = window_->lvData->topLevelItem(i);
      rows.push_back({ValueRowName(*item), TfmMain::ImageIndex(item), FromQString(item->text(1)),
                      FromQString(item->text(2))});
    }
    return rows;
  }

  // The row of the value; an empty row when there is none.
  TRow Row(const std::string& name) const {
    for (const TRow& row : Rows()) {
      if (row.Name == name) return row;
    }
    return {};
  }

  std::vector<std::string> RowNames() const {
    std::vector<std::string> names;
    for (const TRow& row : Rows()) names.push_back(row.Name);
    return names;
  }

  // Selects the row of the value, as a click on it does.
  void SelectRow(const std::string& name) {
    for (int i = 0; i < window_->lvData->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = window_->lvData->topLevelItem(i);
      if (ValueRowName(*item) == name) {
        window_->lvData->setCurrentItem(item);
        return;
      }
    }
    FAIL() << "no row " << name;
  }

  // Runs a handler as the window's event wiring does: an error goes to the error box.
  void Run(void (TfmMain::*handler)()) {
    window_->RunHandler([&] { (window_.get()->*handler)(); });
  }

  testsupport::TempPrefix prefix_;

 private:
  std::unique_ptr<TfmMain> window_;
  editortest::TScriptedDialogs* script_ = nullptr;
};

}  // namespace valuestest
