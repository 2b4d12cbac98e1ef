#include "storeinit.h"

#include <QFile>
#include <QFileInfo>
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
    // Comments go first, so that a ';' in one splits nothing. The schema
    // holds no ';' inside a statement, and no "--" inside a string.
    QString sql;
    for (const QString &line : script.split(QLatin1Char('\n'))) {
        const qsizetype comment = line.indexOf(QLatin1String("--"));
        sql += (comment >= 0 ? line.left(comment) : line) + QLatin1Char('\n');
    }
    QStringList statements;
    for (const QString &statement : sql.split(QLatin1Char(';'))) {
        if (!statement.trimmed().isEmpty())
            statements << statement.trimmed();
    }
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
