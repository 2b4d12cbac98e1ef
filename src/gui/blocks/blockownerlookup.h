#pragma once

#include "core/oracle/blocklookup.h"
#include "core/oracle/oracleaccess.h"
#include "core/store/tasks.h"

#include <QHash>
#include <QObject>
#include <QPair>

#include <atomic>
#include <memory>
#include <optional>

class QThread;
class Settings;
class Store;

// Asks databases what the bad blocks of their datafiles belong to, one
// sqlplus run per datafile on a thread of its own, so that neither the
// window nor a check waits for DBA_EXTENTS. The answer is kept with the
// register on the window's thread.
class BlockOwnerLookup : public QObject {
    Q_OBJECT

public:
    BlockOwnerLookup(Store &store, const OracleAccess &oracle, const Settings &settings, QObject *parent = nullptr);
    // Stops the lookups still running (within a second) and waits for them.
    ~BlockOwnerLookup() override;

    // How the last lookup of a task in this session ended.
    struct Outcome {
        bool running = false;
        bool succeeded = false;
        bool notOpen = false;  // the database was only mounted
        QString error;         // why it failed
        QString database;      // its name
        DatabaseInfo answered; // role, open mode and version, when it answered
    };

    bool canLookUp() const { return bool(m_oracle.lookUpBlocks); }
    // Starts the lookup a plan can run; false when it cannot be run or one
    // for the task is running already.
    bool start(const TaskKey &task, const BlockLookupPlan &plan);
    std::optional<Outcome> outcome(const TaskKey &task) const;

signals:
    // A lookup ended; what it found is in the register.
    void finished(int tasklistid, int taskid);

private:
    void done(const TaskKey &task, const QList<BlockRange> &asked, const std::optional<BlockLookupAnswer> &answer,
              const Outcome &outcome);

    Store &m_store;
    const OracleAccess &m_oracle;
    const Settings &m_settings;
    QHash<QPair<int, int>, Outcome> m_outcomes;
    QList<QThread *> m_threads;
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
};
