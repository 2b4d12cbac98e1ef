#pragma once

#include "core/exec/taskrec.h"

#include <QList>
#include <QString>

class QWidget;
class RemoteRuns;

// Asks the service of another host to run these tasks (its files are not
// here). Says why when the request cannot be written; true when it was.
bool requestRunsOnHost(QWidget *parent, RemoteRuns &remote, const QList<TTaskRec> &runs, const QString &host);
