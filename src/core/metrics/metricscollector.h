// A service's exposition kept current off the event loop: built every minute and after each stored run.
#pragma once

#include "core/metrics/datafilemetrics.h"
#include "core/metrics/serviceexposition.h"
#include "core/store/tasklogs.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QThread;
class Store;

// Builds the datafiles' families on a thread of its own, with a store
// connection of its own: a store of ten thousand datafiles takes longer
// than a frame to read and write out. The last build is kept for readers
// (the HTTP endpoint); the service's own figures are taken afresh whenever
// asked. With a metrics file, every build is followed by writing it whole,
// on another thread, under a name of its own renamed into place; also when
// the store could not be read (with the figures last read), and at every
// interval while a build is still waiting for the store, so that the file
// says the store is down rather than going stale.
class MetricsCollector : public QObject {
    Q_OBJECT

public:
    explicit MetricsCollector(const Store &store, QObject *parent = nullptr);
    // Waits for the build under way.
    ~MetricsCollector() override;

    // What a build covers, asked when it starts.
    void setScope(std::function<MetricsScope()> scope) { m_scope = std::move(scope); }
    // The logs of runs not yet in the store, asked when a build starts.
    void setUnstoredResults(std::function<QList<TaskLogRecord>()> unstored) { m_unstored = std::move(unstored); }
    // The service's own figures, asked when a build starts and by serviceText().
    void setServiceFigures(std::function<ServiceFigures()> figures) { m_service = std::move(figures); }
    // Empty: no file.
    void setMetricsFile(const QString &path) { m_file = path; }
    QString metricsFile() const { return m_file; }

    // Builds every interval from now on (a minute unless tests say otherwise).
    void start(int intervalMs = 60000);
    // Reads the store again; asked while a build runs, once more after it.
    void refresh();
    bool isBuilding() const { return m_building; }

    // Whether a build has read the store yet.
    bool hasFigures() const { return m_hasFigures; }
    // The datafiles' families of the last build that read the store.
    QByteArray datafileText() const { return m_datafiles; }
    // The service's families as they stand now.
    QByteArray serviceText() const;

signals:
    // A build ended; storeProblem: why the store could not be read (the
    // figures stay those of the build before), empty when it was read.
    void built(const QString &storeProblem);
    // The metrics file was written (problem empty), or why it was not.
    void fileWritten(const QString &problem);

private:
    struct Job;
    struct Result;
    static Result build(const Job &job);
    void buildEnded(const Result &result);
    // Writes the file with the figures at hand; asked while a write runs, once more after it.
    void writeFile();

    const Store &m_store;
    std::function<MetricsScope()> m_scope;
    std::function<QList<TaskLogRecord>()> m_unstored;
    std::function<ServiceFigures()> m_service;
    QString m_file;
    QTimer m_timer;
    std::unique_ptr<QThread> m_reader;
    QObject *m_reading = nullptr; // lives on m_reader
    std::unique_ptr<QThread> m_writer;
    QObject *m_writing = nullptr; // lives on m_writer
    bool m_building = false;
    bool m_again = false;
    bool m_fileWriting = false;
    bool m_fileAgain = false;
    bool m_hasFigures = false;
    QByteArray m_datafiles;
};
