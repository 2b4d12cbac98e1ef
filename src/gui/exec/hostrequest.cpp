/*
 * Hands the runs to RemoteRuns and turns a KestrixError into a message naming the host and a false
 * result; other exceptions reach the caller.
 */
#include "gui/exec/hostrequest.h"

#include "core/common/errors.h"
#include "core/exec/remoteruns.h"
#include "gui/common/prompt.h"

bool requestRunsOnHost(QWidget *parent, RemoteRuns &remote, const QList<TTaskRec> &runs, const QString &host)
{
    try {
        remote.request(runs, host);
    } catch (const KestrixError &error) {
        prompts::error(parent, QStringLiteral("The run could not be asked of host %1.\n").arg(host) + error.message());
        return false;
    }
    return true;
}
