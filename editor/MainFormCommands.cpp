#include "editor/MainForm.h"

// The value commands; filled in with the value commands' work.

void TfmMain::lvDataDblClick() {}

void TfmMain::StringValue1Click() {}

void TfmMain::NumberValue1Click() {}

void TfmMain::FloatValue1Click() {}

void TfmMain::Rename1Click() {}

void TfmMain::Delete1Click() {}

double TfmMain::ParseDateTime(const std::string&) {
  return 0.0;
}
