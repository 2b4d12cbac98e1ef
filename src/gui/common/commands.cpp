#include "gui/common/commands.h"

#include "core/common/errors.h"
#include "core/store/store.h"
#include "gui/common/prompt.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

void runGuarded(QWidget *parent, const std::function<void()> &command)
{
    try {
        command();
    } catch (const KestrixError &error) {
        prompts::error(parent, error.message());
    } catch (const std::exception &error) {
        prompts::error(parent, QString::fromLocal8Bit(error.what()));
    }
}

bool refusedAsReadOnly(QWidget *parent, const Store &store)
{
    if (!store.isReadOnly())
        return false;
    prompts::error(parent, store.readOnlyText());
    return true;
}

QAction *makeAction(QWidget *owner, const char *name, const QString &caption, std::function<void()> handler)
{
    auto *action = new QAction(caption, owner);
    action->setObjectName(QLatin1String(name));
    QObject::connect(action, &QAction::triggered, owner,
                     [owner, handler = std::move(handler)] { runGuarded(owner, handler); });
    return action;
}

QMenu *makePopup(QWidget *owner, const char *name, const QList<std::pair<QString, QAction *>> &items)
{
    auto *menu = new QMenu(owner);
    menu->setObjectName(QLatin1String(name));
    for (const auto &item : items) {
        QAction *target = item.second;
        if (!target) {
            menu->addSeparator();
            continue;
        }
        QAction *entry = menu->addAction(item.first);
        entry->setEnabled(target->isEnabled());
        QObject::connect(target, &QAction::changed, entry, [entry, target] { entry->setEnabled(target->isEnabled()); });
        QObject::connect(entry, &QAction::triggered, target, &QAction::trigger);
    }
    return menu;
}
