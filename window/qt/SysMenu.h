#pragma once

// The window's system menu. Window managers here keep their title-bar menu
// to themselves, so the window carries its own: the standard commands
// (Minimize, Close) followed by the items of a popup menu the window names
// with SetSystemMenu. It opens on a right-click on the window's background,
// on the Menu key and on Shift+F10. Choosing an item of the popup menu
// triggers that item's own action, so its handler runs as from the popup.

#include <QMenu>
#include <QObject>
#include <QPointer>

class QAction;
class QPoint;
class QShortcut;
class QWidget;

class TSystemMenu : public QObject {
  Q_OBJECT

public:
  /// Attaches to owner; the menu's commands act on owner's window.
  explicit TSystemMenu(QWidget* owner);
  ~TSystemMenu() override;

  /// The popup menu whose items follow the standard entries; its actions
  /// stay owned by it. A separator (or an item captioned "-") gives a
  /// separator. Null leaves only the standard entries.
  void SetSystemMenu(QMenu* popup);

  /// The menu the user sees, built afresh on every opening so that each
  /// entry shows once however often it opens.
  QMenu* Menu() const { return FMenu; }
  /// Fills the menu and shows it at globalPos without waiting for a choice.
  void Popup(const QPoint& globalPos);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Rebuild();
  void PopupFromKeyboard();

  QWidget* FOwner;
  QPointer<QMenu> FPopup;
  QMenu* FMenu;
  QAction* FMinimize;
  QAction* FClose;
};
