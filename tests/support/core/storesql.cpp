#include "support/core/storesql.h"

#include "core/store/store.h"

#include <QCryptographicHash>
#include <QFile>
#include <QVariant>

void execSql(const QString &storePath, const QString &sql)
{
    Store store;
    store.open(storePath);
    QSqlQuery query = store.prepare(sql);
    Store::exec(query);
}

int countRows(const QString &storePath, const QString &sql)
{
    Store store;
    store.open(storePath);
    QSqlQuery query = store.prepare(sql);
    Store::exec(query);
    return query.next() ? query.value(0).toInt() : -1;
}

QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}
