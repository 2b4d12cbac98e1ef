#pragma once

#include "core/settings/settingsvalues.h"

#include <QObject>

#include <functional>

// The option values of the program: one object, handed to everything that
// reads them (the run queue, the dialogs, the scheduler, the runner). Values
// change only through change() or replace(), so that every change is told.
class Settings : public QObject {
    Q_OBJECT

public:
    explicit Settings(QObject *parent = nullptr);

    const SettingsValues &values() const { return m_values; }

    // Edits the values in place, then tells.
    void change(const std::function<void(SettingsValues &)> &edit);
    void replace(const SettingsValues &values);

signals:
    // The values have changed; before holds them as they were.
    void changed(const SettingsValues &before);

private:
    SettingsValues m_values;
};
