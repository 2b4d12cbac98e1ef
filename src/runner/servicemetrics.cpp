#include "runner/servicemetrics.h"

#include "core/common/clock.h"
#include "core/common/errors.h"
#include "core/exec/runqueue.h"
#include "core/settings/settings.h"
#include "core/store/store.h"
#include "runner/metricsserver.h"

#include <QDir>
#include <QHostAddress>

ServiceMetrics::ServiceMetrics(const Store &store, const Settings &settings, const RunQueue &queue, const QString &host,
                               const ServiceMetricsOptions &options, std::function<void(const QString &)> log)
    : m_settings(settings), m_queue(queue), m_options(options), m_log(std::move(log)), m_collector(store)
{
    m_figures.host = host;
    m_figures.startedMs = Clock::current().toMSecsSinceEpoch();
    m_collector.setMetricsFile(options.file);
    m_collector.setScope([this, host] {
        MetricsScope scope;
        scope.runsOn = m_options.all ? QString() : host;
        scope.localHost = host;
        scope.overdueSeconds = qint64(m_settings.values().checkoverduedays) * 86400;
        scope.sectionBytes = qint64(m_settings.values().sectionsizemb) * 1024 * 1024;
        scope.now = Clock::current();
        return scope;
    });
    m_collector.setServiceFigures([this] {
        ServiceFigures figures = m_figures;
        figures.running = m_queue.runningCount();
        for (int row = 0; row < m_queue.count(); ++row) {
            if (m_queue.at(row).state == RunState::Waiting)
                ++figures.waiting;
        }
        return figures;
    });
    connect(&m_collector, &MetricsCollector::built, this, &ServiceMetrics::built);
    connect(&m_collector, &MetricsCollector::fileWritten, this, &ServiceMetrics::fileWritten);
}

ServiceMetrics::~ServiceMetrics() = default;

void ServiceMetrics::start()
{
    if (m_options.listenPort >= 0) {
        m_server = std::make_unique<MetricsServer>(m_collector);
        const QHostAddress address(m_options.listenAddress);
        m_port = m_server->listenAt(address, quint16(m_options.listenPort));
        const QString shown = address.protocol() == QAbstractSocket::IPv6Protocol
                                  ? QStringLiteral("[%1]").arg(address.toString())
                                  : address.toString();
        m_log(QStringLiteral("metrics served at http://%1:%2/metrics").arg(shown).arg(m_port));
    }
    if (!m_options.file.isEmpty())
        m_log(QStringLiteral("metrics written to %1 every minute").arg(QDir::toNativeSeparators(m_options.file)));
    m_collector.start();
    m_collector.refresh();
}

void ServiceMetrics::setStoreUp(bool up)
{
    m_serviceUp = up;
    m_figures.storeUp = m_serviceUp && m_readUp;
}

void ServiceMetrics::runEnded(const RunReport &report)
{
    if (report.logStored)
        ++m_figures.stored[size_t(int(report.verdict.kind()) - 1)];
    m_collector.refresh();
}

void ServiceMetrics::built(const QString &storeProblem)
{
    m_readUp = storeProblem.isEmpty();
    m_figures.storeUp = m_serviceUp && m_readUp;
    if (storeProblem == m_storeProblem)
        return;
    m_storeProblem = storeProblem;
    m_log(storeProblem.isEmpty() ? QStringLiteral("the metrics are read from the store again")
                                 : QStringLiteral("the metrics could not be read from the store; the figures last "
                                                  "read stay, with kestrix_store_up 0: ")
                                       + storeProblem);
}

void ServiceMetrics::fileWritten(const QString &problem)
{
    if (problem == m_fileProblem)
        return;
    m_fileProblem = problem;
    const QString file = QDir::toNativeSeparators(m_options.file);
    m_log(problem.isEmpty() ? QStringLiteral("the metrics file %1 is written again").arg(file)
                            : QStringLiteral("the metrics file %1 could not be written: %2").arg(file, problem));
}
