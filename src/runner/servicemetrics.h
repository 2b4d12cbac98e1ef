#pragma once

#include "core/metrics/metricscollector.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class MetricsServer;
class RunQueue;
class Settings;
class Store;
struct RunReport;

// What --metrics-file, --metrics-listen and --metrics-all ask of a service.
struct ServiceMetricsOptions {
    QString file;
    QString listenAddress;
    int listenPort = -1; // -1: not served
    bool all = false;    // every tasklist, not only the host's

    bool wanted() const { return !file.isEmpty() || listenPort >= 0; }
};

// The metrics of a service: its host's datafiles (or all), its queue, its
// stored runs and whether it reaches the store, kept current by a
// collector, written to a file and served over HTTP as asked. Each change
// of the file's or the store's state is one line of the journal.
class ServiceMetrics : public QObject {
    Q_OBJECT

public:
    ServiceMetrics(const Store &store, const Settings &settings, const RunQueue &queue, const QString &host,
                   const ServiceMetricsOptions &options, std::function<void(const QString &)> log);
    ~ServiceMetrics() override;

    // Listens and reads the store for the first time; throws KestrixError
    // when the address cannot be listened on.
    void start();
    // Whether the service reaches the store now, with nothing of its waiting
    // in the outbox; kestrix_store_up is 1 while that holds and the figures
    // could be read.
    void setStoreUp(bool up);
    bool storeUp() const { return m_figures.storeUp; }
    // A run ended: counted when its log was stored, and the figures read again.
    void runEnded(const RunReport &report);

    MetricsCollector &collector() { return m_collector; }
    // The port served on, once started (-1: none).
    int port() const { return m_port; }

private:
    void built(const QString &storeProblem);
    void fileWritten(const QString &problem);

    const Settings &m_settings;
    const RunQueue &m_queue;
    ServiceMetricsOptions m_options;
    std::function<void(const QString &)> m_log;
    MetricsCollector m_collector;
    std::unique_ptr<MetricsServer> m_server;
    ServiceFigures m_figures;
    int m_port = -1;
    bool m_serviceUp = true;
    bool m_readUp = true;
    QString m_storeProblem;
    QString m_fileProblem;
};
