#include "editor/Dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <string>

namespace {

// Runs the real input box, reads what its edit holds and answers OK.
std::string TextShownAndReturned(const std::string& prefilled, std::string& returned) {
  std::string shown;
  QTimer::singleShot(0, [&shown] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* edit = dialog->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    shown = edit->text().toStdString();
    dialog->accept();
  });
  TQtDialogs dialogs(nullptr);
  returned = dialogs.InputBox("Change Value", "Name (STRING)", prefilled).value_or("<cancelled>");
  return shown;
}

TEST(QtInputBox, KeepsAPrefilledTextLongerThanTheTypingLimit) {
  for (const std::size_t length : {std::size_t{0}, std::size_t{255}, std::size_t{300}}) {
    const std::string prefilled(length, 'x');
    std::string returned;
    EXPECT_EQ(TextShownAndReturned(prefilled, returned), prefilled) << length;
    EXPECT_EQ(returned, prefilled) << length;
  }
}

// OK on a text left as it was gives back its bytes, also those that are not UTF-8
// (a value written in a Windows code page).
TEST(QtInputBox, GivesBackAnUneditedTextByteForByte) {
  using namespace std::string_literals;
  for (const std::string& prefilled : {"caf\xe9"s, "Na\xefve \xe2\x82\xac \xff\xfe"s,
                                       "\xc0\xaf\xed\xa0\x80"s, "tab\tbell\x07 nul\0end"s}) {
    std::string returned;
    TextShownAndReturned(prefilled, returned);
    EXPECT_EQ(returned, prefilled);
  }
}

}  // namespace
