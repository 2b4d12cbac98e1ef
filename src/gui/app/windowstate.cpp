#include "gui/app/windowstate.h"

#include <QSettings>

namespace {
const QString KeyGeometry = QStringLiteral("windowgeometry");
const QString KeyTreeWidth = QStringLiteral("treewidth");
const QString KeyTasksSplit = QStringLiteral("taskssplit");
const QString KeyLogsSplit = QStringLiteral("logssplit");
const QString KeyHistorySplit = QStringLiteral("historysplit");

QByteArray bytes(const QSettings &store, const QString &key)
{
    const QVariant value = store.value(key);
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}
} // namespace

WindowState loadWindowState(const QSettings &store)
{
    WindowState state;
    if (store.status() != QSettings::NoError)
        return state;
    state.geometry = bytes(store, KeyGeometry);
    bool ok = false;
    const int width = store.value(KeyTreeWidth).toInt(&ok);
    state.treeWidth = ok && width > 0 ? width : 0;
    state.tasksSplit = bytes(store, KeyTasksSplit);
    state.logsSplit = bytes(store, KeyLogsSplit);
    state.historySplit = bytes(store, KeyHistorySplit);
    return state;
}

void saveWindowState(QSettings &store, const WindowState &state)
{
    store.setValue(KeyGeometry, state.geometry);
    store.setValue(KeyTreeWidth, state.treeWidth);
    store.setValue(KeyTasksSplit, state.tasksSplit);
    store.setValue(KeyLogsSplit, state.logsSplit);
    store.setValue(KeyHistorySplit, state.historySplit);
}
