// Writes an empty store from the schema where none exists yet.
#include "core/store/storeinit.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    if (args.size() != 3) {
        err << "usage: kestrix-mkstore <schema.sql> <kestrix.db>\n";
        return 2;
    }
    QString reason;
    switch (createStoreFromSchema(args.at(1), args.at(2), &reason)) {
    case StoreInitResult::Created:
        QTextStream(stdout) << "created " << args.at(2) << "\n";
        return 0;
    case StoreInitResult::AlreadyThere:
        return 0;
    case StoreInitResult::Failed:
        break;
    }
    err << "kestrix-mkstore: " << reason << "\n";
    return 1;
}
