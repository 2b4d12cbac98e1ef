#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>

#include <functional>

class MetricsCollector;

// The service's metrics at /metrics over HTTP, and nothing else: any other
// path is 404, any other method 405, and no request body is read. What is
// served is the collector's last build, so a request costs no store read;
// one that comes sooner than 100 ms after the last answered is refused with
// 429, so that a client asking in a loop cannot keep the service busy.
class MetricsServer : public QAbstractHttpServer {
    Q_OBJECT

public:
    static constexpr qint64 MinIntervalMs = 100;

    explicit MetricsServer(const MetricsCollector &collector, QObject *parent = nullptr);

    // Listens on address and port (0: a free one); returns the port, or
    // throws KestrixError with the reason.
    quint16 listenAt(const QHostAddress &address, quint16 port);
    // Tests: the monotonic clock the interval between answers is measured by.
    void setClock(std::function<qint64()> nowMs) { m_nowMs = std::move(nowMs); }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    const MetricsCollector &m_collector;
    std::function<qint64()> m_nowMs;
    qint64 m_lastAnswerMs = 0;
    bool m_answered = false;
};
