#include "editor/MainForm.h"

// The value list; filled in with the value list's work.

void TfmMain::tvKeysChanging(QTreeWidgetItem*, bool&) {}

void TfmMain::tvKeysChange(QTreeWidgetItem*) {}

void TfmMain::Refresh1Click() {}

void TfmMain::lvDataResize() {}
