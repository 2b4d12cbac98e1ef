// Stores task logs one after another until it is killed, telling on standard
// output after each commit. Each log carries a digest of its own bytes, so a
// reader can tell a whole log from a torn one.
#include "core/store/store.h"
#include "core/store/tasklogs.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestrix-logwriter STORE SEED\n");
        return 2;
    }
    Store store;
    store.open(QString::fromLocal8Bit(argv[1]));
    QRandomGenerator random(quint32(QByteArray(argv[2]).toUInt()));
    for (int n = 1;; ++n) {
        QByteArray body(int(random.bounded(100, 30000)), Qt::Uninitialized);
        for (char &byte : body)
            byte = char(random.bounded(32, 127));
        const QByteArray content =
            body + "\r\nsha256:" + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + "\r\n";
        const QDateTime now = QDateTime::currentDateTime();
        if (!storeTaskLog(store, {1, 1, content, now, now, n}))
            return 1;
        std::printf("stored %d\n", n);
        std::fflush(stdout);
    }
}
