#include <QCoreApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QList>
#include <QString>
#include <QTreeWidget>
#include <array>
#include <string>

#include "editor/MainForm.h"
#include "editor/MainFormRows.h"
#include "editor/QtText.h"
#include "platform/WinFile.h"
#include "store/VelmFolderReg.h"

// The value list: the values of the selected key, one row per value file.

namespace {

constexpr int kClosedFolderImage = 0;
constexpr int kOpenFolderImage = 1;
constexpr int kValueImage = 2;
constexpr int kStringValueImage = 3;

// The type texts of the members, in member order: "UNKNOWN", "STRING", ...
const std::array<QString, rsdBinary + 1>& TypeTexts() {
  static const std::array<QString, rsdBinary + 1> texts = [] {
    std::array<QString, rsdBinary + 1> result;
    for (int type = rsdUnknown; type <= rsdBinary; ++type)
      result[static_cast<std::size_t>(type)] =
          QString::fromStdString(DataTypeName(static_cast<TVelmRegFolderDataType>(type))).toUpper();
    return result;
  }();
  return texts;
}

// The value name of a value file's name: everything before its last ".".
std::string ValueNameOf(const std::string& fileName) {
  return fileName.substr(0, fileName.rfind('.'));
}

// The list's items do not repaint while they are refilled: once, after the bracket closes.
class TUpdateBracket {
 public:
  explicit TUpdateBracket(QWidget& widget) : widget_(widget) { widget_.setUpdatesEnabled(false); }
  ~TUpdateBracket() { widget_.setUpdatesEnabled(true); }
  TUpdateBracket(const TUpdateBracket&) = delete;
  TUpdateBracket& operator=(const TUpdateBracket&) = delete;

 private:
  QWidget& widget_;
};

// Lets the window repaint and handle what else is pending. Input waits until
// the handler is done: a key or click handled in the middle of a selection
// change would move the selection again while the tree and this window are
// still half-way through the first move.
void ProcessPendingMessages() {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

void TfmMain::tvKeysChanging(QTreeWidgetItem*, bool&) {
  if (QTreeWidgetItem* const leaving = SelectedNode()) {
    SetImageIndex(leaving, kClosedFolderImage);
    ProcessPendingMessages();
  }
}

void TfmMain::tvKeysChange(QTreeWidgetItem* Node) {
  if (Node == nullptr || !FRegFolder) return;
  SetImageIndex(Node, kOpenFolderImage);
  {
    const TUpdateBracket bracket(*lvData->viewport());
    lvData->clear();
    FCurrentRoot = GetNodeRootPath(Node);
    FRegFolder->SetRootFolder(FCurrentRoot);
    // The store's root folder always ends with a backslash, so the status text
    // and the search name the folder that values are read from and written to.
    const std::string rootFolder = FRegFolder->GetCurrentPath();
    const std::string keyPath = GetNodeKeyPath(Node);
    // Opened once: the commands then act on this key even when it holds no values.
    const bool opened = FRegFolder->OpenKey(keyPath);
    const std::string keyFolder = opened ? FRegFolder->GetCurrentPath() : rootFolder + keyPath;
    SetStatusText(keyFolder);

    // The rows join the list together; those read before an error stay.
    QList<QTreeWidgetItem*> rows;
    try {
      WinFile::TFileSearch search;
      WinFile::TSearchRec found;
      if (opened && search.FindFirst(keyFolder + "*.rgf", WinFile::faAnyFile, found)) {
        do {
          // A folder named like a value file is a key, not a value.
          if ((found.Attr & WinFile::faDirectory) != 0) continue;
          const std::string name = ValueNameOf(found.Name);
          auto* const row = new QTreeWidgetItem();
          rows.append(row);
          SetValueRowName(*row, name);
          TVelmRegFolderDataType type = rsdUnknown;
          std::string typeLine;
          if (FRegFolder->TryGetDataType(name, type, typeLine)) {
            SetImageIndex(row, type == rsdString ? kStringValueImage : kValueImage);
            row->setText(1, TypeTexts()[type]);
          } else {
            // In brackets, so that the text names no type and the row is never written.
            SetImageIndex(row, kValueImage);
            row->setText(1, ToQString("[" + typeLine + "]"));
          }
          row->setText(2, ToQString(FRegFolder->ReadDataAsString(name)));
        } while (search.FindNext(found));
      }
    } catch (...) {
      lvData->addTopLevelItems(rows);
      throw;
    }
    lvData->addTopLevelItems(rows);
    // Laid out now: a layout left to the event loop would paint the list once more.
    lvData->doItemsLayout();
  }
  ProcessPendingMessages();
}

void TfmMain::Refresh1Click() {
  tvKeysChange(SelectedNode());
}

void TfmMain::lvDataResize() {
  lvData->header()->resizeSection(
      2, lvData->viewport()->width() - lvData->columnWidth(0) - lvData->columnWidth(1));
}
