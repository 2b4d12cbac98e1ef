// A service's exposition kept current off the event loop: built every minute and after each stored run.
#include "core/metrics/metricscollector.h"

#include "core/common/errors.h"
#include "core/common/filewrite.h"
#include "core/common/handover.h"
#include "core/store/store.h"

#include <QThread>

struct MetricsCollector::Job {
    QString address;
    int busyTimeoutMs = 0;
    MetricsScope scope;
    QList<TaskLogRecord> unstored;
};

struct MetricsCollector::Result {
    bool read = false;
    QByteArray datafiles;
    QString storeProblem;
};

namespace {
std::unique_ptr<QThread> workerThread(const QString &name, QObject *&worker)
{
    auto thread = std::make_unique<QThread>();
    thread->setObjectName(name);
    worker = new QObject;
    worker->moveToThread(thread.get());
    QObject::connect(thread.get(), &QThread::finished, worker, &QObject::deleteLater);
    thread->start();
    return thread;
}

// Does work on worker's thread and hands its result to done on owner's;
// dropped unread if owner is gone by then.
template <typename Work, typename Done>
void offload(QObject *worker, QObject *owner, Work work, Done done)
{
    auto held = std::make_shared<Work>(std::move(work));
    handover::give(held.get());
    QMetaObject::invokeMethod(
        worker,
        [owner, held, done = std::move(done)] {
            handover::take(held.get());
            auto result = std::make_shared<decltype((*held)())>((*held)());
            handover::give(result.get());
            QMetaObject::invokeMethod(
                owner,
                [result, done] {
                    handover::take(result.get());
                    done(*result);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}
} // namespace

MetricsCollector::MetricsCollector(const Store &store, QObject *parent) : QObject(parent), m_store(store)
{
    m_reader = workerThread(QStringLiteral("MetricsReader"), m_reading);
    m_writer = workerThread(QStringLiteral("MetricsWriter"), m_writing);
    connect(&m_timer, &QTimer::timeout, this, &MetricsCollector::refresh);
}

MetricsCollector::~MetricsCollector()
{
    for (QThread *thread : {m_reader.get(), m_writer.get()}) {
        thread->quit();
        thread->wait();
    }
}

void MetricsCollector::start(int intervalMs)
{
    m_timer.start(intervalMs);
}

QByteArray MetricsCollector::serviceText() const
{
    return m_service ? serviceExposition(m_service()) : QByteArray();
}

void MetricsCollector::refresh()
{
    if (m_building) {
        m_again = true;
        // The build waits for the store: the file still tells what is known.
        writeFile();
        return;
    }
    m_building = true;
    m_again = false;
    auto job = std::make_shared<Job>();
    job->address = m_store.path();
    job->busyTimeoutMs = m_store.busyTimeout();
    if (m_scope)
        job->scope = m_scope();
    if (m_unstored)
        job->unstored = m_unstored();
    offload(
        m_reading, this, [job] { return build(*job); }, [this](const Result &result) { buildEnded(result); });
}

MetricsCollector::Result MetricsCollector::build(const Job &job)
{
    Result result;
    try {
        Store own;
        own.setBusyTimeout(job.busyTimeoutMs);
        own.open(job.address);
        result.datafiles = datafileExposition(own, job.scope, job.unstored);
        result.read = true;
    } catch (const KestrixError &error) {
        result.storeProblem = error.message();
    } catch (const std::exception &error) {
        result.storeProblem = QString::fromLocal8Bit(error.what());
    }
    return result;
}

void MetricsCollector::buildEnded(const Result &result)
{
    m_building = false;
    if (result.read) {
        m_datafiles = result.datafiles;
        m_hasFigures = true;
    }
    // Those who hear of it may change the service's figures the file holds.
    emit built(result.storeProblem);
    writeFile();
    if (m_again)
        refresh();
}

void MetricsCollector::writeFile()
{
    if (m_file.isEmpty())
        return;
    if (m_fileWriting) {
        m_fileAgain = true;
        return;
    }
    m_fileWriting = true;
    m_fileAgain = false;
    offload(
        m_writing, this,
        [path = m_file, datafiles = m_datafiles, service = serviceText()] {
            ReplacingFile file(path);
            if (file.open() && writeAll(file.device(), datafiles) && writeAll(file.device(), service) && file.commit())
                return QString();
            return file.errorString();
        },
        [this](const QString &problem) {
            m_fileWriting = false;
            emit fileWritten(problem);
            if (m_fileAgain)
                writeFile();
        });
}
