#pragma once

#include <QString>

class Store;

// A tasklist due in a minute is run by one program only, however many
// schedulers (windows, services) watch the same store. `dueMinute` names the
// wall-clock minute ("yyyy-MM-dd HH:mm"); `owner` is unique to one scheduler.
// The claim is taken when nobody holds it, when this owner holds it already
// (its own clock was set back and handles the minute again), or when it was
// taken far from `nowMs` (a claim of another day's clock). Returns whether
// this owner may run it. Written in one transaction; old claims are pruned.
bool claimScheduledRun(const Store &store, int tasklistid, const QString &dueMinute, const QString &owner,
                       qint64 nowMs);

// Store upgrade step: the table of claims.
void addScheduleClaims(const Store &store);
