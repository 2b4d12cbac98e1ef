#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// Prometheus' own checker and a reader of the text it checks, for tests of
// what Kestrix exposes.

// What `promtool check metrics` says of an exposition: empty when it parses
// it and finds nothing to lint; else its words, or why it could not run
// (promtool comes with the Debian package prometheus, which scripts/test
// installs: a test without it fails).
QString promtoolProblems(const QByteArray &exposition);

// The samples of an exposition, "name{labels}" as written to the value as
// written; a sample that appears twice is reported in duplicates.
struct ExpositionSamples {
    QHash<QString, QString> values;
    QStringList duplicates;

    // The value of the sample named with its labels, or "absent".
    QString value(const QString &sample) const { return values.value(sample, QStringLiteral("absent")); }
};
ExpositionSamples readSamples(const QByteArray &exposition);
