#include "storeinit.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

bool runScript(const QString &dbFile, const QString &script, QString *reason)
{
    const QString name = QStringLiteral("storeinit-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbFile);
        if (!db.open()) {
            *reason = db.lastError().text();
            ok = false;
        } else {
            QSqlQuery query(db);
            for (const QString &sql : schemaStatements(script)) {
                if (!query.exec(sql)) {
                    *reason = query.lastError().text();
                    ok = false;
                    break;
                }
            }
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

QStringList schemaStatements(const QString &script)
{
    // Comments go first, so that a ';' in one splits nothing. A ';' ends a
    // statement, except inside the body of a SQLite trigger, which ends at its
    // END, and inside a PostgreSQL function's $$-quoted body. The schema holds
    // no "--" inside a string.
    static const QRegularExpression triggerStart(QStringLiteral("^\\s*CREATE\\s+TRIGGER\\b.*\\bBEGIN\\b"),
                                                 QRegularExpression::CaseInsensitiveOption
                                                     | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression triggerEnd(QStringLiteral("\\bEND\\s*$"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString text;
    for (const QString &line : script.split(QLatin1Char('\n'))) {
        const qsizetype comment = line.indexOf(QLatin1String("--"));
        text += (comment >= 0 ? line.left(comment) : line) + QLatin1Char('\n');
    }
    QStringList statements;
    QString current;
    for (const QString &piece : text.split(QLatin1Char(';'))) {
        current += piece;
        const bool inTrigger = triggerStart.match(current).hasMatch() && !triggerEnd.match(current).hasMatch();
        const bool inQuotedBody = current.count(QLatin1String("$$")) % 2 != 0;
        if (inTrigger || inQuotedBody) {
            current += QLatin1Char(';');
            continue;
        }
        if (!current.trimmed().isEmpty())
            statements << current.trimmed();
        current.clear();
    }
    if (!current.trimmed().isEmpty())
        statements << current.trimmed();
    return statements;
}

StoreInitResult createStoreFromSchema(const QString &schemaPath, const QString &dbPath, QString *reason)
{
    QString dummy;
    if (!reason)
        reason = &dummy;
    if (QFileInfo::exists(dbPath))
        return StoreInitResult::AlreadyThere;

    QFile schema(schemaPath);
    if (!schema.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *reason = QStringLiteral("cannot read %1: %2").arg(schemaPath, schema.errorString());
        return StoreInitResult::Failed;
    }
    return createStoreFromScript(QString::fromUtf8(schema.readAll()), dbPath, reason);
}

StoreInitResult createStoreFromScript(const QString &script, const QString &dbPath, QString *reason)
{
    QString dummy;
    if (!reason)
        reason = &dummy;
    if (QFileInfo::exists(dbPath))
        return StoreInitResult::AlreadyThere;

    const QString temp = dbPath + QStringLiteral(".new");
    QFile::remove(temp);
    if (!runScript(temp, script, reason)) {
        QFile::remove(temp);
        return StoreInitResult::Failed;
    }
    // rename() refuses to overwrite: a store that appeared meanwhile is kept.
    if (!QFile::rename(temp, dbPath)) {
        QFile::remove(temp);
        if (QFileInfo::exists(dbPath))
            return StoreInitResult::AlreadyThere;
        *reason = QStringLiteral("cannot write %1").arg(dbPath);
        return StoreInitResult::Failed;
    }
    return StoreInitResult::Created;
}
