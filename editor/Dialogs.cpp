#include "editor/Dialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>
#include <algorithm>

#include "editor/QtText.h"

namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

QString ApplicationTitle() {
  return QCoreApplication::applicationName();
}

// "description|pattern" as a Qt name filter. On Windows "*.*" matches every
// name, on Linux only names with a dot: the Qt pattern is "*" then. When the
// description already shows a pattern, the Qt one stays hidden.
QString QtNameFilter(const std::string& filter, bool& hideDetails) {
  const std::size_t bar = filter.find('|');
  const std::string description = filter.substr(0, bar);
  const std::string given = bar == std::string::npos ? "*" : filter.substr(bar + 1);
  const std::string pattern = given == "*.*" ? std::string("*") : given;
  hideDetails = !description.empty() && description.back() == ')';
  return Q(description + " (" + pattern + ")");
}

}  // namespace

std::optional<std::string> TQtDialogs::InputBox(const std::string& caption,
                                                const std::string& prompt,
                                                const std::string& text) {
  QDialog dialog(parent_);
  dialog.setWindowTitle(ToQString(caption));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(ToQString(prompt), &dialog));
  auto* edit = new QLineEdit(&dialog);
  // The limit holds what the user types; a longer stored value must reach the
  // box whole, or OK would cut it.
  const QString current = ToQString(text);
  edit->setMaxLength(std::max<int>(255, static_cast<int>(current.size())));
  edit->setText(current);
  edit->selectAll();
  edit->setMinimumWidth(240);
  layout->addWidget(edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  edit->setFocus();
  // QDialog answers Escape with reject, which is Cancel here.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return FromQString(edit->text());
}

bool TQtDialogs::WarningYesNo(const std::string& message) {
  QMessageBox box(QMessageBox::Warning, QObject::tr("Warning"), Q(message),
                  QMessageBox::Yes | QMessageBox::No, parent_);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void TQtDialogs::WarningOk(const std::string& message) {
  QMessageBox box(QMessageBox::Warning, QObject::tr("Warning"), Q(message), QMessageBox::Ok,
                  parent_);
  box.exec();
}

void TQtDialogs::ErrorBox(const std::string& message) {
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(), Q(message), QMessageBox::Ok, parent_);
  box.exec();
}

std::optional<std::filesystem::path> TQtDialogs::OpenFile(const TOpenDialogSettings& settings) {
  QFileDialog dialog(parent_, Q(settings.Title));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // The user picks a folder by moving into it: the file itself need not exist.
  dialog.setFileMode(QFileDialog::AnyFile);
  bool hideDetails = false;
  dialog.setNameFilter(QtNameFilter(settings.Filter, hideDetails));
  dialog.setOption(QFileDialog::HideNameFilterDetails, hideDetails);
  dialog.selectFile(Q(settings.FileName));
  while (dialog.exec() == QDialog::Accepted) {
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    const std::filesystem::path file = chosen.front().toStdString();
    std::error_code error;
    if (std::filesystem::is_directory(file.parent_path(), error)) return file;
    QMessageBox::warning(&dialog, Q(settings.Title),
                         Q(file.parent_path().string() + "\nThe folder does not exist."));
  }
  return std::nullopt;
}

void ShowPlainMessageBox(const std::string& message) {
  QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), Q(message), QMessageBox::Ok);
  box.exec();
}
