/*
 * Builds the editor's main window, connects Qt's signals to its handler methods, and runs the
 * window's creation, destruction, show and external-folder commands. Construction lays out the
 * widgets, wires them, then runs FormCreate. FormCreate fills the key tree from the discovered
 * settings folders and from an external folder saved in the ini file, then makes the store rooted
 * at the first folder. Every Qt callback reaches its handler through RunHandler, which turns an
 * exception into an error box. SelectionMoved turns Qt's after-the-fact selection signal into an
 * ask-then-tell pair, and item data roles carry each node's image indexes.
 */
#include "editor/MainForm.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTreeWidget>
#include <exception>
#include <utility>

#include "editor/QtText.h"
#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/Program.h"
#include "platform/WinFile.h"
#include "store/VelmFolderReg.h"

namespace {

const char* const kExternalRegSection = "External Reg";
const char* const kExternalRegKey = "ExtReg";

constexpr int kClientWidth = 755;
// Height of the client area only; the menu bar's height is added when the window is sized.
constexpr int kClientHeight = 524;
constexpr int kTreeLayoutWidth = 236;
constexpr int kTreeIndentation = 19;
constexpr int kSplitterWidth = 3;
constexpr int kStatusBarHeight = 21;
constexpr int kNameColumnWidth = 150;
constexpr int kTypeColumnWidth = 100;

// Item data roles that hold the image indexes of nodes and rows.
constexpr int kImageIndexRole = Qt::UserRole + 1;
// Both roles are stored on column 0 of an item, next to its caption.
constexpr int kSelectedIndexRole = Qt::UserRole + 2;

}  // namespace

// Empty services fall back to the Qt dialogs and Program::Halt. FormCreate runs last, through
// RunHandler, so a failure there shows an error box and the constructor still completes rather
// than ending by an exception.
TfmMain::TfmMain(TServices services)
    : FDialogs(services.Dialogs ? std::move(services.Dialogs) : std::make_unique<TQtDialogs>(this)),
      FHalt(services.Halt ? std::move(services.Halt) : std::function<void(int)>([](int exitCode) {
        Program::Halt(exitCode);
      })) {
  CreateComponents();
  ConnectHandlers();
  RunHandler([this] { FormCreate(); });
}

TfmMain::~TfmMain() {
  RunHandler([this] { FormDestroy(); });
  // The widgets outlive this object's members; what they tell while they go
  // must not reach the handlers.
  for (QObject* sender : std::initializer_list<QObject*>{tvKeys, lvData, lvData->header()})
    disconnect(sender, nullptr, this, nullptr);
  // Viewport events that arrive while the widgets are torn down no longer reach eventFilter
  // either.
  lvData->viewport()->removeEventFilter(this);
}

void TfmMain::CreateComponents() {
  setWindowTitle("Velmarine Registry Editor");
  QFont font(QStringList{"MS Sans Serif"}, 8);
  font.setStyleHint(QFont::SansSerif);
  setFont(font);

  Splitter1 = new QSplitter(Qt::Horizontal, this);
  Splitter1->setHandleWidth(kSplitterWidth);
  // Neither pane can be dragged down to zero width.
  Splitter1->setChildrenCollapsible(false);
  setCentralWidget(Splitter1);

  tvKeys = new QTreeWidget(Splitter1);
  tvKeys->setColumnCount(1);
  tvKeys->setHeaderHidden(true);
  tvKeys->setIndentation(kTreeIndentation);
  tvKeys->setIconSize(QSize(TImageList::Size, TImageList::Size));
  tvKeys->setSelectionMode(QAbstractItemView::SingleSelection);
  tvKeys->setUniformRowHeights(true);

  lvData = new QTreeWidget(Splitter1);
  lvData->setColumnCount(3);
  lvData->setHeaderLabels({"Name", "Type", "Data"});
  lvData->setRootIsDecorated(false);
  lvData->setItemsExpandable(false);
  lvData->setIconSize(QSize(TImageList::Size, TImageList::Size));
  lvData->setSelectionMode(QAbstractItemView::SingleSelection);
  lvData->setAllColumnsShowFocus(true);
  lvData->setUniformRowHeights(true);
  lvData->setContextMenuPolicy(Qt::CustomContextMenu);
  QHeaderView* header = lvData->header();
  header->setStretchLastSection(false);
  header->setSectionsMovable(false);
  header->resizeSection(0, kNameColumnWidth);
  header->resizeSection(1, kTypeColumnWidth);
  // Small icons until the window shows: FormShow turns the list to report form.
  header->hide();

  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  // The value list gets the rest of the client width: 755 - 236 - 3 = 516 pixels.
  Splitter1->setSizes({kTreeLayoutWidth, kClientWidth - kTreeLayoutWidth - kSplitterWidth});
  setTabOrder(tvKeys, lvData);

  StatusBar1 = statusBar();
  StatusBar1->setFixedHeight(kStatusBarHeight);
  FStatusText = new QLabel(StatusBar1);
  // Stretch 1 lets the label fill the bar.
  StatusBar1->addWidget(FStatusText, 1);

  MainMenu1 = menuBar();
  File1 = MainMenu1->addMenu("&File");
  OpenExternalReg1 = File1->addAction("Open External Reg...");
  Edit1 = MainMenu1->addMenu("&Edit");
  Refresh1 = Edit1->addAction("Refresh");
  Refresh1->setShortcut(QKeySequence(Qt::Key_F5));
  // Added to the window itself so its F5 shortcut is live while the window is active, not only
  // through the menu.
  addAction(Refresh1);

  puValues = new QMenu(this);
  New1 = puValues->addMenu("New");
  StringValue1 = New1->addAction("String Value");
  NumberValue1 = New1->addAction("Integer Value");
  FloatValue1 = New1->addAction("Float Value");
  Rename1 = puValues->addAction("Rename");
  Delete1 = puValues->addAction("Delete");

  odExtReg = {"Select Root Folder", "Select Settings Folder", "All Files (*.*)|*.*"};

  // The client area is what lies below the menu bar.
  resize(kClientWidth, kClientHeight + MainMenu1->sizeHint().height());
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    setGeometry(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
  }
}

void TfmMain::ConnectHandlers() {
  // Each action's triggered signal calls its member handler through RunHandler.
  const auto bind = [this](QAction* action, void (TfmMain::*handler)()) {
    connect(action, &QAction::triggered, this,
            [this, handler] { RunHandler([&] { (this->*handler)(); }); });
  };
  bind(OpenExternalReg1, &TfmMain::OpenExternalReg1Click);
  bind(Refresh1, &TfmMain::Refresh1Click);
  bind(StringValue1, &TfmMain::StringValue1Click);
  bind(NumberValue1, &TfmMain::NumberValue1Click);
  bind(FloatValue1, &TfmMain::FloatValue1Click);
  bind(Rename1, &TfmMain::Rename1Click);
  bind(Delete1, &TfmMain::Delete1Click);

  // The selection, not Qt's current item: focusing the tree sets a current
  // item without selecting it, and that is no change of the selected key.
  connect(tvKeys, &QTreeWidget::itemSelectionChanged, this, &TfmMain::SelectionMoved);
  // Qt leaves the selection on a node that a collapse hides.
  connect(tvKeys, &QTreeWidget::itemCollapsed, this, &TfmMain::tvKeysCollapsed);
  connect(lvData, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
    // The requested position is in viewport coordinates, so it is mapped from the viewport to the
    // screen.
    puValues->popup(lvData->viewport()->mapToGlobal(position));
  });
  lvData->viewport()->installEventFilter(this);
  // The "Name" column keeps its minimum width.
  connect(lvData->header(), &QHeaderView::sectionResized, this,
          [this](int column, int, int newWidth) {
            // Shrinking the name column below 150 snaps it back; the resize this causes reports
            // 150, which passes the check, so there is no loop.
            if (column == 0 && newWidth < kNameColumnWidth)
              lvData->header()->resizeSection(0, kNameColumnWidth);
          });
}

// Qt tells of a selection change only afterwards; the handlers expect to be
// asked before it, with the old node still selected, and told after it.
void TfmMain::SelectionMoved() {
  const QList<QTreeWidgetItem*> selected = tvKeys->selectedItems();
  QTreeWidgetItem* const current = selected.isEmpty() ? nullptr : selected.front();
  QTreeWidgetItem* const previous = FSelectedNode;
  // A repeated signal for the node already held does nothing, so the handlers see each change
  // once.
  if (current == previous) return;
  // Ctrl+click takes the selection off the selected key, which would leave
  // its values listed with no key for the commands; the tree keeps it.
  if (current == nullptr && previous != nullptr) {
    const QSignalBlocker blocker(tvKeys);
    previous->setSelected(true);
    return;
  }
  bool allowChange = true;
  RunHandler([&] { tvKeysChanging(current, allowChange); });
  if (!allowChange) {
    const QSignalBlocker blocker(tvKeys);
    // Signals are blocked so that restoring the old node does not re-enter this method and ask
    // again.
    tvKeys->setCurrentItem(previous);
    return;
  }
  // Only an allowed change moves FSelectedNode; a veto leaves it on the old node.
  FSelectedNode = current;
  RunHandler([&] { tvKeysChange(current); });
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event) {
  if (lvData != nullptr && watched == lvData->viewport()) {
    if (event->type() == QEvent::Resize) {
      RunHandler([this] { lvDataResize(); });
    } else if (event->type() == QEvent::MouseButtonDblClick) {
      RunHandler([this] { lvDataDblClick(); });
      // The double-click is consumed so the list does not also act on it.
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TfmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Spontaneous shows come from the window system, such as restoring a minimised window; only the
  // program's own show runs FormShow.
  if (!event->spontaneous()) RunHandler([this] { FormShow(); });
}

bool TfmMain::RunHandler(const std::function<void()>& body) {
  std::string message;
  try {
    body();
    return true;
  } catch (const std::exception& error) {
    // The message is copied because the exception object ends with the catch block.
    message = error.what();
  } catch (...) {
    // Exceptions not derived from std::exception get a fixed message.
    message = "Unknown exception";
  }
  // Shown outside the catch block: the error box runs a modal event loop.
  FDialogs->ErrorBox(message);
  // False lets a caller tell a failed body from one that finished.
  return false;
}

void TfmMain::FormCreate() {
  // Root entries join together with their nodes, so that an error in the
  // discovery leaves no entry without a node.
  std::vector<TSettingsFolder> found;
  FindSettingsFolders(found);
  if (found.empty()) {
    Dialogs().WarningOk("No Marrowgate Folders available.");
    // With a Halt hook that returns, the window stays without root nodes and FRegFolder stays
    // empty.
    FHalt(0);
    return;
  }
  for (const TSettingsFolder& entry : found) {
    // Entry and node are added in the same step, so index i of FSettingsFolders matches the i-th
    // root node.
    FSettingsFolders.push_back(entry);
    AddFolderNode(nullptr, entry.Folder, entry.Name);
  }

  {
    const TIniFile ini(Program::IniFileName());
    const std::string externalReg = ini.ReadString(kExternalRegSection, kExternalRegKey, "");
    // A saved folder that is blank or no longer exists is skipped without a message.
    if (!externalReg.empty() && WinFile::DirectoryExists(externalReg)) AddExternalReg(externalReg);
  }

  // found was not empty, so at least one root node exists here.
  QTreeWidgetItem* const first = tvKeys->topLevelItem(0);
  first->setExpanded(true);
  FRegFolder = std::make_unique<TVelmRegFolder>();
  // The store starts on the first root's settings folder.
  FRegFolder->SetRootFolder(GetNodeRootPath(first));
  FitTreeWidth();
}

void TfmMain::FormDestroy() {
  FSettingsFolders.clear();
  FRegFolder.reset();
}

void TfmMain::FormShow() {
  lvData->header()->show();
}

void TfmMain::OpenExternalReg1Click() {
  const std::optional<std::filesystem::path> chosen = Dialogs().OpenFile(odExtReg);
  if (!chosen) return;
  TIniFile ini(Program::IniFileName());
  const std::string fileName = WinFile::ToWindowsPath(*chosen);
  // The folder keeps its trailing separator: C:\Data\x.ini gives C:\Data\, D:x.ini gives D:, and a
  // name with neither gives an empty folder.
  const std::size_t nameStart = fileName.find_last_of("\\:");
  const std::string folder =
      nameStart == std::string::npos ? std::string() : fileName.substr(0, nameStart + 1);
  AddExternalReg(folder);
  // Saved only after AddExternalReg returns, so a folder that raised there is not stored for the
  // next start.
  ini.WriteString(kExternalRegSection, kExternalRegKey, folder);
}

int TfmMain::ImageIndex(const QTreeWidgetItem* item) {
  const QVariant index = item->data(0, kImageIndexRole);
  // Gives -1 when the role was never set.
  return index.isValid() ? index.toInt() : -1;
}

int TfmMain::SelectedIndex(const QTreeWidgetItem* item) {
  const QVariant index = item->data(0, kSelectedIndexRole);
  return index.isValid() ? index.toInt() : -1;
}

void TfmMain::SetImageIndex(QTreeWidgetItem* item, int index) const {
  // Keeps the node's stored selected index, so only the normal image changes.
  SetImageIndexes(item, index, SelectedIndex(item));
}

void TfmMain::SetImageIndexes(QTreeWidgetItem* item, int imageIndex, int selectedIndex) const {
  item->setData(0, kImageIndexRole, imageIndex);
  // Only a non-negative selected index is stored; the icon comes from the shared cache in ilKeys.
  if (selectedIndex >= 0) item->setData(0, kSelectedIndexRole, selectedIndex);
  item->setIcon(0, ilKeys.Icon(imageIndex, selectedIndex));
}

std::string TfmMain::StatusText() const {
  return FromQString(FStatusText->text());
}

void TfmMain::SetStatusText(const std::string& text) {
  FStatusText->setText(ToQString(text));
}
