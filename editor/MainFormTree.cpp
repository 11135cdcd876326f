#include <QFontMetrics>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <algorithm>

#include "editor/MainForm.h"
#include "editor/QtText.h"
#include "platform/WinFile.h"
#include "store/VelmUtils.h"

namespace {

const char* const kExternalRegName = "ExtReg";
constexpr int kTreeWidthMargin = 60;

// The last name of a folder path: the text after its last backslash or colon.
std::string LastName(const std::string& folder) {
  const std::size_t separator = folder.find_last_of("\\:");
  return separator == std::string::npos ? folder : folder.substr(separator + 1);
}

}  // namespace

void TfmMain::AddFolderNode(QTreeWidgetItem* Parent, const std::string& Folder,
                            const std::string& Caption) {
  QTreeWidgetItem* const node = NewFolderNode(Folder, Caption);
  if (Parent != nullptr) {
    Parent->addChild(node);
  } else {
    tvKeys->addTopLevelItem(node);
  }
}

// The sub-tree is built before it joins the tree, so that the tree's model
// tells its views once instead of once per node.
QTreeWidgetItem* TfmMain::NewFolderNode(const std::string& Folder,
                                        const std::string& Caption) const {
  const std::string stripped = StripTrailingSlashes(Folder);
  auto* const node = new QTreeWidgetItem();
  node->setText(0, ToQString(Caption.empty() ? LastName(stripped) : Caption));
  SetImageIndexes(node, 0, 1);
  AddSubFolderNodes(node, stripped);
  return node;
}

// Hidden and system folders stay out: a search for folders never returns them.
// Plain files are skipped here, so the search need not look at them.
void TfmMain::AddSubFolderNodes(QTreeWidgetItem* Node, const std::string& StrippedFolder) const {
  WinFile::TFileSearch search;
  WinFile::TSearchRec entry;
  if (!search.FindFirstFolder(StrippedFolder + "\\*.*", WinFile::faDirectory, entry)) return;
  do {
    if (entry.Name == "." || entry.Name == "..") continue;
    if ((entry.Attr & WinFile::faDirectory) == 0) continue;
    Node->addChild(NewFolderNode(StrippedFolder + "\\" + entry.Name, ""));
  } while (search.FindNext(entry));
}

std::string TfmMain::GetNodeRootPath(const QTreeWidgetItem* Node) const {
  if (Node == nullptr) return {};
  while (Node->parent() != nullptr) Node = Node->parent();
  const int index = tvKeys->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(Node));
  if (index < 0 || index >= static_cast<int>(FSettingsFolders.size())) return {};
  return FSettingsFolders[static_cast<std::size_t>(index)].Folder;
}

std::string TfmMain::GetNodeKeyPath(const QTreeWidgetItem* Node) const {
  std::string keyPath;
  for (; Node != nullptr && Node->parent() != nullptr; Node = Node->parent()) {
    keyPath.insert(0, FromQString(Node->text(0)) + "\\");
  }
  return keyPath;
}

void TfmMain::AddExternalReg(const std::string& Folder) {
  FSettingsFolders.push_back({kExternalRegName, Folder});
  AddFolderNode(nullptr, Folder, "External Reg (" + Folder + ")");
}

void TfmMain::tvKeysCollapsed(QTreeWidgetItem* Node) {
  const QTreeWidgetItem* const selected = SelectedNode();
  if (Node == nullptr || selected == nullptr) return;
  for (const QTreeWidgetItem* above = selected->parent(); above != nullptr;
       above = above->parent()) {
    if (above == Node) {
      // Through the tree's selection, so the handlers are asked before and
      // told after, as for a click.
      tvKeys->setCurrentItem(Node, 0, QItemSelectionModel::ClearAndSelect);
      return;
    }
  }
}

// The widest caption among the nodes shown now (every ancestor expanded), plus
// a margin.
void TfmMain::FitTreeWidth() {
  const QFontMetrics metrics(tvKeys->font());
  const int textMargin =
      tvKeys->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tvKeys) + 1;
  int widest = 0;
  const auto measure = [&](const auto& self, const QTreeWidgetItem* node) -> void {
    widest = std::max(widest, metrics.horizontalAdvance(node->text(0)) + 2 * textMargin);
    if (!node->isExpanded()) return;
    for (int child = 0; child < node->childCount(); ++child) self(self, node->child(child));
  };
  for (int root = 0; root < tvKeys->topLevelItemCount(); ++root) {
    measure(measure, tvKeys->topLevelItem(root));
  }
  SetTreeClientWidth(widest + kTreeWidthMargin);
}

void TfmMain::SetTreeClientWidth(int width) {
  FTreeClientWidth = width;
  const int treeWidth = width + 2 * tvKeys->frameWidth();
  const QList<int> sizes = Splitter1->sizes();
  int total = 0;
  for (const int size : sizes) total += size;
  Splitter1->setSizes({treeWidth, std::max(total - treeWidth, 0)});
}
