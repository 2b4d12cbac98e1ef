// The service's own metrics: its checks, its queue, its store and when it started.
#include "core/metrics/serviceexposition.h"

#include "core/common/verdict.h"
#include "core/metrics/exposition.h"

QByteArray serviceExposition(const ServiceFigures &figures)
{
    QByteArray out;
    ExpositionWriter writer(out);
    const QByteArray host = labelPair("host", figures.host);
    writer.family("kestrix_checks_running", "gauge", u"The checks this service is running.");
    writer.sample("kestrix_checks_running", host, {}, ExpositionWriter::number(figures.running));
    writer.family("kestrix_checks_waiting", "gauge", u"The checks waiting in this service's queue.");
    writer.sample("kestrix_checks_waiting", host, {}, ExpositionWriter::number(figures.waiting));
    writer.family("kestrix_store_up", "gauge", u"1 while this service reaches the store, 0 while it cannot.");
    writer.sample("kestrix_store_up", host, {}, figures.storeUp ? "1" : "0");
    writer.family("kestrix_service_start_timestamp_seconds", "gauge",
                  u"When this service started, in seconds since the epoch.");
    writer.sample("kestrix_service_start_timestamp_seconds", host, {}, ExpositionWriter::seconds(figures.startedMs));
    writer.family("kestrix_checks_total", "counter", u"The runs this service stored since it started, by result.");
    for (int code = int(Verdict::Kind::Clean); code <= int(Verdict::Kind::Incomplete); ++code)
        writer.sample("kestrix_checks_total", host,
                      QByteArrayLiteral("result=\"") + Verdict::fromStored(code, 0, {}).word().toLatin1() + '"',
                      ExpositionWriter::number(figures.stored[size_t(code - 1)]));
    return out;
}
