/*
 * Tests the main window TfmMain in a temporary prefix. At creation it lists one root entry per
 * settings folder found in the system hive, then the external folder named in the program's INI
 * file, and shows each root's visible sub-folders as nodes. The fixture sets the program path to
 * C:\Editor\VelmRegEdit, so the INI file sits beside it. MakeWindow gives the window scripted
 * dialogs and a halt callback that only collects exit codes. Tests drive the window through its
 * menu slots and check the tree, node paths, dialogs shown and the INI file's bytes.
 */
#include "editor/MainForm.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Program.h"
#include "store/VelmFolderReg.h"
#include "tests/editor/ScriptedDialogs.h"
#include "tests/support/TempPrefix.h"

namespace {

using testsupport::HiveDword;
using testsupport::HiveKey;
using testsupport::HiveString;
using Strings = std::vector<std::string>;

// The first column's text is the caption the tree shows for a node.
std::string Text(const QTreeWidgetItem* node) {
  return node->text(0).toStdString();
}

// The tree as indented captions, each level two blanks deeper.
Strings Dump(const QTreeWidget& tree) {
  Strings lines;
  // A generic lambda cannot name itself, so it takes itself as its first argument to recurse,
  // visiting children depth first in tree order.
  const auto dump = [&](const auto& self, const QTreeWidgetItem* node, int depth) -> void {
    lines.push_back(std::string(2 * depth, ' ') + Text(node));
    for (int i = 0; i < node->childCount(); ++i) self(self, node->child(i), depth + 1);
  };
  for (int i = 0; i < tree.topLevelItemCount(); ++i) dump(dump, tree.topLevelItem(i), 0);
  return lines;
}

Strings RootCaptions(const QTreeWidget& tree) {
  Strings captions;
  for (int i = 0; i < tree.topLevelItemCount(); ++i) captions.push_back(Text(tree.topLevelItem(i)));
  return captions;
}

// On a miss the test is marked failed but the parent is returned, so the checks that follow run on
// a real node rather than on null.
QTreeWidgetItem* Child(QTreeWidgetItem* node, const std::string& caption) {
  for (int i = 0; i < node->childCount(); ++i) {
    if (Text(node->child(i)) == caption) return node->child(i);
  }
  ADD_FAILURE() << "no child " << caption << " below " << Text(node);
  return node;
}

bool SetDosAttrib(const std::filesystem::path& path, const std::string& value) {
  // The value is stored in the user.DOSATTRIB extended attribute. On file systems without user
  // extended attributes the call fails and false is returned.
  return ::setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
}

// A prefix with installations below drive C:, the program in C:\Editor (so its
// INI file is C:\Editor\VelmRegEdit.Ini) and a window made on demand.
class MainFormTest : public ::testing::Test {
 protected:
  // The window then takes C:\Editor\VelmRegEdit as its program path, which is where IniFile below
  // gets its path from.
  MainFormTest() {
    std::filesystem::create_directories(prefix.DriveC() / "Editor");
    Program::OverrideProgramPath("C:\\Editor\\VelmRegEdit");
  }
  // The window is destroyed first, while the program path still points at C:\Editor, and only then
  // is the override cleared for the next test.
  ~MainFormTest() override {
    window.reset();
    Program::OverrideProgramPath("");
  }

  std::filesystem::path Folder(const std::string& relative) {
    const std::filesystem::path path = prefix.DriveC() / relative;
    std::filesystem::create_directories(path);
    return path;
  }
  void WriteFile(const std::string& relative, const std::string& content = "x") {
    testsupport::TempPrefix::WriteFile(prefix.DriveC() / relative, content);
  }
  std::filesystem::path IniFile() const { return prefix.DriveC() / "Editor" / "VelmRegEdit.Ini"; }
  void WriteIni(const std::string& content) {
    testsupport::TempPrefix::WriteFile(IniFile(), content);
  }
  // Reading in binary returns CR LF line ends as written, so the text compares byte for byte with
  // what WriteIni was given.
  std::string ReadIni() const {
    std::ifstream in(IniFile(), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  // One installation "Marrowgate A" at C:\A\ and one with two at C:\B1\, C:\B2\.
  void WriteTwoProducts() {
    // Sub, Deeper, Second and KeyB1 become nodes, while B2 has a settings folder with nothing
    // below it.
    Folder("A/Admin/Settings/Sub/Deeper");
    Folder("A/Admin/Settings/Second");
    Folder("B1/Admin/Settings/KeyB1");
    Folder("B2/Admin/Settings");
    prefix.WriteSystemReg(
        HiveKey("Software\\Wow6432Node\\Velmarine\\Marrowgate A",
                {HiveString("RootDir", "C:\\A\\")}) +
            HiveKey("Software\\Wow6432Node\\Velmarine\\Marrowgate B",
                    {HiveDword("MultipleInstalls", 1), HiveString("RootDir", "C:\\B1\\"),
                     HiveString("RootDir2", "C:\\B2\\")}),
        testsupport::HiveArch::Win64);
  }

  // The raw pointer is taken before the dialogs move into the window, so it stays valid only while
  // that window lives. A second call builds a new window, and the old one is destroyed on
  // assignment, after the new one exists.
  TfmMain& MakeWindow() {
    auto dialogs = std::make_unique<editortest::TScriptedDialogs>();
    script = dialogs.get();
    // The halt callback only records the exit code, so a window that halts leaves the test process
    // running.
    window = std::make_unique<TfmMain>(TfmMain::TServices{
        std::move(dialogs), [this](int exitCode) { haltCodes.push_back(exitCode); }});
    return *window;
  }

  testsupport::TempPrefix prefix;
  editortest::TScriptedDialogs* script = nullptr;
  std::vector<int> haltCodes;
  std::unique_ptr<TfmMain> window;
};

TEST_F(MainFormTest, OneRootEntryPerSettingsFolderThenTheExternalOne) {
  WriteTwoProducts();
  Folder("Ext/Key");
  WriteIni("[External Reg]\r\nExtReg=C:\\Ext\\\r\n");
  TfmMain& form = MakeWindow();

  // Product roots come first in discovery order and the external folder last, its caption carrying
  // the folder in brackets.
  EXPECT_EQ(RootCaptions(*form.tvKeys),
            (Strings{"Marrowgate A", "Marrowgate B (C:\\B1\\)", "Marrowgate B (C:\\B2\\)",
                     "External Reg (C:\\Ext\\)"}));
  Strings lines;
  // The external entry's line is the INI key and value.
  for (const TSettingsFolder& entry : form.FSettingsFolders) lines.push_back(entry.Line());
  EXPECT_EQ(lines,
            (Strings{"Marrowgate A=C:\\A\\Admin\\Settings\\",
                     "Marrowgate B (C:\\B1\\)=C:\\B1\\Admin\\Settings\\",
                     "Marrowgate B (C:\\B2\\)=C:\\B2\\Admin\\Settings\\", "ExtReg=C:\\Ext\\"}));
  // When folders are found, building the window shows no dialog and never halts.
  EXPECT_TRUE(script->Calls.empty());
  EXPECT_TRUE(haltCodes.empty());
  // Only the first root is expanded, by one level.
  QTreeWidgetItem* first = form.tvKeys->topLevelItem(0);
  EXPECT_TRUE(first->isExpanded());
  EXPECT_FALSE(Child(first, "Sub")->isExpanded());
  for (int i = 1; i < form.tvKeys->topLevelItemCount(); ++i)
    EXPECT_FALSE(form.tvKeys->topLevelItem(i)->isExpanded());
  // Nothing is selected; the store is rooted at the first settings folder.
  EXPECT_TRUE(form.tvKeys->selectedItems().isEmpty());
  EXPECT_EQ(form.SelectedNode(), nullptr);
  ASSERT_NE(form.FRegFolder, nullptr);
  EXPECT_EQ(form.FRegFolder->GetCurrentPath(), "C:\\A\\Admin\\Settings\\");
}

// Hidden and system folders, names starting with a dot and plain files are left out. "Alpha"
// before "ArchiveByAttribute" before "beta", and "Y" before "z", show that names are ordered
// without regard to case.
TEST_F(MainFormTest, NodesAreTheVisibleSubFoldersDepthFirstInNameOrder) {
  Folder("A/Admin/Settings/beta/Inner");
  Folder("A/Admin/Settings/Alpha/z");
  Folder("A/Admin/Settings/Alpha/Y");
  Folder("A/Admin/Settings/.hidden/Inside");
  Folder("A/Admin/Settings/name.with.dots");
  WriteFile("A/Admin/Settings/Plain.rgf");
  WriteFile("A/Admin/Settings/Alpha/NoExtension");
  // Hidden and system attributes as Wine keeps them, where the file system can.
  const bool xattrs = SetDosAttrib(Folder("A/Admin/Settings/HiddenByAttribute"), "0x2") &&
                      SetDosAttrib(Folder("A/Admin/Settings/SystemByAttribute"), "0x4");
  // Without extended attributes these two folders would show as ordinary ones, so they are removed
  // and only the name rule is tested.
  if (!xattrs) {
    std::filesystem::remove(prefix.DriveC() / "A/Admin/Settings/HiddenByAttribute");
    std::filesystem::remove(prefix.DriveC() / "A/Admin/Settings/SystemByAttribute");
  }
  // The archive attribute alone does not hide a folder, so this one is listed whether or not the
  // attribute could be set.
  SetDosAttrib(Folder("A/Admin/Settings/ArchiveByAttribute"), "0x20");
  prefix.WriteSystemReg(
      HiveKey("Software\\Velmarine\\Marrowgate A", {HiveString("RootDir", "C:\\A\\")}));
  TfmMain& form = MakeWindow();

  EXPECT_EQ(Dump(*form.tvKeys),
            (Strings{"Marrowgate A", "  Alpha", "    Y", "    z", "  ArchiveByAttribute", "  beta",
                     "    Inner", "  name.with.dots"}));
  if (!xattrs) std::cout << "[ NOTE     ] no extended attributes here: name rule only\n";
  // Every node shows the closed folder, and the open one while selected.
  const auto check = [&](const auto& self, const QTreeWidgetItem* node) -> void {
    EXPECT_EQ(TfmMain::ImageIndex(node), 0) << Text(node);
    EXPECT_EQ(TfmMain::SelectedIndex(node), 1) << Text(node);
    for (int i = 0; i < node->childCount(); ++i) self(self, node->child(i));
  };
  check(check, form.tvKeys->topLevelItem(0));
}

TEST_F(MainFormTest, KeyPathsAndRootPathsOfNodes) {
  WriteTwoProducts();
  TfmMain& form = MakeWindow();
  QTreeWidgetItem* root = form.tvKeys->topLevelItem(0);
  QTreeWidgetItem* sub = Child(root, "Sub");
  QTreeWidgetItem* deeper = Child(sub, "Deeper");
  QTreeWidgetItem* keyB1 = Child(form.tvKeys->topLevelItem(1), "KeyB1");

  // A key path is relative to its root: empty for the root itself, then each folder name followed
  // by a backslash.
  EXPECT_EQ(form.GetNodeKeyPath(root), "");
  EXPECT_EQ(form.GetNodeKeyPath(sub), "Sub\\");
  EXPECT_EQ(form.GetNodeKeyPath(deeper), "Sub\\Deeper\\");
  EXPECT_EQ(form.GetNodeKeyPath(keyB1), "KeyB1\\");
  // The root and every node below it share that root's settings folder.
  for (QTreeWidgetItem* node : {root, sub, deeper})
    EXPECT_EQ(form.GetNodeRootPath(node), "C:\\A\\Admin\\Settings\\");
  EXPECT_EQ(form.GetNodeRootPath(keyB1), "C:\\B1\\Admin\\Settings\\");
  EXPECT_EQ(form.GetNodeRootPath(form.tvKeys->topLevelItem(2)), "C:\\B2\\Admin\\Settings\\");
  // No node: nothing to give.
  EXPECT_EQ(form.GetNodeKeyPath(nullptr), "");
  EXPECT_EQ(form.GetNodeRootPath(nullptr), "");
}

// The INI section and key match without regard to case and the value is trimmed of blanks.
// Otherwise the folder is kept as written, with or without a trailing backslash and in its own
// letter case. A missing folder, an empty value, another section or an empty file give no external
// entry.
TEST_F(MainFormTest, ExternalFolderIsRestoredExactlyAsStored) {
  WriteTwoProducts();
  Folder("Ext/Inner");
  struct Case {
    std::string ini;
    std::optional<std::string> folder;  // the restored root entry's folder, if any
  };
  const std::vector<Case> cases = {
      {"[External Reg]\r\nExtReg=C:\\Ext\r\n", "C:\\Ext"},
      {"[external reg]\nEXTREG =  c:\\ext\\  \n", "c:\\ext\\"},
      {"[External Reg]\r\nExtReg=C:\\Missing\\\r\n", std::nullopt},
      {"[External Reg]\r\nExtReg=\r\n", std::nullopt},
      {"[Other]\r\nExtReg=C:\\Ext\\\r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    WriteIni(c.ini);
    TfmMain& form = MakeWindow();
    // There are always three product roots, and a fourth only when the INI folder was restored.
    ASSERT_EQ(form.tvKeys->topLevelItemCount(), c.folder ? 4 : 3);
    if (c.folder) {
      QTreeWidgetItem* external = form.tvKeys->topLevelItem(3);
      EXPECT_EQ(Text(external), "External Reg (" + *c.folder + ")");
      EXPECT_EQ(form.FSettingsFolders.back().Line(), "ExtReg=" + *c.folder);
      EXPECT_EQ(form.GetNodeRootPath(external), *c.folder);
      EXPECT_EQ(form.GetNodeRootPath(Child(external, "Inner")), *c.folder);
      EXPECT_FALSE(external->isExpanded());
    }
    // Creating the window only reads the INI file, so its bytes stay as written.
    EXPECT_EQ(ReadIni(), c.ini);  // reading writes nothing
  }
  // No INI file at all.
  std::filesystem::remove(IniFile());
  // Without an INI file, none is created at start.
  EXPECT_EQ(MakeWindow().tvKeys->topLevelItemCount(), 3);
  EXPECT_FALSE(std::filesystem::exists(IniFile()));
}

TEST_F(MainFormTest, OpeningExternalFoldersAddsRootsAndRemembersTheLast) {
  WriteTwoProducts();
  Folder("Ext/Key");
  Folder("Other Ext");
  WriteIni("; kept\r\n[External Reg]\r\nExtReg=C:\\Gone\\\r\n[More]\r\nA=1\r\n");
  TfmMain& form = MakeWindow();
  const int widthBefore = form.TreeClientWidth();

  // The user moves into a folder and confirms the preset name.
  script->OpenFileAnswers = {prefix.DriveC() / "Ext" / "Select Settings Folder",
                             prefix.DriveC() / "Ext" / "Select Settings Folder", std::nullopt,
                             prefix.DriveC() / "Other Ext" / "any.file"};
  // The chosen file's folder becomes the root: picking the preset name inside Ext gives C:\Ext\,
  // and only the ExtReg value is rewritten in place.
  form.OpenExternalReg1Click();
  EXPECT_EQ(ReadIni(), "; kept\r\n[External Reg]\r\nExtReg=C:\\Ext\\\r\n[More]\r\nA=1\r\n");
  // Opening the same folder again adds a second root entry rather than being refused. The
  // cancelled dialog adds nothing and leaves the INI file unchanged.
  form.OpenExternalReg1Click();  // the same folder again
  form.OpenExternalReg1Click();  // cancelled
  EXPECT_EQ(ReadIni(), "; kept\r\n[External Reg]\r\nExtReg=C:\\Ext\\\r\n[More]\r\nA=1\r\n");
  form.OpenExternalReg1Click();
  // Any file name works: "any.file" in Other Ext stores C:\Other Ext\.
  EXPECT_EQ(ReadIni(), "; kept\r\n[External Reg]\r\nExtReg=C:\\Other Ext\\\r\n[More]\r\nA=1\r\n");

  EXPECT_EQ(Dump(*form.tvKeys),
            (Strings{"Marrowgate A", "  Second", "  Sub", "    Deeper", "Marrowgate B (C:\\B1\\)",
                     "  KeyB1", "Marrowgate B (C:\\B2\\)", "External Reg (C:\\Ext\\)", "  Key",
                     "External Reg (C:\\Ext\\)", "  Key", "External Reg (C:\\Other Ext\\)"}));
  EXPECT_EQ(form.GetNodeRootPath(form.tvKeys->topLevelItem(4)), "C:\\Ext\\");
  EXPECT_EQ(form.GetNodeRootPath(form.tvKeys->topLevelItem(5)), "C:\\Other Ext\\");
  for (int i = 3; i < 6; ++i) EXPECT_FALSE(form.tvKeys->topLevelItem(i)->isExpanded());
  EXPECT_TRUE(form.tvKeys->selectedItems().isEmpty());
  // Roots added later stay collapsed, nothing gets selected, and the tree keeps the width it had
  // at creation.
  EXPECT_EQ(form.TreeClientWidth(), widthBefore);

  // The cancelled dialog counts too, and every call shows the same caption, preset name and filter
  // as odExtReg.
  ASSERT_EQ(script->Calls.size(), 4u);
  for (const editortest::TDialogCall& call : script->Calls) {
    EXPECT_EQ(call.Kind, editortest::TDialogCall::OpenFile);
    EXPECT_EQ(call.Caption, "Select Root Folder");
    EXPECT_EQ(call.Text, "Select Settings Folder");
    EXPECT_EQ(call.Value, "All Files (*.*)|*.*");
  }

  // The next start restores the last folder only.
  window.reset();
  // Only the last folder opened is in the INI file, so the new window has one external root after
  // the three product roots.
  EXPECT_EQ(RootCaptions(*MakeWindow().tvKeys).back(), "External Reg (C:\\Other Ext\\)");
  EXPECT_EQ(window->tvKeys->topLevelItemCount(), 4);
}

TEST_F(MainFormTest, FailedIniWriteIsReportedAndTheRootEntryStays) {
  WriteTwoProducts();
  Folder("Ext");
  TfmMain& form = MakeWindow();
  // A folder in the INI file's place cannot be replaced by a file.
  std::filesystem::create_directories(IniFile());
  script->OpenFileAnswers = {prefix.DriveC() / "Ext" / "Select Settings Folder"};
  // Triggering the menu action, rather than calling the slot, checks that the action is connected
  // to it.
  form.OpenExternalReg1->trigger();
  // The write fails because a folder occupies the INI file's path. The error names the file in its
  // Windows form, and the new root entry stays.
  EXPECT_EQ(script->Errors(), Strings{"Unable to write to C:\\Editor\\VelmRegEdit.Ini"});
  EXPECT_EQ(RootCaptions(*form.tvKeys).back(), "External Reg (C:\\Ext\\)");
}

TEST_F(MainFormTest, NoSettingsFolderWarnsAndHalts) {
  Folder("Ext");
  WriteIni("[External Reg]\r\nExtReg=C:\\Ext\\\r\n");
  // An empty hive and a hive whose only root has no settings folder both count as having no
  // settings folders.
  for (const std::string& hive : {std::string(), HiveKey("Software\\Velmarine\\Marrowgate",
                                                         {HiveString("RootDir", "C:\\None\\")})}) {
    prefix.WriteSystemReg(hive);
    TfmMain& form = MakeWindow();
    // The warning is the only dialog and the halt callback gets exit code 0. The window gets no
    // roots, not even the external folder from the INI file, and no store.
    EXPECT_EQ(script->Warnings(), Strings{"No Marrowgate Folders available."});
    EXPECT_EQ(script->Calls.size(), 1u);
    EXPECT_EQ(haltCodes, std::vector<int>{0});
    EXPECT_EQ(form.tvKeys->topLevelItemCount(), 0);
    EXPECT_EQ(form.FRegFolder, nullptr);
    haltCodes.clear();
  }
}

// Marrowgate B's MultipleInstalls is a string, so discovery raises after Marrowgate A was already
// found.
TEST_F(MainFormTest, DiscoveryErrorLeavesAnEmptyWindowThatStaysUsable) {
  Folder("A/Admin/Settings");
  Folder("Ext/Key");
  prefix.WriteSystemReg(
      HiveKey("Software\\Velmarine\\Marrowgate A", {HiveString("RootDir", "C:\\A\\")}) +
      HiveKey("Software\\Velmarine\\Marrowgate B", {HiveString("MultipleInstalls", "yes")}));
  TfmMain& form = MakeWindow();
  // The error is shown instead of halting, and Marrowgate A is dropped as well: the window keeps
  // no folders at all.
  EXPECT_EQ(script->Errors(), Strings{"Invalid data type for 'MultipleInstalls'"});
  EXPECT_TRUE(haltCodes.empty());
  EXPECT_EQ(form.tvKeys->topLevelItemCount(), 0);
  EXPECT_TRUE(form.FSettingsFolders.empty());
  EXPECT_EQ(form.FRegFolder, nullptr);
  // An external folder opened now is the first root entry, with its own folder.
  script->OpenFileAnswers = {prefix.DriveC() / "Ext" / "x"};
  // With no roots, the opened folder becomes root entry 0, and its nodes take their root path from
  // it.
  form.OpenExternalReg1Click();
  ASSERT_EQ(form.tvKeys->topLevelItemCount(), 1);
  EXPECT_EQ(form.GetNodeRootPath(Child(form.tvKeys->topLevelItem(0), "Key")), "C:\\Ext\\");
}

TEST_F(MainFormTest, NamesWithEqualsSignKeepTheirCaptionAndFolder) {
  Folder("A=B/Admin/Settings/K=V");
  Folder("C/Admin/Settings");
  prefix.WriteSystemReg(
      HiveKey("Software\\Velmarine\\Marrowgate=1", {HiveString("RootDir", "C:\\C\\")}) +
      HiveKey("Software\\Velmarine\\Marrowgate 2",
              {HiveDword("MultipleInstalls", 1), HiveString("RootDir", "C:\\A=B\\")}));
  TfmMain& form = MakeWindow();
  // Captions follow the order FindSettingsFolders returns, and the sub-folder K=V keeps its "=" in
  // its key path.
  EXPECT_EQ(RootCaptions(*form.tvKeys), (Strings{"Marrowgate 2 (C:\\A=B\\)", "Marrowgate=1"}));
  QTreeWidgetItem* first = form.tvKeys->topLevelItem(0);
  EXPECT_EQ(form.GetNodeRootPath(first), "C:\\A=B\\Admin\\Settings\\");
  EXPECT_EQ(form.GetNodeKeyPath(Child(first, "K=V")), "K=V\\");
  EXPECT_EQ(form.GetNodeRootPath(form.tvKeys->topLevelItem(1)), "C:\\C\\Admin\\Settings\\");
  EXPECT_EQ(form.FSettingsFolders[1].Line(), "Marrowgate=1=C:\\C\\Admin\\Settings\\");
}

// The tree is as wide as the widest caption shown at creation, plus 60.
TEST_F(MainFormTest, TreeWidthFollowsTheCaptionsShownAtCreation) {
  WriteTwoProducts();
  Folder("Ext");
  // A caption of forty letters W is wider than any other, so showing it must widen the tree.
  const std::string longName(40, 'W');
  // The folder is created if one is given, a fresh window is measured, and the folder is removed
  // again, so each call starts from the same drive C:.
  const auto widthWith = [&](const std::string& folder) {
    if (!folder.empty()) Folder(folder);
    const int width = MakeWindow().TreeClientWidth();
    if (!folder.empty()) std::filesystem::remove_all(prefix.DriveC() / folder);
    return width;
  };
  const int base = widthWith("");
  EXPECT_GT(base, 60);
  // Not shown: below a collapsed node, or in a later root entry.
  EXPECT_EQ(widthWith("A/Admin/Settings/Sub/" + longName), base);
  EXPECT_EQ(widthWith("B1/Admin/Settings/" + longName), base);
  // Shown: a child of the first root, an external folder restored at start.
  EXPECT_GT(widthWith("A/Admin/Settings/" + longName), base);
  // The folder this INI names is created by widthWith below, so it is restored at start and its
  // caption is shown.
  WriteIni("[External Reg]\r\nExtReg=C:\\" + longName + "\\\r\n");
  EXPECT_GT(widthWith(longName), base);
}

TEST_F(MainFormTest, LayoutMenusAndDialogSettings) {
  WriteTwoProducts();
  TfmMain& form = MakeWindow();
  EXPECT_EQ(form.windowTitle().toStdString(), "Velmarine Registry Editor");
  EXPECT_EQ(form.MainMenu1->actions().size(), 2);
  EXPECT_EQ(form.File1->title().toStdString(), "&File");
  EXPECT_EQ(form.OpenExternalReg1->text().toStdString(), "Open External Reg...");
  EXPECT_EQ(form.Edit1->title().toStdString(), "&Edit");
  EXPECT_EQ(form.Refresh1->text().toStdString(), "Refresh");
  EXPECT_EQ(form.Refresh1->shortcut(), QKeySequence(Qt::Key_F5));
  EXPECT_EQ(form.New1->title().toStdString(), "New");
  const std::vector<std::pair<QAction*, std::string>> items = {{form.StringValue1, "String Value"},
                                                               {form.NumberValue1, "Integer Value"},
                                                               {form.FloatValue1, "Float Value"},
                                                               {form.Rename1, "Rename"},
                                                               {form.Delete1, "Delete"}};
  for (const auto& [action, text] : items) EXPECT_EQ(action->text().toStdString(), text);
  // The value list's popup menu holds the New submenu, then Rename and Delete, in that order.
  EXPECT_EQ(form.puValues->actions(),
            (QList<QAction*>{form.New1->menuAction(), form.Rename1, form.Delete1}));
  EXPECT_EQ(form.odExtReg.Title, "Select Root Folder");
  EXPECT_EQ(form.odExtReg.FileName, "Select Settings Folder");
  EXPECT_EQ(form.odExtReg.Filter, "All Files (*.*)|*.*");
  EXPECT_EQ(form.tvKeys->indentation(), 19);

  // Four distinct 16 x 16 images.
  for (int i = 0; i < TImageList::Count; ++i) {
    // Each image is 16 by 16 and differs pixel for pixel from every earlier one.
    EXPECT_EQ(form.ilKeys.Image(i).size(), QSize(16, 16));
    for (int j = 0; j < i; ++j)
      EXPECT_NE(form.ilKeys.Image(i).toImage(), form.ilKeys.Image(j).toImage());
  }

  // Shown, the list is in report form with its three columns.
  EXPECT_TRUE(form.lvData->header()->isHidden());
  form.show();
  EXPECT_FALSE(form.lvData->header()->isHidden());
  const QTreeWidgetItem* header = form.lvData->headerItem();
  EXPECT_EQ(header->text(0).toStdString(), "Name");
  EXPECT_EQ(header->text(1).toStdString(), "Type");
  EXPECT_EQ(header->text(2).toStdString(), "Data");
  EXPECT_EQ(form.lvData->header()->sectionSize(0), 150);
  EXPECT_EQ(form.lvData->header()->sectionSize(1), 100);
  // Trying to resize the first column to 80 leaves it at 150, so the column widths are fixed.
  form.lvData->header()->resizeSection(0, 80);
  EXPECT_EQ(form.lvData->header()->sectionSize(0), 150);
  EXPECT_EQ(form.centralWidget()->width(), 755);
  EXPECT_EQ(form.centralWidget()->height() + form.StatusBar1->height(), 524);
  // The tree's inner width, frame excluded, is exactly the width TreeClientWidth reports.
  EXPECT_EQ(form.tvKeys->width() - 2 * form.tvKeys->frameWidth(), form.TreeClientWidth());
}

}  // namespace
