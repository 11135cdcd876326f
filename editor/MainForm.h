#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/Dialogs.h"
#include "editor/FindSettingsFolders.h"
#include "editor/KeyImages.h"

class QAction;
class QEvent;
class QLabel;
class QMenu;
class QMenuBar;
class QShowEvent;
class QSplitter;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;
class TVelmRegFolder;

// The editor's only window: the key tree of every settings folder on the left,
// the values of the selected key on the right.
//
// Its code lives in a few files by concern: MainForm.cpp (layout, menus,
// wiring, creation, the external folder command), MainFormTree.cpp (key tree
// and root entries), MainFormValues.cpp (value list), MainFormCommands.cpp
// (value commands). Components and fields are public so tests reach them as
// the form designer would.
//
// Every handler that Qt calls runs through RunHandler: an exception never
// crosses the event loop, its message goes to the error box.
class TfmMain : public QMainWindow {
 public:
  // What the window asks of the world; tests stand in for both.
  struct TServices {
    // The modal dialogs; empty: the Qt dialogs.
    std::unique_ptr<TDialogs> Dialogs;
    // Ends the program with the exit code when no settings folder exists;
    // empty: Program::Halt. A hook that returns leaves the window empty.
    std::function<void(int)> Halt;
  };

  // Lays the window out, then runs FormCreate (which may end the program).
  explicit TfmMain(TServices services = {});
  // Runs FormDestroy.
  ~TfmMain() override;

  // Components, in the designer's order (Qt owns the widgets).
  QTreeWidget* tvKeys = nullptr;
  // The value list in report form: columns "Name", "Type", "Data"; one
  // top-level item per row, text(0) the name, text(1) the type, text(2) data.
  QTreeWidget* lvData = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  TImageList ilKeys;
  QMenuBar* MainMenu1 = nullptr;
  QMenu* Edit1 = nullptr;
  QAction* Refresh1 = nullptr;
  QAction* OpenExternalReg1 = nullptr;
  QMenu* File1 = nullptr;
  TOpenDialogSettings odExtReg;
  QMenu* puValues = nullptr;
  QMenu* New1 = nullptr;
  QAction* StringValue1 = nullptr;
  QAction* NumberValue1 = nullptr;
  QAction* FloatValue1 = nullptr;
  QAction* Rename1 = nullptr;
  QAction* Delete1 = nullptr;
  QSplitter* Splitter1 = nullptr;

  // The settings folder of the selected node's root entry.
  std::string FCurrentRoot;
  // The store through which every value is listed, read and written; empty
  // when creation failed before it was made.
  std::unique_ptr<TVelmRegFolder> FRegFolder;
  // One entry per root node of tvKeys, in the same order. Name is the part of
  // the settings-folder line before "=" ("ExtReg" for an external folder),
  // Folder the root entry's settings folder, kept apart so that a name with
  // "=" cannot move it.
  std::vector<TSettingsFolder> FSettingsFolders;

  // Window (MainForm.cpp).
  void FormCreate();
  void FormDestroy();
  void FormShow();
  void OpenExternalReg1Click();

  // Key tree (MainFormTree.cpp).
  // Adds a node for Folder below Parent (nullptr: a new root node) with the
  // caption, or the folder's last name when the caption is empty, then the
  // nodes of its sub-folders, depth first.
  void AddFolderNode(QTreeWidgetItem* Parent, const std::string& Folder,
                     const std::string& Caption);
  // The settings folder of the node's root entry; empty for no node.
  std::string GetNodeRootPath(const QTreeWidgetItem* Node) const;
  // The captions below the root node down to Node, each with a trailing
  // backslash; empty for a root node and for no node.
  std::string GetNodeKeyPath(const QTreeWidgetItem* Node) const;
  void AddExternalReg(const std::string& Folder);
  // After Node collapsed: when the selected node is hidden below it, Node
  // takes the selection, as a change of selection like any other, so the list
  // and the commands never stay on a key the tree does not show.
  void tvKeysCollapsed(QTreeWidgetItem* Node);

  // Value list (MainFormValues.cpp).
  // Before the selection moves to Node; SelectedNode() is still the node that
  // loses the selection. AllowChange false keeps the selection where it was.
  void tvKeysChanging(QTreeWidgetItem* Node, bool& AllowChange);
  // After the selection moved to Node (SelectedNode() == Node).
  void tvKeysChange(QTreeWidgetItem* Node);
  void Refresh1Click();
  void lvDataResize();

  // Value commands (MainFormCommands.cpp).
  void lvDataDblClick();
  void StringValue1Click();
  void NumberValue1Click();
  void FloatValue1Click();
  void Rename1Click();
  void Delete1Click();
  // "MM/DD/YYYY hh:nn:ss" read by character positions; raises EConvertError.
  static double ParseDateTime(const std::string& Text);

  // Runs a handler body; an Exception or std::exception ends it and its
  // message goes to the error box. True when the body ended normally.
  bool RunHandler(const std::function<void()>& body);
  TDialogs& Dialogs() { return *FDialogs; }

  // The tree's selected node as the handlers see it (see tvKeysChanging).
  QTreeWidgetItem* SelectedNode() const { return FSelectedNode; }

  // The image index (into ilKeys) of a tree node or a list row, and the
  // index shown while a tree node is selected (-1 for rows: the same).
  static int ImageIndex(const QTreeWidgetItem* item);
  static int SelectedIndex(const QTreeWidgetItem* item);
  void SetImageIndex(QTreeWidgetItem* item, int index) const;
  void SetImageIndexes(QTreeWidgetItem* item, int imageIndex, int selectedIndex) const;

  // The status bar's one text.
  std::string StatusText() const;
  void SetStatusText(const std::string& text);

  // The width of the tree's client area, as fitted at creation.
  int TreeClientWidth() const { return FTreeClientWidth; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateComponents();
  void ConnectHandlers();
  void SelectionMoved();
  void FitTreeWidth();
  void SetTreeClientWidth(int width);
  // A node with its sub-tree, built before it joins the tree.
  QTreeWidgetItem* NewFolderNode(const std::string& Folder, const std::string& Caption) const;
  void AddSubFolderNodes(QTreeWidgetItem* Node, const std::string& StrippedFolder) const;

  std::unique_ptr<TDialogs> FDialogs;
  std::function<void(int)> FHalt;
  QLabel* FStatusText = nullptr;
  QTreeWidgetItem* FSelectedNode = nullptr;
  int FTreeClientWidth = 0;
};
