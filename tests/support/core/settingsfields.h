#pragma once

#include "core/settings/settingsvalues.h"
#include "support/core/coreenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

// Every setting as text, so that a whole set compares in one step and a
// failure names the field.
inline QMap<QString, QString> settingsFields(const SettingsValues &v)
{
    const auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    return {
        {QStringLiteral("dbvfilename"), v.dbvfilename},
        {QStringLiteral("logdir"), v.logdir},
        {QStringLiteral("startblock"), QString::number(v.startblock)},
        {QStringLiteral("endblock"), QString::number(v.endblock)},
        {QStringLiteral("blocksize"), QString::number(v.blocksize)},
        {QStringLiteral("logfileminute"), QString::number(v.logfileminute)},
        {QStringLiteral("logfilehour"), QString::number(v.logfilehour)},
        {QStringLiteral("logfiletype"), QString::number(v.logfiletype)},
        {QStringLiteral("enablelog"), flag(v.enablelog)},
        {QStringLiteral("logeveryhour"), flag(v.logeveryhour)},
        {QStringLiteral("logeveryday"), flag(v.logeveryday)},
        {QStringLiteral("tipsnumber"), QString::number(v.tipsnumber)},
        {QStringLiteral("tipsatstartup"), flag(v.tipsatstartup)},
        {QStringLiteral("alertprogram"), v.alertprogram},
        {QStringLiteral("keeplogdays"), QString::number(v.keeplogdays)},
        {QStringLiteral("keepcorruptlogs"), flag(v.keepcorruptlogs)},
        {QStringLiteral("parallelchecks"), QString::number(v.parallelchecks)},
        {QStringLiteral("sectionsizemb"), QString::number(v.sectionsizemb)},
        {QStringLiteral("lowpriority"), flag(v.lowpriority)},
        {QStringLiteral("checklimitminutes"), QString::number(v.checklimitminutes)},
        {QStringLiteral("checkoverduedays"), QString::number(v.checkoverduedays)},
        {QStringLiteral("blocklookupminutes"), QString::number(v.blocklookupminutes)},
        {QStringLiteral("store"), v.store},
    };
}

// The reverse of settingsFields.
inline SettingsValues fromFields(const QMap<QString, QString> &f)
{
    const auto flag = [&f](const char *key) { return f.value(QLatin1String(key)) == QLatin1String("1"); };
    const auto number = [&f](const char *key) { return f.value(QLatin1String(key)).toInt(); };
    SettingsValues v;
    v.dbvfilename = f.value(QStringLiteral("dbvfilename"));
    v.logdir = f.value(QStringLiteral("logdir"));
    v.startblock = number("startblock");
    v.endblock = number("endblock");
    v.blocksize = number("blocksize");
    v.logfileminute = number("logfileminute");
    v.logfilehour = number("logfilehour");
    v.logfiletype = number("logfiletype");
    v.enablelog = flag("enablelog");
    v.logeveryhour = flag("logeveryhour");
    v.logeveryday = flag("logeveryday");
    v.tipsnumber = number("tipsnumber");
    v.tipsatstartup = flag("tipsatstartup");
    v.alertprogram = f.value(QStringLiteral("alertprogram"));
    v.keeplogdays = number("keeplogdays");
    v.keepcorruptlogs = flag("keepcorruptlogs");
    v.parallelchecks = number("parallelchecks");
    v.sectionsizemb = number("sectionsizemb");
    v.lowpriority = flag("lowpriority");
    v.checklimitminutes = number("checklimitminutes");
    v.checkoverduedays = number("checkoverduedays");
    v.blocklookupminutes = number("blocklookupminutes");
    v.store = f.value(QStringLiteral("store"));
    return v;
}

// "$DIR" in test data stands for the test's program directory.
inline QString expandDir(QString text, const QString &dir)
{
    return text.replace(QStringLiteral("$DIR"), QDir::toNativeSeparators(dir));
}

// Applies "field=value;field=value" to a set of fields.
inline QMap<QString, QString> withChanges(QMap<QString, QString> fields, const QString &changes, const QString &dir)
{
    for (const QString &change : changes.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = change.indexOf(QLatin1Char('='));
        fields[change.left(eq)] = expandDir(change.mid(eq + 1), dir);
    }
    return fields;
}
