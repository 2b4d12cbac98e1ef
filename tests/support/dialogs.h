#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// Acts on the next modal dialog once it is open: fn gets the dialog. Polls so
// that it works whatever opens the dialog and however late.
void onNextModal(const std::function<void(QWidget *)> &fn, int timeoutMs = 5000);

// Finds a child by object name and type, failing loudly when missing.
template <typename T> T *child(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}
