// The window's own system menu: its entries, their order, and how it opens.
#include "window/qt/SysMenu.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

/// A window shaped like the main one: a label, an edit box, and the popup
/// menu pm1 that feeds the system menu.
struct TWindow {
  QWidget Form;
  QLabel* Label = new QLabel("Sour&ce Data:", &Form);
  QLineEdit* Edit = new QLineEdit(&Form);
  QMenu* pm1 = new QMenu(&Form);
  QAction* N1 = nullptr;
  QAction* item_AddToReg = nullptr;
  TSystemMenu* sm1 = nullptr;
  int Clicks = 0;

  TWindow() {
    auto* layout = new QVBoxLayout(&Form);
    layout->addWidget(Label);
    layout->addWidget(Edit);
    N1 = pm1->addAction("-");
    item_AddToReg = pm1->addAction("Associate .UUE extension with Ombrel");
    QObject::connect(item_AddToReg, &QAction::triggered, [this] { ++Clicks; });
    sm1 = new TSystemMenu(&Form);
    sm1->SetSystemMenu(pm1);
    Form.show();
    Form.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Form));
  }

  /// The entries as the user sees them; "-" for a separator, "&" removed.
  QStringList Entries() const {
    QStringList list;
    for (QAction* a : sm1->Menu()->actions())
      list << (a->isSeparator() ? QString("-") : a->text().remove('&'));
    return list;
  }
  bool MenuShown() const { return sm1->Menu()->isVisible(); }
  /// Closes the menu; the offscreen platform does not hand the activation
  /// back to the window as a window manager would, so the test does.
  void CloseMenu() {
    sm1->Menu()->hide();
    Form.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Form));
  }
};

const QStringList Expected = {"Minimize", "Close", "-", "Associate .UUE extension with Ombrel"};

} // namespace

TEST(SystemMenu, EveryWayOfOpeningShowsTheEntriesOnceInOrder) {
  TWindow w;
  const std::vector<std::pair<const char*, std::function<void()>>> openings = {
      // Through the window, as the platform delivers a real click.
      {"right-click on the background",
       [&] { QTest::mouseClick(w.Form.windowHandle(), Qt::RightButton, {}, QPoint(2, 2)); }},
      {"right-click on a label",
       [&] {
         const QPoint pos = w.Label->mapTo(&w.Form, w.Label->rect().center());
         QTest::mouseClick(w.Form.windowHandle(), Qt::RightButton, {}, pos);
       }},
      {"Menu key in the edit box", [&] { QTest::keyClick(w.Edit, Qt::Key_Menu); }},
      {"Shift+F10 in the edit box",
       [&] { QTest::keyClick(w.Edit, Qt::Key_F10, Qt::ShiftModifier); }},
  };
  for (int round = 0; round < 2; ++round)
    for (const auto& [name, open] : openings) {
      SCOPED_TRACE(name);
      w.Edit->setFocus();
      open();
      EXPECT_TRUE(w.MenuShown());
      EXPECT_EQ(w.Entries(), Expected);
      w.CloseMenu();
    }
  EXPECT_EQ(w.pm1->actions().size(), 2) << "the popup menu itself is untouched";
  EXPECT_EQ(w.Clicks, 0);
}

TEST(SystemMenu, ChoosingTheEntryRunsTheItemsHandler) {
  TWindow w;
  w.sm1->Popup(w.Form.mapToGlobal(QPoint(5, 5)));
  QAction* entry = w.sm1->Menu()->actions().last();
  EXPECT_EQ(entry, w.item_AddToReg);
  entry->trigger();
  EXPECT_EQ(w.Clicks, 1);
}

TEST(SystemMenu, StandardEntriesActOnTheWindow) {
  TWindow w;
  w.sm1->Menu()->actions().at(0)->trigger();
  EXPECT_TRUE(w.Form.windowState() & Qt::WindowMinimized);
  w.Form.showNormal();
  w.sm1->Menu()->actions().at(1)->trigger();
  EXPECT_FALSE(w.Form.isVisible());
}

TEST(SystemMenu, WithoutAPopupMenuOnlyTheStandardEntries) {
  TWindow w;
  w.sm1->SetSystemMenu(nullptr);
  w.sm1->Popup(QPoint(0, 0));
  EXPECT_EQ(w.Entries(), (QStringList{"Minimize", "Close"}));
}
