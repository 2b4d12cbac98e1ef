// The service's own metrics: its checks, its queue, its store and when it started.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>

struct ServiceFigures {
    QString host;
    qint64 startedMs = 0; // since the epoch
    int running = 0;
    int waiting = 0;
    bool storeUp = true;
    // The runs this service stored since it started, by Verdict::Kind, Clean first.
    std::array<qint64, 5> stored{};
};

// The families of a service's figures, labelled with its host.
QByteArray serviceExposition(const ServiceFigures &figures);
