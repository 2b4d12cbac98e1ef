#include "core/settings/settings.h"

Settings::Settings(QObject *parent) : QObject(parent) {}

void Settings::change(const std::function<void(SettingsValues &)> &edit)
{
    const SettingsValues before = m_values;
    edit(m_values);
    emit changed(before);
}

void Settings::replace(const SettingsValues &values)
{
    change([&values](SettingsValues &current) { current = values; });
}
