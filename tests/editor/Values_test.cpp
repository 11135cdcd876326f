/*
 * Drives the main window's value list against value files on disk in a throw-away Wine prefix.
 * Each test writes .rgf files into key folders, opens the window through ValuesWindowTest, selects
 * a key in the tree, and compares the rows, status text and folder fields, while the scripted
 * dialogs record any box shown. Further tests move the selection by collapse, Ctrl+click and
 * expander click, refresh with F5, count repaints of the list, and measure how its columns share
 * the width.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QSplitter>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/WinFile.h"
#include "tests/editor/ValuesFixture.h"

namespace valuestest {
namespace {

namespace fs = std::filesystem;

using ValueListTest = ValuesWindowTest;

// The row name is the file name less ".rgf", and the type is shown in capitals. STRING rows get
// image 3 and the others image 2. The data column holds the stored text as it is, so "007" and
// "1,5" stay unparsed.
TEST_F(ValueListTest, ListsEveryValueFileWithImageTypeAndStoredData) {
  const fs::path key = Settings() / "Sub";
  Write(key / "Str.rgf", ValueFile("String", "5", "hello"));
  Write(key / "Int.rgf", ValueFile("Integer", "4", "007"));
  Write(key / "Flt.rgf", ValueFile("float", "8", "1,5"));
  Write(key / "Day.rgf", ValueFile("DATE", "8", "12/31/2020 23:59:59"));
  Write(key / "Unk.rgf", ValueFile("Unknown", "3", "???"));
  Write(key / "Bin.rgf", ValueFile("Binary", "2", "01 ab"));
  Write(key / "a.b.rgf", ValueFile("String", "3", "a.b"));
  // A file named only ".rgf" gives a row with an empty name.
  Write(key / ".rgf", ValueFile("String", "7", "no name"));
  Write(key / "notes.txt", "not a value");
  Write(key / "Sys.rgf", ValueFile("String", "3", "sys"));
  // Sets DOS attributes on Sys.rgf through the extended attribute that Wine reads; the length 3
  // leaves out the terminator. The file must still be listed.
  ASSERT_EQ(::setxattr((key / "Sys.rgf").c_str(), "user.DOSATTRIB", "0x6", 3, 0), 0);
  Write(key / "Locked.rgf", ValueFile("Integer", "4", "-5"));
  // A read-only value is listed like any other.
  fs::permissions(key / "Locked.rgf", fs::perms::owner_write, fs::perm_options::remove);
  Open();

  Select("Sub");

  const std::vector<TRow> expected = {
      {"", 3, "STRING", "no name"},   {"a.b", 3, "STRING", "a.b"},
      {"Bin", 2, "BINARY", "01 ab"},  {"Day", 2, "DATE", "12/31/2020 23:59:59"},
      {"Flt", 2, "FLOAT", "1,5"},     {"Int", 2, "INTEGER", "007"},
      {"Locked", 2, "INTEGER", "-5"}, {"Str", 3, "STRING", "hello"},
      {"Sys", 3, "STRING", "sys"},    {"Unk", 2, "UNKNOWN", "???"},
  };
  EXPECT_EQ(Rows(), expected);
  // The status text and the folder object both end with the key's backslash, while FCurrentRoot
  // stays the settings folder alone.
  EXPECT_EQ(Window().StatusText(), std::string(kSettingsFolder) + "Sub\\");
  EXPECT_EQ(Window().FCurrentRoot, kSettingsFolder);
  EXPECT_EQ(Window().FRegFolder->GetCurrentPath(), std::string(kSettingsFolder) + "Sub\\");
  EXPECT_TRUE(Script().Calls.empty());
}

TEST_F(ValueListTest, RowsKeepTheOrderOfTheSearch) {
  // Byte order and the search's order (ignoring case) differ for these names.
  for (const char* name : {"b", "A", "_x", "C", "a1"})
    Write(Settings() / "Sub" / (std::string(name) + ".rgf"), ValueFile("String", "0", ""));
  // The expected order comes from a WinFile search over the same pattern, so the test holds
  // whatever order that search yields; substr drops the four characters of ".rgf".
  std::vector<std::string> searched;
  WinFile::TFileSearch search;
  WinFile::TSearchRec found;
  for (bool more =
           search.FindFirst(std::string(kSettingsFolder) + "Sub\\*.rgf", WinFile::faAnyFile, found);
       more; more = search.FindNext(found))
    searched.push_back(found.Name.substr(0, found.Name.size() - 4));
  // All five files must be found, or the comparison below would prove nothing.
  ASSERT_EQ(searched.size(), 5u);
  Open();

  Select("Sub");

  EXPECT_EQ(RowNames(), searched);
  // With sorting off, the list keeps the order in which rows were added.
  EXPECT_FALSE(Window().lvData->isSortingEnabled());
}

TEST_F(ValueListTest, RootNodeListsTheSettingsFolderItself) {
  Write(Settings() / "Top.rgf", ValueFile("Integer", "4", "1"));
  Write(Settings() / "Sub" / "Below.rgf", ValueFile("Integer", "4", "2"));
  Open();
  // Sub is selected first, so the root's listing has to replace rows that came from another key.
  Select("Sub");

  Select("");

  EXPECT_EQ(Rows(), (std::vector<TRow>{{"Top", 2, "INTEGER", "1"}}));
  EXPECT_EQ(Window().StatusText(), kSettingsFolder);
  EXPECT_EQ(Window().FRegFolder->GetCurrentPath(), kSettingsFolder);
}

TEST_F(ValueListTest, KeyWithoutValuesStaysOpenForANewValue) {
  Write(Settings() / "Top.rgf", ValueFile("Integer", "4", "1"));
  Open();
  Select("Empty");
  ASSERT_TRUE(Rows().empty());
  Script().InputAnswers.push_back("Fresh");

  // The new value must go to the selected key's folder, not to the settings root.
  Window().StringValue1->trigger();

  // A new string value is written with size 0 and an empty data line.
  EXPECT_EQ(ReadWholeFile(Settings() / "Empty" / "Fresh.rgf"), ValueFile("String", "0", ""));
  EXPECT_FALSE(fs::exists(Settings() / "Fresh.rgf"));
  EXPECT_EQ(Rows(), (std::vector<TRow>{{"Fresh", 3, "STRING", ""}}));
}

// A key folder whose name is not UTF-8 (made on Windows in its code page)
// still names its folder.
TEST_F(ValueListTest, KeyFolderWhoseNameIsNotUtf8ListsItsValues) {
  const std::string folder = "Caf\xe9";
  fs::create_directories(Settings() / folder);
  Write(Settings() / folder / "V.rgf", ValueFile("Integer", "4", "1"));
  Open();
  QTreeWidgetItem* root = Window().tvKeys->topLevelItem(0);
  QTreeWidgetItem* node = nullptr;
  // The node is found by key path rather than by caption, since GetNodeKeyPath hands back the
  // folder's own bytes.
  for (int i = 0; i < root->childCount(); ++i) {
    if (Window().GetNodeKeyPath(root->child(i)) == folder + "\\") node = root->child(i);
  }
  ASSERT_NE(node, nullptr);

  Window().tvKeys->setCurrentItem(node);

  EXPECT_EQ(Rows(), (std::vector<TRow>{{"V", 2, "INTEGER", "1"}}));
  EXPECT_EQ(Window().StatusText(), std::string(kSettingsFolder) + folder + "\\");
}

TEST_F(ValueListTest, NodeImagesFollowTheSelectionAndRefreshRereadsTheKey) {
  // The window is shown so that the later F5 key press can reach the tree.
  Open().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
  QTreeWidgetItem* sub = Node("Sub");
  QTreeWidgetItem* deeper = Node("Sub\\Deeper");
  QTreeWidgetItem* empty = Node("Empty");
  // Image 0 marks an unselected key and 1 the selected one; selecting another key puts the old one
  // back to 0.
  EXPECT_EQ(TfmMain::ImageIndex(sub), 0);

  Select("Sub");
  EXPECT_EQ(TfmMain::ImageIndex(sub), 1);
  Select("Sub\\Deeper");
  EXPECT_EQ(TfmMain::ImageIndex(sub), 0);
  EXPECT_EQ(TfmMain::ImageIndex(deeper), 1);
  EXPECT_EQ(Window().StatusText(), std::string(kSettingsFolder) + "Sub\\Deeper\\");

  // The file is written after the listing, so only a reread shows it. The window must be active
  // for the key click to reach the tree.
  Write(Settings() / "Sub" / "Deeper" / "Late.rgf", ValueFile("Integer", "4", "3"));
  Window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
  QTest::keyClick(Window().tvKeys, Qt::Key_F5);

  EXPECT_EQ(Rows(), (std::vector<TRow>{{"Late", 2, "INTEGER", "3"}}));
  EXPECT_EQ(TfmMain::ImageIndex(sub), 0);
  EXPECT_EQ(TfmMain::ImageIndex(deeper), 1);
  EXPECT_EQ(TfmMain::ImageIndex(empty), 0);
  // Every node's selected image stays 1, whatever its current image.
  for (QTreeWidgetItem* node : {sub, deeper, empty}) EXPECT_EQ(TfmMain::SelectedIndex(node), 1);
}

// Ctrl+click on the selected key would leave the tree without a selection while
// the list still shows that key's values; the key stays selected instead.
TEST_F(ValueListTest, CtrlClickKeepsTheSelectedKey) {
  Open().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
  Select("Sub");
  QTreeWidgetItem* sub = Node("Sub");
  QTreeWidget& tree = *Window().tvKeys;

  // The click hits the middle of Sub's row, in viewport coordinates, with Ctrl held.
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::ControlModifier,
                    tree.visualItemRect(sub).center());

  EXPECT_TRUE(sub->isSelected());
  EXPECT_EQ(Window().SelectedNode(), sub);
  EXPECT_EQ(TfmMain::ImageIndex(sub), 1);
  // A new value still lands in Sub, so the commands go on acting on the kept selection.
  Script().InputAnswers.push_back("Fresh");
  Window().StringValue1->trigger();
  EXPECT_EQ(ReadWholeFile(Settings() / "Sub" / "Fresh.rgf"), ValueFile("String", "0", ""));
  EXPECT_EQ(RowNames(), std::vector<std::string>{"Fresh"});
}

// A collapse hides the nodes below; when the selected key is one of them the
// collapsed node takes the selection, so the list, the status bar and the
// commands never act on a key that the tree does not show.
TEST_F(ValueListTest, CollapsedNodeTakesTheSelectionOnlyFromANodeItHides) {
  // Each key holds one value named after it, so the list tells which key it shows.
  const auto valueOf = [](const std::string& keyPath) {
    // For "Sub", rfind gives npos and npos + 1 wraps to 0, so the whole path is the name.
    return keyPath.empty() ? std::string("Root") : keyPath.substr(keyPath.rfind('\\') + 1);
  };
  // Backslashes become slashes so the key path maps onto the prefix's folders; "" yields the
  // settings folder.
  const auto folderOf = [this](std::string keyPath) {
    std::replace(keyPath.begin(), keyPath.end(), '\\', '/');
    return Settings() / keyPath;
  };
  const auto statusOf = [](const std::string& keyPath) {
    // "" gives the settings folder itself; "Sub\\Deeper" gives it plus "Sub\\Deeper\\".
    return std::string(kSettingsFolder) + keyPath + (keyPath.empty() ? "" : "\\");
  };
  for (const char* key : {"", "Sub", "Sub\\Deeper", "Empty"})
    Write(folderOf(key) / (valueOf(key) + ".rgf"), ValueFile("Integer", "1", "1"));

  struct Case {
    const char* Selected;
    const char* Collapsed;
    const char* SelectedAfter;
  };
  // The selection moves only in the first two cases, where the collapsed node hides the selected
  // one.
  for (const Case& c : {
           Case{"Sub\\Deeper", "Sub", "Sub"},  // the parent
           Case{"Sub\\Deeper", "", ""},        // the grand-parent
           Case{"Empty", "Sub", "Empty"},      // a node beside the selection
           Case{"", "Sub", ""},                // a node below the selection
           Case{"Sub", "Sub", "Sub"},          // the selected node itself
       }) {
    SCOPED_TRACE(std::string("select \"") + c.Selected + "\", collapse \"" + c.Collapsed + "\"");
    // Each case gets a new window, so no earlier selection or collapse carries over.
    Open();
    QTreeWidget& tree = *Window().tvKeys;
    // Everything is expanded so that each collapse below hides something.
    tree.expandAll();
    Select(c.Selected);
    QTreeWidgetItem* const before = Node(c.Selected);
    QTreeWidgetItem* const after = Node(c.SelectedAfter);

    tree.collapseItem(Node(c.Collapsed));

    EXPECT_EQ(Window().SelectedNode(), after);
    EXPECT_EQ(tree.currentItem(), after);
    // Exactly one item is selected: the one that took over.
    EXPECT_EQ(tree.selectedItems(), QList<QTreeWidgetItem*>{after});
    EXPECT_EQ(TfmMain::ImageIndex(after), 1);
    if (before != after) {
      EXPECT_EQ(TfmMain::ImageIndex(before), 0);
    }
    EXPECT_EQ(RowNames(), std::vector<std::string>{valueOf(c.SelectedAfter)});
    EXPECT_EQ(Window().StatusText(), statusOf(c.SelectedAfter));

    Script().InputAnswers.push_back("Fresh");
    Window().StringValue1->trigger();
    EXPECT_EQ(ReadWholeFile(folderOf(c.SelectedAfter) / "Fresh.rgf"), ValueFile("String", "0", ""));
    if (before != after) {
      EXPECT_FALSE(fs::exists(folderOf(c.Selected) / "Fresh.rgf"));
    }
    EXPECT_TRUE(Script().Errors().empty());
    // The new file is removed so that the next case lists one value per key again.
    fs::remove(folderOf(c.SelectedAfter) / "Fresh.rgf");
  }
}

// The click on the expander collapses without selecting anything itself; the
// collapsed node then holds the selection and nothing else takes it.
TEST_F(ValueListTest, ExpanderClickAboveTheSelectedKeySelectsTheCollapsedNode) {
  Write(Settings() / "Sub" / "InSub.rgf", ValueFile("Integer", "1", "1"));
  Open().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
  QTreeWidget& tree = *Window().tvKeys;
  tree.expandAll();
  Select("Sub\\Deeper");
  QTreeWidgetItem* sub = Node("Sub");
  const QRect caption = tree.visualItemRect(sub);

  // Half an indentation left of the item's rect falls on Sub's branch indicator, so the click only
  // toggles it.
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {},
                    QPoint(caption.left() - tree.indentation() / 2, caption.center().y()));

  // ASSERT, since the checks below mean nothing if the click did not collapse Sub.
  ASSERT_FALSE(sub->isExpanded());
  EXPECT_EQ(Window().SelectedNode(), sub);
  EXPECT_EQ(tree.selectedItems(), QList<QTreeWidgetItem*>{sub});
  EXPECT_EQ(RowNames(), std::vector<std::string>{"InSub"});
  EXPECT_EQ(Window().StatusText(), std::string(kSettingsFolder) + "Sub\\");
}

TEST_F(ValueListTest, RefreshWithoutASelectedNodeDoesNothing) {
  Write(Settings() / "Top.rgf", ValueFile("Integer", "4", "1"));
  Open();

  // Right after Open no key is selected, so Refresh has no key to reread and shows no box.
  Window().Refresh1->trigger();

  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(Script().Calls.empty());
}

// A folder named like a value file is a key: the listing skips it and goes on.
TEST_F(ValueListTest, KeyFolderNamedLikeAValueFileIsNoRow) {
  // The folder matches the *.rgf pattern of the search, yet it gives neither a row nor an error,
  // and both files are still listed.
  fs::create_directories(Settings() / "Sub" / "Folder.rgf");
  Write(Settings() / "Sub" / "After.rgf", ValueFile("String", "1", "x"));
  Write(Settings() / "Sub" / "Before.rgf", ValueFile("String", "1", "y"));
  Open();

  Select("Sub");

  EXPECT_EQ(RowNames(), (std::vector<std::string>{"After", "Before"}));
  EXPECT_TRUE(Script().Errors().empty());
}

TEST_F(ValueListTest, TypeLineThatNamesNoTypeIsShownInBrackets) {
  // A trailing blank, an unknown word and an empty line each name no type; the line is shown as
  // stored inside brackets, with image 2.
  Write(Settings() / "Sub" / "Odd.rgf", ValueFile("Integer ", "4", "12"));
  Write(Settings() / "Sub" / "Other.rgf", ValueFile("Colour", "3", "red"));
  Write(Settings() / "Sub" / "Void.rgf", ValueFile("", "0", "x"));
  Open();

  Select("Sub");

  EXPECT_EQ(Rows(), (std::vector<TRow>{{"Odd", 2, "[Integer ]", "12"},
                                       {"Other", 2, "[Colour]", "red"},
                                       {"Void", 2, "[]", "x"}}));
  EXPECT_TRUE(Script().Errors().empty());
}

TEST_F(ValueListTest, UnreadableValueEndsTheListingWithAnError) {
  const fs::path key = Settings() / "Sub";
  Write(key / "A.rgf", ValueFile("String", "1", "a"));
  // The link points to a missing target, so the search finds B.rgf but reading it fails.
  fs::create_symlink(key / "missing-target", key / "B.rgf");
  Write(key / "C.rgf", ValueFile("String", "1", "c"));
  Open();

  Select("Sub");

  ASSERT_EQ(Script().Errors(), std::vector<std::string>{"File not found"});
  // B's row is added before its file is read, so it stays with no image (-1) and empty columns,
  // and C is never listed.
  EXPECT_EQ(Rows(), (std::vector<TRow>{{"A", 3, "STRING", "a"}, {"B", -1, "", ""}}));
  // The status text and the current path are still set to the key despite the error.
  EXPECT_EQ(Window().StatusText(), std::string(kSettingsFolder) + "Sub\\");
  EXPECT_EQ(Window().FRegFolder->GetCurrentPath(), std::string(kSettingsFolder) + "Sub\\");
}

TEST_F(ValueListTest, KeyFolderRemovedAfterStartListsNothing) {
  Write(Settings() / "Top.rgf", ValueFile("Integer", "4", "1"));
  Open();
  // The node was built at Open and stays in the tree after its folder is gone.
  fs::remove_all(Settings() / "Sub");

  Select("Sub");

  EXPECT_TRUE(Rows().empty());
  // A missing folder lists nothing and shows no error box.
  EXPECT_TRUE(Script().Errors().empty());
  EXPECT_EQ(Window().StatusText(), std::string(kSettingsFolder) + "Sub\\");
}

// A root entry whose folder lacks the final backslash still lists the folder
// that its values are read from and written to; the entry stays as stored.
TEST_F(ValueListTest, RootFolderWithoutTrailingBackslashListsTheRightFolder) {
  const fs::path external = prefix_.DriveC() / "Ext";
  fs::create_directories(external / "Inner");
  Write(external / "Inner" / "Deep.rgf", ValueFile("Integer", "4", "4"));
  // C:\ExtInner is a decoy: joining "C:\Ext" and "Inner\" without a backslash would list Wrong.rgf
  // instead of Deep.rgf.
  fs::create_directories(prefix_.DriveC() / "ExtInner");
  Write(prefix_.DriveC() / "ExtInner" / "Wrong.rgf", ValueFile("Integer", "4", "5"));
  Open();
  Window().AddExternalReg("C:\\Ext");
  // The external entry is the second top-level node; its one child is Inner.
  QTreeWidgetItem* root = Window().tvKeys->topLevelItem(1);
  ASSERT_EQ(root->childCount(), 1);

  Window().tvKeys->setCurrentItem(root->child(0));

  EXPECT_EQ(Rows(), (std::vector<TRow>{{"Deep", 2, "INTEGER", "4"}}));
  EXPECT_EQ(Window().StatusText(), "C:\\Ext\\Inner\\");
  EXPECT_EQ(Window().FCurrentRoot, "C:\\Ext");
  EXPECT_EQ(Window().FSettingsFolders.back().Folder, "C:\\Ext");
  EXPECT_EQ(root->text(0).toStdString(), "External Reg (C:\\Ext)");
}

// Counts Paint events on the watched object and returns false so that every paint still happens.
class CountPaints : public QObject {
 public:
  int Paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

TEST_F(ValueListTest, ListRepaintsOncePerListing) {
  // Sub and Sub\Deeper each get 300 values, so going from one to the other keeps the scroll bar.
  for (const char* key : {"Sub", "Sub/Deeper"}) {
    for (int i = 0; i < 300; ++i) {
      std::string name = "V";
      name += std::to_string(i);
      name += ".rgf";
      Write(Settings() / key / name, ValueFile("Integer", "4", std::to_string(i)));
    }
  }
  Write(Settings() / "Empty" / "One.rgf", ValueFile("String", "0", ""));
  Open().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
  CountPaints counter;
  Window().lvData->viewport()->installEventFilter(&counter);

  Select("Empty");
  // processEvents delivers the pending paint, so the count shows how many paints the listing
  // caused.
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.Paints, 1);

  // A listing that shows or hides the scroll bar lays the list out anew; the
  // listings counted here keep it.
  Select("Sub");
  QCoreApplication::processEvents();
  // Paints from the Sub listing are dropped; only the switch to Sub\Deeper is counted.
  counter.Paints = 0;
  Select("Sub\\Deeper");
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.Paints, 1);
  ASSERT_EQ(Rows().size(), 300u);

  counter.Paints = 0;
  Window().Refresh1->trigger();
  QCoreApplication::processEvents();
  // A refresh of the same key also costs a single paint.
  EXPECT_EQ(counter.Paints, 1);
}

TEST_F(ValueListTest, DataColumnTakesTheRestOfTheListWidth) {
  Open().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
  QTreeWidget& list = *Window().lvData;

  // The window's own size first.
  EXPECT_EQ(list.columnWidth(2), list.viewport()->width() - 150 - 100);
  Window().resize(1100, Window().height());
  QCoreApplication::processEvents();
  EXPECT_EQ(list.columnWidth(2), list.viewport()->width() - 150 - 100);

  struct Case {
    int ClientWidth;
    int NameWidth;
    int DataWidth;
  };
  // The frame is the list's width beyond its viewport, added so that the viewport comes out at
  // ClientWidth.
  const int frame = list.width() - list.viewport()->width();
  for (const Case& c :
       {Case{700, 150, 450}, Case{700, 200, 400}, Case{1000, 150, 750}, Case{250, 150, 0}}) {
    SCOPED_TRACE(c.ClientWidth);
    list.header()->resizeSection(0, c.NameWidth);
    // The window is widened first so that the splitter has room for the list width asked for.
    Window().resize(c.ClientWidth + 400, Window().height());
    QCoreApplication::processEvents();
    const QList<int> sizes = Window().Splitter1->sizes();
    const int listWidth = c.ClientWidth + frame;
    // The splitter total is kept; the list gets listWidth and the first pane the remainder.
    Window().Splitter1->setSizes({sizes[0] + sizes[1] - listWidth, listWidth});
    QCoreApplication::processEvents();
    // ASSERT, since the expected widths only hold at this viewport width.
    ASSERT_EQ(list.viewport()->width(), c.ClientWidth);
    EXPECT_EQ(list.columnWidth(0), c.NameWidth);
    // The type column stays 100 at every width.
    EXPECT_EQ(list.columnWidth(1), 100);
    EXPECT_EQ(list.columnWidth(2), c.DataWidth);
  }
}

}  // namespace
}  // namespace valuestest
