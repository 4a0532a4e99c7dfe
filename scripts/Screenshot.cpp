// Takes pictures of the real window as the X server shows it, for the docs
// and for checking by eye that every caption is whole:
//   xvfb-run -s '-screen 0 1024x768x24' build/ombrel-screenshot out.png
// and, with --run, of a run through the window as a user starts it: the
// window started with SOURCE, DEST typed as the destination ("-" keeps the
// one proposed), then Encode or Decode; PREFIX-third.png and
// PREFIX-two-thirds.png show it as its bar passes a third and two thirds:
//   build/ombrel-screenshot --run encode|decode SOURCE DEST PREFIX
#include "window/qt/Application.h"
#include "window/qt/GuiServicesQt.h"
#include "window/qt/MainQt.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

/// The window as the screen shows it, the frame a window manager draws
/// included.
bool Grab(QWidget& Form, const QString& Path) {
  const QRect frame = Form.frameGeometry();
  return Form.screen()
      ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
      .save(Path);
}

/// The real services, with the boxes written to standard error instead of
/// waiting for a click, and a look at the window whenever it repaints.
class TShotServices final : public IGuiServices {
public:
  std::function<void()> OnKeepResponsive;
  std::vector<std::string> Boxes;

  void AppMessageBox(const std::string& Text, const std::string&, TMsgIcon) override {
    Box(Text);
  }
  void WindowMessageBox(IFormWindow*, const std::string& Text, const std::string&) override {
    Box(Text);
  }
  bool QuestionBox(IFormWindow*, const std::string& Text, const std::string&) override {
    Box(Text);
    return false;
  }
  void NoticeBox(const std::string& Text) override { Box(Text); }
  void FailureBox(const std::string& Message, const std::string& Path) override {
    Box(Message + ". " + Path);
  }
  void SetCursor(TCursorKind Cursor) override { FReal.SetCursor(Cursor); }
  void ProcessMessages() override { FReal.ProcessMessages(); }
  void KeepResponsive() override {
    FReal.KeepResponsive();
    if (OnKeepResponsive)
      OnKeepResponsive();
  }
  std::optional<std::string> ClipboardText() override { return std::nullopt; }
  bool SetClipboardText(IFormWindow*, const std::string&) override { return false; }
  std::string HomeFolder() override { return FReal.HomeFolder(); }
  bool ExecuteOpenDialog(IFormWindow*, TOpenDialog&) override { return false; }

private:
  void Box(const std::string& Text) {
    Boxes.push_back(Text);
    std::fprintf(stderr, "%s\n", Text.c_str());
  }
  TGuiServicesQt FReal;
};

int Run(bool Encode, const std::string& Source, const std::string& Dest,
        const QString& Prefix) {
  TShotServices services;
  TMainFormOmbrelQt form(services, {Source});
  if (Dest != "-")
    form.edNewData->setText(QString::fromLocal8Bit(Dest.c_str()));
  form.show();
  if (!QTest::qWaitForWindowExposed(&form))
    return 1;
  QTest::qWait(300);

  int shots = 0;
  services.OnKeepResponsive = [&] {
    static const char* const Names[] = {"-third.png", "-two-thirds.png"};
    const QProgressBar& bar = *form.ProgressBar1;
    if (shots < 2 && bar.maximum() > 0 && 3 * bar.value() >= (shots + 1) * bar.maximum() &&
        Grab(form, Prefix + QLatin1String(Names[shots])))
      ++shots;
  };
  (Encode ? form.btnEncode : form.btnDecode)->click();
  return shots == 2 && services.Boxes.size() == 1 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  InitializeApplication();
  if (argc == 6 && std::string(argv[1]) == "--run")
    return Run(std::string(argv[2]) == "encode", argv[3], argv[4],
               QString::fromLocal8Bit(argv[5]));
  if (argc != 2) {
    std::fprintf(stderr, "usage: ombrel-screenshot OUT.png\n"
                         "       ombrel-screenshot --run encode|decode SOURCE DEST PREFIX\n");
    return 2;
  }
  TGuiServicesQt services;
  TMainFormOmbrelQt form(services, {});
  form.edSourceData->setText(QStringLiteral("/home/user/photos/holiday.jpg"));
  form.edNewData->setText(QStringLiteral("/home/user/photos/holiday.uue"));
  form.ProgressBar1->setValue(40);
  form.show();
  if (!QTest::qWaitForWindowExposed(&form))
    return 1;
  QTest::qWait(300);
  return Grab(form, QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
