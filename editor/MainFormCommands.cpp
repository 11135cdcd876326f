#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "editor/MainForm.h"
#include "editor/MainFormRows.h"
#include "editor/QtText.h"
#include "platform/Conversions.h"
#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "store/VelmFolderReg.h"
#include "store/VelmUtils.h"

// The value commands of the list's pop-up menu and its double-click. Each asks
// through one dialog, acts on the store's open key (the key the list shows)
// and lists the key again; an error leaves the command before the refresh.

namespace {

const std::string kNewValueCaption = "New Value";
const std::string kNewValuePrompt = "New Value Name:";

// A value is a file in its key's folder: a separator in its name would put the
// file into another folder.
void CheckValueName(const std::string& name) {
  if (name.find_first_of("\\/") != std::string::npos)
    throw Exception("The value name \"" + name +
                    "\" holds a backslash or a slash; a value name cannot hold either.");
}

// The piece of `count` characters from the 1-based position `first`; empty
// beyond the end of the text.
std::string Piece(const std::string& text, std::size_t first, std::size_t count) {
  if (first > text.size()) return {};
  return text.substr(first - 1, count);
}

// A date-time field is held in 16 bits: the integer keeps its low 16 bits.
std::uint16_t DateField(const std::string& piece) {
  return static_cast<std::uint16_t>(Conversions::StrToInt(piece));
}

// A time field that is no integer counts as 0.
std::uint16_t TimeField(const std::string& piece) {
  try {
    return DateField(piece);
  } catch (const Exception&) {
    return 0;
  }
}

std::string FieldText(std::uint16_t value) {
  return value == std::numeric_limits<std::uint16_t>::max() ? std::string("?")
                                                            : std::to_string(value);
}

// Asks for the name of a new value and has it written into the listed key;
// the key is listed again after OK and after Cancel alike.
void NewValue(TfmMain& window, const std::function<void(const std::string&)>& write) {
  if (!window.FRegFolder || !window.SelectedNode()) return;
  // The key's folder may have gone since the tree was built. The store then
  // still has the root folder open, and the new value must not land there.
  if (!window.FRegFolder->OpenKey(window.GetNodeKeyPath(window.SelectedNode())))
    throw Exception("The key folder \"" + window.StatusText() + "\" does not exist.");
  if (const std::optional<std::string> name =
          window.Dialogs().InputBox(kNewValueCaption, kNewValuePrompt, kNewValueCaption)) {
    CheckValueName(*name);
    write(*name);
  }
  window.Refresh1Click();
}

}  // namespace

void TfmMain::lvDataDblClick() {
  QTreeWidgetItem* row = SelectedValueRow(*lvData);
  if (!row || !FRegFolder || !SelectedNode()) return;
  const std::string name = ValueRowName(*row);
  const std::string typeText = FromQString(row->text(1));
  const std::optional<TVelmRegFolderDataType> type = DataTypeOfName(typeText);

  const std::optional<std::string> text =
      Dialogs().InputBox("Change Value", name + " (" + typeText + ")", FromQString(row->text(2)));
  if (!text) return;

  // Each conversion runs before its write: text that does not convert writes nothing.
  if (type) {
    switch (*type) {
      case rsdUnknown:
      case rsdString:
        FRegFolder->WriteString(name, *text);
        break;
      case rsdInteger:
        FRegFolder->WriteInteger(name, Conversions::StrToInt(*text));
        break;
      case rsdFloat:
        FRegFolder->WriteFloat(name, Conversions::ExtendedToDouble(StrToFloatAnyLocale(*text)));
        break;
      case rsdDate:
        FRegFolder->WriteDate(name, ParseDateTime(*text));
        break;
      case rsdBinary:
        break;
    }
  }
  Refresh1Click();
}

void TfmMain::StringValue1Click() {
  NewValue(*this, [this](const std::string& name) { FRegFolder->WriteString(name, ""); });
}

void TfmMain::NumberValue1Click() {
  NewValue(*this, [this](const std::string& name) { FRegFolder->WriteInteger(name, 0); });
}

void TfmMain::FloatValue1Click() {
  NewValue(*this, [this](const std::string& name) { FRegFolder->WriteFloat(name, 0.0); });
}

void TfmMain::Rename1Click() {
  QTreeWidgetItem* row = SelectedValueRow(*lvData);
  if (!row || !FRegFolder || !SelectedNode()) return;
  const std::string oldName = ValueRowName(*row);
  if (const std::optional<std::string> newName =
          Dialogs().InputBox("Rename Value", kNewValuePrompt, oldName)) {
    CheckValueName(*newName);
    FRegFolder->RenameValue(oldName, *newName);
  }
  Refresh1Click();
}

void TfmMain::Delete1Click() {
  QTreeWidgetItem* row = SelectedValueRow(*lvData);
  if (!row || !FRegFolder || !SelectedNode()) return;
  const std::string name = ValueRowName(*row);
  if (Dialogs().WarningYesNo("Are you sure you want to delete \"" + name + "\"?"))
    FRegFolder->DeleteValue(name);
  Refresh1Click();
}

double TfmMain::ParseDateTime(const std::string& Text) {
  // Fields sit at fixed positions; the characters between them are never
  // looked at, so any separators pass.
  const std::uint16_t month = DateField(Piece(Text, 1, 2));
  const std::uint16_t day = DateField(Piece(Text, 4, 2));
  const std::uint16_t year = DateField(Piece(Text, 7, 4));
  const std::uint16_t hour = TimeField(Piece(Text, 12, 2));
  const std::uint16_t minute = TimeField(Piece(Text, 15, 2));
  const std::uint16_t second = TimeField(Piece(Text, 18, 2));
  try {
    const double date = Conversions::EncodeDate(year, month, day);
    const double time = Conversions::EncodeTime(hour, minute, second, 0);
    // Before the origin the whole days count back while the time of day still counts forward.
    return date < 0 ? date - time : date + time;
  } catch (const EConvertError&) {
    const char dateSeparator = FormatSettings::DateSeparator();
    const char timeSeparator = FormatSettings::TimeSeparator();
    throw EConvertError("''" + FieldText(year) + dateSeparator + FieldText(month) + dateSeparator +
                        FieldText(day) + ' ' + FieldText(hour) + timeSeparator + FieldText(minute) +
                        timeSeparator + FieldText(second) + FormatSettings::DecimalSeparator() +
                        "0'' is not a valid date and time");
  }
}
