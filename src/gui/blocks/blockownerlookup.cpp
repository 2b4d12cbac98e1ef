/*
 * Runs each lookup on a worker thread and brings its result back to this object's thread, where
 * done() stores the owners, records the outcome and emits finished(). The outcomes and the thread
 * list are touched only on that thread, so they need no lock; the worker uses copies and shares
 * just the cancel flag.
 */
#include "gui/blocks/blockownerlookup.h"

#include "core/common/datetimetext.h"
#include "core/common/errors.h"
#include "core/settings/settings.h"
#include "core/store/badblocks.h"

#include <QThread>

BlockOwnerLookup::BlockOwnerLookup(Store &store, const OracleAccess &oracle, const Settings &settings, QObject *parent)
    : QObject(parent), m_store(store), m_oracle(oracle), m_settings(settings)
{}

BlockOwnerLookup::~BlockOwnerLookup()
{
    *m_cancel = true;
    // The flag is set before waiting, so the lookups can end early. Waiting also keeps this object
    // alive for as long as a worker may still post to it.
    for (QThread *thread : std::as_const(m_threads))
        thread->wait();
    qDeleteAll(m_threads);
}

bool BlockOwnerLookup::start(const TaskKey &task, const BlockLookupPlan &plan)
{
    const QPair<int, int> key{task.tasklistid, task.id};
    if (!plan.database || !m_oracle.lookUpBlocks || plan.ranges.isEmpty() || m_outcomes.value(key).running)
        return false;
    // Recorded before the thread starts, so that a second start() for the same task is refused
    // until done() replaces the entry. Lookups of different tasks may run side by side.
    Outcome running;
    running.running = true;
    running.database = plan.database->name;
    m_outcomes.insert(key, running);
    const auto lookUp = m_oracle.lookUpBlocks;
    const int timeLimitMs = m_settings.values().blocklookupminutes * 60 * 1000;
    const OracleDatabaseRow database = *plan.database;
    const int fileNumber = plan.fileNumber;
    const QList<BlockRange> ranges = plan.ranges;
    const auto cancel = m_cancel;
    QThread *thread = QThread::create([this, task, database, fileNumber, ranges, timeLimitMs, lookUp, cancel] {
        Outcome outcome;
        outcome.database = database.name;
        std::optional<BlockLookupAnswer> answer;
        try {
            answer = lookUp(database, fileNumber, ranges, timeLimitMs, cancel.get());
            outcome.succeeded = true;
            outcome.answered = answer->database;
        } catch (const DatabaseNotOpenError &error) {
            // The failure still tells which state the database was in, so that is kept with the
            // message.
            outcome.notOpen = true;
            outcome.answered = error.database();
            outcome.error = error.message();
        } catch (const KestrixError &error) {
            outcome.error = error.message();
        }
        // The object is being destroyed, so nobody is left to take the result.
        if (*cancel)
            return;
        QMetaObject::invokeMethod(
            this, [this, task, ranges, answer, outcome] { done(task, ranges, answer, outcome); }, Qt::QueuedConnection);
    });
    m_threads << thread;
    // With this as the context, the removal runs on this object's thread and not on the worker.
    connect(thread, &QThread::finished, this, [this, thread] {
        m_threads.removeOne(thread);
        thread->deleteLater();
    });
    thread->start();
    return true;
}

void BlockOwnerLookup::done(const TaskKey &task, const QList<BlockRange> &asked,
                            const std::optional<BlockLookupAnswer> &answer, const Outcome &result)
{
    Outcome outcome = result;
    if (answer) {
        try {
            saveBlockOwners(m_store, task, asked, answer->owners, toStoreTime(QDateTime::currentDateTime()));
        } catch (const KestrixError &error) {
            // An answer that could not be stored counts as a failed lookup, though what the
            // database said of itself stays in the outcome.
            outcome.succeeded = false;
            outcome.error = QStringLiteral("The answer could not be kept: %1").arg(error.message());
        }
    }
    // Replaced before the signal, so that a receiver asking for outcome() no longer sees the
    // lookup as running.
    m_outcomes.insert({task.tasklistid, task.id}, outcome);
    emit finished(task.tasklistid, task.id);
}

std::optional<BlockOwnerLookup::Outcome> BlockOwnerLookup::outcome(const TaskKey &task) const
{
    const auto found = m_outcomes.constFind({task.tasklistid, task.id});
    if (found == m_outcomes.cend())
        return std::nullopt;
    return *found;
}
