// The service's metrics at /metrics over HTTP.
#include "runner/metricsserver.h"

#include "core/common/errors.h"
#include "core/metrics/exposition.h"
#include "core/metrics/metricscollector.h"

#include <QElapsedTimer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>

namespace {
using Status = QHttpServerResponder::StatusCode;

void answer(QHttpServerResponder &responder, Status status, const QByteArray &text,
            QHttpServerResponder::HeaderList extra = {})
{
    responder.writeStatusLine(status);
    responder.writeHeader("Content-Type", "text/plain; charset=utf-8");
    responder.writeHeaders(extra);
    responder.writeHeader("Content-Length", QByteArray::number(text.size()));
    responder.writeBody(text);
}
} // namespace

MetricsServer::MetricsServer(const MetricsCollector &collector, QObject *parent)
    : QAbstractHttpServer(parent), m_collector(collector)
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    m_nowMs = [clock] { return clock->elapsed(); };
}

quint16 MetricsServer::listenAt(const QHostAddress &address, quint16 port)
{
    auto *server = new QTcpServer(this);
    if (!server->listen(address, port)) {
        const QString reason = server->errorString();
        delete server;
        throw KestrixError(
            QStringLiteral("the metrics cannot be served at %1:%2: %3").arg(address.toString()).arg(port).arg(reason));
    }
    bind(server);
    return server->serverPort();
}

bool MetricsServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    if (request.url().path() != QLatin1String("/metrics")) {
        answer(responder, Status::NotFound, "Only /metrics is served here.\n");
        return true;
    }
    if (request.method() != QHttpServerRequest::Method::Get) {
        answer(responder, Status::MethodNotAllowed, "/metrics takes GET.\n", {{"Allow", "GET"}});
        return true;
    }
    const qint64 now = m_nowMs();
    if (m_answered && now - m_lastAnswerMs < MinIntervalMs) {
        answer(responder, Status::TooManyRequests, "At most one request every 100 ms is answered.\n",
               {{"Retry-After", "1"}});
        return true;
    }
    if (!m_collector.hasFigures()) {
        answer(responder, Status::ServiceUnavailable, "The figures are still being read from the store.\n",
               {{"Retry-After", "5"}});
        return true;
    }
    m_answered = true;
    m_lastAnswerMs = now;
    // The two parts as they are: the datafiles' is large, and copying it
    // into one buffer would cost the event loop as much again.
    const QByteArray datafiles = m_collector.datafileText();
    const QByteArray service = m_collector.serviceText();
    responder.writeStatusLine(Status::Ok);
    responder.writeHeader("Content-Type", ExpositionContentType);
    responder.writeHeader("Content-Length", QByteArray::number(datafiles.size() + service.size()));
    responder.writeBody(datafiles);
    responder.writeBody(service);
    return true;
}

void MetricsServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    answer(responder, Status::NotFound, "Only /metrics is served here.\n");
}
