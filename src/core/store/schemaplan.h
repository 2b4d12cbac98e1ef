#pragma once

#include <QList>
#include <QString>

#include <functional>

class Store;

// Told how far a long upgrade has come: what it is doing, and how much of how
// much it has done.
using UpgradeProgress = std::function<void(const QString &what, qint64 done, qint64 total)>;

// How a store of an older version is brought to the version this program
// writes. Each step adds (columns, tables, indexes) and never removes, so a
// reader of an older version keeps working on a newer store.
struct SchemaStep {
    int version = 0; // the version the store has after this step
    std::function<void(const Store &)> apply;
};

struct SchemaPlan {
    int version = 1; // the version this program writes (schema.sql's user_version)
    QList<SchemaStep> steps;

    static const SchemaPlan &current();
};
