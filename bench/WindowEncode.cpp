// Encodes a file through the main window, offscreen, as a user's Encode
// would, so that its cost can be set beside ombrel-cli's (for example with
// valgrind --tool=callgrind):
//   QT_QPA_PLATFORM=offscreen build/ombrel-window-encode SOURCE DEST
#include "window/qt/Application.h"
#include "tests/support/GuiRecorder.h"
#include "window/qt/MainQt.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  InitializeApplication();
  const QStringList paths = QApplication::arguments().mid(1);
  if (paths.size() != 2) {
    std::fprintf(stderr, "usage: ombrel-window-encode SOURCE DEST\n");
    return 2;
  }
  // Started with the source, as from a file manager; the destination typed.
  TGuiRecorder recorder;
  TMainFormOmbrelQt form(recorder, {argv[1]});
  form.show();
  form.edNewData->setText(paths[1]);
  form.btnEncode->click();
  for (const auto& box : recorder.Boxes)
    std::fprintf(stderr, "%s\n", box.Text.c_str());
  return recorder.Boxes.size() == 1 && recorder.Boxes[0].Text == "Encoding of the file is completed"
             ? 0
             : 1;
}
