#pragma once

#include "app/mainwindow.h"
#include "support/fixedclock.h"
#include "support/scriptedprompt.h"

#include <QTemporaryDir>

#include <memory>

// A private program directory with a fresh store, a private settings file, a
// scripted prompt and a fixed clock; everything is put back on destruction.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();

    QString programDir() const { return m_dir.path(); }
    QString storePath() const;
    QString settingsPath() const;
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A started main window (timers off); nullptr when start-up failed.
    std::unique_ptr<TFrmVeltrane> startWindow(bool show = true);

    ScriptedPrompt prompt;
    FixedClock clock;

private:
    QTemporaryDir m_dir;
};

// Writes a store from the schema at path; fails the test on error.
void makeStore(const QString &path);
