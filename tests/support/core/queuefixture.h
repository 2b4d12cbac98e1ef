#pragma once

#include "core/exec/runqueue.h"
#include "core/settings/settings.h"
#include "core/store/store.h"
#include "support/core/coreenv.h"

#include <QList>
#include <QStringList>

// A run queue on a fresh store, with the stand-in as its dbverify program and
// helpers to make datafiles and tasks and to follow the runs.
class QueueFixture {
public:
    QueueFixture();

    // A synthetic datafile of pages of 8192 bytes; misbehaviour lines go into
    // its .dbvsim file.
    QString datafile(const QString &name, int pages, const QStringList &genArgs = {},
                     const QStringList &misbehaviour = {});
    void addTasklist(int id, const QString &name = QStringLiteral("L"));
    TTaskRec addTask(int tasklistid, int id, const QString &path, int blocksize = 8192, int start = 0, int end = 0);

    // Dispatches until pred holds, as the one-second tick would.
    bool tickUntil(const std::function<bool()> &pred, int timeoutMs = 30000);
    // Waits for the reports of n runs without ticking: the queue goes on by itself.
    bool waitForReports(int n, int timeoutMs = 30000);

    QStringList states() const;
    QList<QByteArray> logContents() const;

    // Points the runs at another dbverify program.
    void setProgram(const QString &program);

    CoreEnv env;
    Store store;
    Settings settings;
    // Before the queue: its last runs may still report while it is destroyed.
    QList<RunReport> reports;
    RunQueue queue;
};
