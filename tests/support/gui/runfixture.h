#pragma once

#include "support/gui/modeltesters.h"
#include "support/gui/testenv.h"

#include <QByteArray>
#include <QStringList>

class QTreeWidget;

// A started window whose dbverify program is the stand-in, with helpers to
// make datafiles, tasks and to drive the queue.
class RunFixture {
public:
    // With sharedStore the store is the shared one of a package install.
    explicit RunFixture(bool sharedStore = false);
    ~RunFixture();

    static QString standIn();
    // Destroys the window, after the checks of its models.
    void endWindow();

    // A synthetic datafile of pages of 8192 bytes; misbehaviour lines go into
    // its .dbvsim file.
    QString datafile(const QString &name, int pages, const QStringList &genArgs = {},
                     const QStringList &misbehaviour = {});
    void addTasklist(int id, const QString &name);
    void addTask(int tasklistid, int id, const QString &path, qint64 filesize = -1, int blocksize = 8192, int start = 0,
                 int end = 0);
    // Selects the tasklist node and (by position) task rows, then runs them.
    void runTasks(int tasklistid, const QList<int> &rows);
    void selectTasklist(int tasklistid);

    QTreeWidget *running() const;
    QString status(int row) const;
    QString percent(int row) const;
    // Ticks the dispatcher until pred holds; false on time-out.
    bool dispatchUntil(const std::function<bool()> &pred, int timeoutMs = 20000);
    // Runs the queue until it is empty.
    bool runQueueDry(int timeoutMs = 30000);

    struct Log {
        int taskid;
        QByteArray content;
        QString begintime;
        QString endtime;
        qint64 duration;
    };
    QList<Log> logs() const;
    void sql(const QString &statement) const;

    TestEnv env;
    std::unique_ptr<TFrmVeltrane> window;
    std::unique_ptr<ModelTesters> modelTesters;
};
