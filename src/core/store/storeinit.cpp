#include "storeinit.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

// The statements of a script, without comments. A ';' ends a statement,
// except inside the body of a trigger, which ends at its END.
QStringList scriptStatements(const QString &script)
{
    static const QRegularExpression triggerStart(QStringLiteral("^\\s*CREATE\\s+TRIGGER\\b"),
                                                 QRegularExpression::CaseInsensitiveOption);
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
        if (triggerStart.match(current).hasMatch() && !triggerEnd.match(current).hasMatch()) {
            current += QLatin1Char(';');
            continue;
        }
        if (!current.trimmed().isEmpty())
            statements << current;
        current.clear();
    }
    if (!current.trimmed().isEmpty())
        statements << current;
    return statements;
}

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
            for (const QString &sql : scriptStatements(script)) {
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
    const QString script = QString::fromUtf8(schema.readAll());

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
