/*
 * Tests the main window's value commands against real value files in a key folder named "Sub". The
 * commands covered are changing a value through the input box, creating, renaming and deleting
 * values, and the refusals for separator names, a vanished key folder, and a missing selection or
 * store. Each test queues its dialog answers in Script() before it triggers an action, then checks
 * the recorded dialog calls, the file bytes and the listed rows. A file written after the listing
 * ("Zed", from WriteUnlisted) shows whether a command refreshed: it appears in the rows only if
 * the key was listed again.
 */
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/FormatSettings.h"
#include "tests/editor/ValuesFixture.h"

namespace valuestest {
namespace {

namespace fs = std::filesystem;
using editortest::TDialogCall;

// The key "Sub" listed, with a value file of every kind.
class CommandsTest : public ValuesWindowTest {
 protected:
  // One value file of each kind, plus the type "Colour" that the editor does not write to. The
  // assert makes sure all seven are listed before any test relies on the rows.
  void SetUp() override {
    ValuesWindowTest::SetUp();
    Write(Key() / "Str.rgf", ValueFile("String", "5", "hello"));
    Write(Key() / "Int.rgf", ValueFile("Integer", "4", "007"));
    Write(Key() / "Flt.rgf", ValueFile("Float", "8", "1.5"));
    Write(Key() / "Day.rgf", ValueFile("Date", "8", "01/02/2003 04:05:06"));
    Write(Key() / "Unk.rgf", ValueFile("Unknown", "3", "???"));
    Write(Key() / "Bin.rgf", ValueFile("Binary", "2", "01 ab"));
    Write(Key() / "Odd.rgf", ValueFile("Colour", "3", "red"));
    Open();
    Select("Sub");
    ASSERT_EQ(Rows().size(), 7u);
  }
  void TearDown() override {
    // FormatSettings keeps the separator in static state, so a test that sets ',' would otherwise
    // leave it for the tests after it.
    FormatSettings::SetDecimalSeparator('.');
    ValuesWindowTest::TearDown();
  }

  // The folder of the key "Sub" under the settings folder; each value is a ".rgf" file named after
  // it.
  fs::path Key() const { return Settings() / "Sub"; }
  std::string File(const std::string& name) const { return ReadWholeFile(Key() / (name + ".rgf")); }

  // A file that only a listing brings into the list.
  void WriteUnlisted() { Write(Key() / "Zed.rgf", ValueFile("String", "0", "")); }
  // Reads the rows the window shows, not the folder, so a file on disk counts only once a listing
  // has picked it up.
  bool Listed(const std::string& name) const {
    const std::vector<std::string> names = RowNames();
    return std::find(names.begin(), names.end(), name) != names.end();
  }

  // An empty answer stands for Cancel. The double-click handler opens the "Change Value" input box
  // for the selected row.
  void ChangeValue(const std::string& name, const std::optional<std::string>& answer) {
    SelectRow(name);
    Script().InputAnswers.push_back(answer);
    Run(&TfmMain::lvDataDblClick);
  }
};

TEST_F(CommandsTest, ChangeAsksWithTheRowsNameTypeAndData) {
  // Cancel, so only the question is checked: the prompt upper-cases the type, and the prefilled
  // value is the stored "007", not a reformatted 7.
  ChangeValue("Int", std::nullopt);

  ASSERT_EQ(Script().Calls.size(), 1u);
  const TDialogCall& call = Script().Calls[0];
  EXPECT_EQ(call.Kind, TDialogCall::Input);
  EXPECT_EQ(call.Caption, "Change Value");
  EXPECT_EQ(call.Text, "Int (INTEGER)");
  EXPECT_EQ(call.Value, "007");
}

TEST_F(CommandsTest, ChangeWritesByTheRowsType) {
  struct Case {
    const char* Name;
    const char* Answer;
    std::string Bytes;
  };
  // "007" is written back as "7". "2,25" is accepted while the separator is '.' and is stored with
  // '.'. "-0.5e3" becomes -500, and a date without a time gets midnight.
  const std::vector<Case> cases = {
      {"Str", "bye now", ValueFile("String", "7", "bye now")},
      {"Int", "007", ValueFile("Integer", "4", "7")},
      {"Int", "-2147483648", ValueFile("Integer", "4", "-2147483648")},
      {"Flt", "2,25", ValueFile("Float", "8", "2.25")},
      {"Flt", "-0.5e3", ValueFile("Float", "8", "-500")},
      {"Day", "12/31/2020 23:59:59", ValueFile("Date", "8", "12/31/2020 23:59:59")},
      {"Day", "12.31.2020", ValueFile("Date", "8", "12/31/2020 00:00:00")},
      // An unknown value becomes a string value.
      {"Unk", "now known", ValueFile("String", "9", "now known")},
      // Nothing is written for these.
      {"Bin", "ff", ValueFile("Binary", "2", "01 ab")},
      {"Odd", "blue", ValueFile("Colour", "3", "red")},
  };
  // Each case writes Zed before the change and expects it to be listed afterwards. It then deletes
  // Zed and refreshes, so the next case starts from a list without it.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " " + c.Answer);
    WriteUnlisted();
    ChangeValue(c.Name, c.Answer);
    EXPECT_EQ(File(c.Name), c.Bytes);
    EXPECT_TRUE(Listed("Zed")) << "refreshed";
    EXPECT_TRUE(Script().Errors().empty());
    fs::remove(Key() / "Zed.rgf");
    Window().Refresh1->trigger();
  }
  // The unknown value was relisted as a string row holding the new text.
  EXPECT_EQ(Row("Unk"), (TRow{"Unk", 3, "STRING", "now known"}));
}

// Bytes that are not UTF-8 (a value written in a Windows code page) reach the
// dialog as stored, so OK on the text as it was leaves the value as it was.
TEST_F(CommandsTest, ChangeOffersTheStoredBytesOfNameAndData) {
  // These bytes are not valid UTF-8 on their own, so a conversion through UTF-8 would alter them.
  const std::string name = "Caf\xe9";
  const std::string data = "\xe0 la \xff";
  Write(Key() / (name + ".rgf"), ValueFile("String", "6", data));
  // The list is refreshed so that the new file gets a row that can be selected.
  Window().Refresh1->trigger();

  ChangeValue(name, data);

  ASSERT_EQ(Script().Calls.size(), 1u);
  EXPECT_EQ(Script().Calls[0].Text, name + " (STRING)");
  EXPECT_EQ(Script().Calls[0].Value, data);
  EXPECT_EQ(File(name), ValueFile("String", "6", data));
}

TEST_F(CommandsTest, FloatIsStoredWithTheCurrentDecimalSeparator) {
  FormatSettings::SetDecimalSeparator(',');
  // With ',' as the separator, the first parse of "0.125" stops at '.' and leaves text unread, so
  // it fails. A later attempt, the thread locale's separator or the locale-free full-stop form,
  // accepts it. The value is then stored with ','.
  ChangeValue("Flt", "0.125");
  EXPECT_EQ(File("Flt"), ValueFile("Float", "8", "0,125"));
  // Too small for a double is no error: it is stored as zero.
  ChangeValue("Flt", "1e-400");
  EXPECT_EQ(File("Flt"), ValueFile("Float", "8", "0"));
}

TEST_F(CommandsTest, CancelledChangeWritesNothingAndKeepsTheList) {
  // The rows are taken before Zed is written, so equal rows afterwards prove that a cancelled
  // change does not list the key again.
  const std::vector<TRow> before = Rows();
  WriteUnlisted();

  ChangeValue("Str", std::nullopt);

  EXPECT_EQ(File("Str"), ValueFile("String", "5", "hello"));
  EXPECT_EQ(Rows(), before);
}

TEST_F(CommandsTest, TextThatDoesNotConvertWritesNothing) {
  struct Case {
    const char* Name;
    const char* Answer;
    const char* Message;
  };
  const std::vector<Case> cases = {
      {"Int", "12a", "'12a' is not a valid integer value"},
      {"Int", "2147483648", "'2147483648' is not a valid integer value"},
      {"Int", "", "'' is not a valid integer value"},
      {"Flt", "1.5x", "1.5x is not a valid floating point Value."},
      {"Flt", "1e400", "Floating point overflow"},
      {"Flt", "-1e400", "Floating point overflow"},
      {"Day", "1/5/2020", "'1/' is not a valid integer value"},
      {"Day", "02/30/2020", "''2020/2/30 0:0:0.0'' is not a valid date and time"},
      {"Day", "12/31/2020 24:00:00", "''2020/12/31 24:0:0.0'' is not a valid date and time"},
  };
  // At the end the folder must hold the same names: no failed change may leave a file behind.
  const std::vector<std::string> files = NamesIn(Key());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " " + c.Answer);
    const std::string bytes = File(c.Name);
    const std::vector<TRow> rows = Rows();
    // The calls are cleared so that Errors() reports only this case's message.
    Script().Calls.clear();
    WriteUnlisted();

    ChangeValue(c.Name, c.Answer);

    EXPECT_EQ(Script().Errors(), std::vector<std::string>{c.Message});
    EXPECT_EQ(File(c.Name), bytes);
    // A failed conversion leaves the list as it was, so Zed stays unlisted.
    EXPECT_EQ(Rows(), rows) << "not refreshed";
    fs::remove(Key() / "Zed.rgf");
  }
  EXPECT_EQ(NamesIn(Key()), files);
}

TEST_F(CommandsTest, NewValueAsksForANameAndWritesAnEmptyOrZeroValue) {
  struct Case {
    QAction* TfmMain::*Item;
    std::string Bytes;
    TRow Row;
  };
  // Every case answers the same name, so each new value overwrites the file the one before wrote,
  // whatever its type.
  const std::vector<Case> cases = {
      {&TfmMain::StringValue1, ValueFile("String", "0", ""), {"New Value", 3, "STRING", ""}},
      {&TfmMain::NumberValue1, ValueFile("Integer", "4", "0"), {"New Value", 2, "INTEGER", "0"}},
      {&TfmMain::FloatValue1, ValueFile("Float", "8", "0"), {"New Value", 2, "FLOAT", "0"}},
  };
  // Each replaces the value the one before wrote, whatever its type.
  for (const Case& c : cases) {
    // Cleared so the assert below counts only this case's input box.
    Script().Calls.clear();
    Script().InputAnswers.push_back("New Value");

    (Window().*c.Item)->trigger();

    ASSERT_EQ(Script().Calls.size(), 1u);
    EXPECT_EQ(Script().Calls[0].Caption, "New Value");
    EXPECT_EQ(Script().Calls[0].Text, "New Value Name:");
    EXPECT_EQ(Script().Calls[0].Value, "New Value");
    EXPECT_EQ(File("New Value"), c.Bytes);
    EXPECT_EQ(Row("New Value"), c.Row);
  }
}

TEST_F(CommandsTest, CancelledNewValueWritesNothingButRefreshes) {
  const std::vector<std::string> files = NamesIn(Key());
  for (QAction* item : {Window().StringValue1, Window().NumberValue1, Window().FloatValue1}) {
    WriteUnlisted();
    // Cancel writes no file, but the command still lists the key again, so Zed shows up.
    Script().InputAnswers.push_back(std::nullopt);

    item->trigger();

    EXPECT_TRUE(Listed("Zed"));
    fs::remove(Key() / "Zed.rgf");
    EXPECT_EQ(NamesIn(Key()), files);
    Window().Refresh1->trigger();
  }
}

// A separator in a name would put the value file into another folder.
TEST_F(CommandsTest, ValueNameWithASeparatorIsRefused) {
  // The settings folder, the key folder and the rows are captured so it can be shown that no
  // refused name created a file or folder anywhere.
  const std::vector<std::string> settingsFiles = NamesIn(Settings());
  const std::vector<std::string> files = NamesIn(Key());
  const std::vector<TRow> rows = Rows();
  struct Case {
    QAction* TfmMain::*Item;
    const char* Name;
  };
  for (const Case& c : {Case{&TfmMain::StringValue1, "..\\Up"}, Case{&TfmMain::NumberValue1, "a/b"},
                        Case{&TfmMain::FloatValue1, "Deeper\\X"}, Case{&TfmMain::Rename1, "x\\y"},
                        Case{&TfmMain::Rename1, "/tmp/z"}}) {
    SCOPED_TRACE(c.Name);
    Script().Calls.clear();
    // Rename acts on the selected row; the new-value commands ignore the selection.
    SelectRow("Str");
    Script().InputAnswers.push_back(c.Name);

    (Window().*c.Item)->trigger();

    EXPECT_EQ(Script().Errors(),
              std::vector<std::string>{"The value name \"" + std::string(c.Name) +
                                       "\" holds a backslash or a slash; a value name cannot "
                                       "hold either."});
  }
  EXPECT_EQ(NamesIn(Settings()), settingsFiles);
  EXPECT_EQ(NamesIn(Key()), files);
  // "Deeper\\X" must not have created a "Deeper" folder inside the key.
  EXPECT_TRUE(NamesIn(Key() / "Deeper").empty());
  EXPECT_EQ(Rows(), rows);
}

TEST_F(CommandsTest, RenameMovesTheValueFile) {
  SelectRow("Int");
  Script().InputAnswers.push_back("Count");

  Window().Rename1->trigger();

  ASSERT_EQ(Script().Calls.size(), 1u);
  EXPECT_EQ(Script().Calls[0].Caption, "Rename Value");
  EXPECT_EQ(Script().Calls[0].Text, "New Value Name:");
  // The rename box is prefilled with the current name.
  EXPECT_EQ(Script().Calls[0].Value, "Int");
  EXPECT_FALSE(fs::exists(Key() / "Int.rgf"));
  // The file moves with its contents unchanged, "007" included.
  EXPECT_EQ(File("Count"), ValueFile("Integer", "4", "007"));
  EXPECT_TRUE(Listed("Count"));
  EXPECT_FALSE(Listed("Int"));
}

TEST_F(CommandsTest, RenameThatCannotMoveChangesNothingAndRefreshes) {
  // The name unchanged, a name taken already, Cancel.
  for (const std::optional<std::string>& answer :
       std::vector<std::optional<std::string>>{"Int", "Str", std::nullopt}) {
    SCOPED_TRACE(answer.value_or("(Cancel)"));
    WriteUnlisted();
    SelectRow("Int");
    Script().InputAnswers.push_back(answer);

    Window().Rename1->trigger();

    EXPECT_EQ(File("Int"), ValueFile("Integer", "4", "007"));
    EXPECT_EQ(File("Str"), ValueFile("String", "5", "hello"));
    EXPECT_TRUE(Listed("Zed"));
    EXPECT_TRUE(Script().Errors().empty());
    fs::remove(Key() / "Zed.rgf");
    Window().Refresh1->trigger();
  }
}

TEST_F(CommandsTest, DeleteAsksAndDeletesOnYes) {
  // The owner's write permission is removed, so the file is read-only; Delete must remove it all
  // the same.
  fs::permissions(Key() / "Bin.rgf", fs::perms::owner_write, fs::perm_options::remove);
  SelectRow("Bin");
  Script().YesNoAnswers.push_back(true);

  Window().Delete1->trigger();

  ASSERT_EQ(Script().Calls.size(), 1u);
  EXPECT_EQ(Script().Calls[0].Kind, TDialogCall::YesNo);
  EXPECT_EQ(Script().Calls[0].Text, "Are you sure you want to delete \"Bin\"?");
  EXPECT_FALSE(fs::exists(Key() / "Bin.rgf"));
  EXPECT_FALSE(Listed("Bin"));
}

TEST_F(CommandsTest, DeleteAnsweredNoKeepsTheValueAndRefreshes) {
  WriteUnlisted();
  SelectRow("Str");
  // Answering No keeps the file, but the command still refreshes, as the listed Zed shows.
  Script().YesNoAnswers.push_back(false);

  Window().Delete1->trigger();

  EXPECT_EQ(File("Str"), ValueFile("String", "5", "hello"));
  EXPECT_TRUE(Listed("Str"));
  EXPECT_TRUE(Listed("Zed"));
}

TEST_F(CommandsTest, RowCommandsWithoutASelectedRowDoNothing) {
  // With no row selected, the row commands show no dialog and do not list again.
  Window().lvData->clearSelection();
  const std::vector<TRow> rows = Rows();
  WriteUnlisted();

  Run(&TfmMain::lvDataDblClick);
  Window().Rename1->trigger();
  Window().Delete1->trigger();

  EXPECT_TRUE(Script().Calls.empty());
  EXPECT_EQ(Rows(), rows);
}

// The listed key's folder went away after the tree was built: a new value
// must not land in the settings folder, which the store then has open.
TEST_F(CommandsTest, NewValueInAKeyWhoseFolderIsGoneIsRefused) {
  // The folder is removed after the tree was built; Refresh then empties the rows, but the node
  // stays selected.
  fs::remove_all(Key());
  Window().Refresh1->trigger();
  ASSERT_TRUE(Rows().empty());
  const std::vector<std::string> settingsFiles = NamesIn(Settings());

  Window().StringValue1->trigger();

  EXPECT_EQ(Script().Errors(),
            std::vector<std::string>{"The key folder \"" + std::string(kSettingsFolder) +
                                     "Sub\\\" does not exist."});
  EXPECT_EQ(NamesIn(Settings()), settingsFiles);
}

using CommandsWithoutStateTest = ValuesWindowTest;

TEST_F(CommandsWithoutStateTest, CommandsWithoutASelectedNodeDoNothing) {
  // A value file sits directly in the settings folder, but no tree node is selected after Open.
  Write(Settings() / "Top.rgf", ValueFile("String", "0", ""));
  Open();
  const std::vector<std::string> files = NamesIn(Settings());

  for (QAction* item : {Window().StringValue1, Window().NumberValue1, Window().FloatValue1,
                        Window().Rename1, Window().Delete1, Window().Refresh1})
    item->trigger();
  Run(&TfmMain::lvDataDblClick);

  EXPECT_TRUE(Script().Calls.empty());
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(NamesIn(Settings()), files);
}

// Start-up failed before the store was made: the window stays without one.
TEST_F(CommandsWithoutStateTest, CommandsWithoutAStoreDoNothing) {
  // RootDir is written as a DWORD. Open then reports exactly one error and leaves FRegFolder null,
  // which the asserts check before the commands run.
  prefix_.WriteSystemReg(testsupport::HiveKey("Software\\Velmarine\\Marrowgate Enterprise",
                                              {testsupport::HiveDword("RootDir", 1)}));
  Open();
  ASSERT_EQ(Script().Errors().size(), 1u);
  ASSERT_EQ(Window().FRegFolder, nullptr);
  // Cleared so that only dialogs raised by the commands below would be counted.
  Script().Calls.clear();

  for (QAction* item : {Window().StringValue1, Window().NumberValue1, Window().FloatValue1,
                        Window().Rename1, Window().Delete1, Window().Refresh1})
    item->trigger();
  Run(&TfmMain::lvDataDblClick);
  // A tree change with no node must also do nothing when there is no store.
  Window().tvKeysChange(nullptr);

  EXPECT_TRUE(Script().Calls.empty());
}

}  // namespace
}  // namespace valuestest
