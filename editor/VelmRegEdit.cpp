#include <QApplication>

#include "editor/Dialogs.h"
#include "editor/MainForm.h"
#include "platform/Program.h"
#include "settings/MGReg.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  Program::SetShowMessageHandler(ShowPlainMessageBox);

  // The settings unit's start-up runs here.
  MGRegInitialization();

  QApplication::setApplicationName("MG Reg Editor");
  {
    TfmMain fmMain;
    fmMain.show();
    application.exec();
    // The units shut down before the window goes, as the run-time library does.
    Program::RunUnitFinalizations();
  }
  return 0;
}
