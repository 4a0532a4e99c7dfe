#include "window/qt/SysMenu.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <QWidget>

TSystemMenu::TSystemMenu(QWidget* owner)
    : QObject(owner), FOwner(owner), FMenu(new QMenu(owner)),
      FMinimize(new QAction(tr("Mi&nimize"), this)),
      FClose(new QAction(tr("&Close"), this)) {
  FMenu->setObjectName("SystemMenu");
  connect(FMinimize, &QAction::triggered, this, [this] { FOwner->window()->showMinimized(); });
  connect(FClose, &QAction::triggered, this, [this] { FOwner->window()->close(); });

  // Keyboard openings anywhere in the window, also while a box has the
  // focus: the menu then opens at the window's top-left corner.
  for (const QKeySequence& keys : {QKeySequence(Qt::Key_Menu),
                                   QKeySequence(Qt::SHIFT | Qt::Key_F10)}) {
    auto* shortcut = new QShortcut(keys, owner);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &TSystemMenu::PopupFromKeyboard);
  }
  // Right-clicks that reach the owner: on its background, or on a child
  // (a label, a frame) that has no menu of its own.
  owner->installEventFilter(this);
  Rebuild();
}

TSystemMenu::~TSystemMenu() {
  if (FOwner)
    FOwner->removeEventFilter(this);
}

void TSystemMenu::SetSystemMenu(QMenu* popup) {
  FPopup = popup;
  Rebuild();
}

void TSystemMenu::Rebuild() {
  // clear() deletes only the separators made here; the actions belong to
  // this object and to the popup menu.
  FMenu->clear();
  FMenu->addAction(FMinimize);
  FMenu->addAction(FClose);
  if (!FPopup)
    return;
  for (QAction* item : FPopup->actions()) {
    if (item->isSeparator() || item->text() == "-")
      FMenu->addSeparator();
    else
      FMenu->addAction(item);
  }
}

void TSystemMenu::Popup(const QPoint& globalPos) {
  Rebuild();
  FMenu->popup(globalPos);
}

void TSystemMenu::PopupFromKeyboard() {
  QWidget* window = FOwner->window();
  Popup(window->mapToGlobal(QPoint(0, 0)));
}

bool TSystemMenu::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FOwner && event->type() == QEvent::ContextMenu) {
    auto* menuEvent = static_cast<QContextMenuEvent*>(event);
    Popup(menuEvent->globalPos());
    menuEvent->accept();
    return true;
  }
  return QObject::eventFilter(watched, event);
}
