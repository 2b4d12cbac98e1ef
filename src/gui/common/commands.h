#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <utility>

class QAction;
class QMenu;
class QWidget;

// Runs a command; a store or file error it throws is shown in an error box
// over parent, and the program goes on.
void runGuarded(QWidget *parent, const std::function<void()> &command);

class Store;

// True when the store takes no writes, after telling so over parent: what
// would only fail half-way (a run whose log has nowhere to go) is not begun.
bool refusedAsReadOnly(QWidget *parent, const Store &store);

// An action with the given object name and caption whose handler runs guarded.
QAction *makeAction(QWidget *owner, const char *name, const QString &caption, std::function<void()> handler);

// A popup menu with captions of its own whose entries follow their actions'
// enabled state; an entry without an action is a separator.
QMenu *makePopup(QWidget *owner, const char *name, const QList<std::pair<QString, QAction *>> &items);
inline const std::pair<QString, QAction *> PopupSeparator{QString(), nullptr};
