#pragma once

// Which login dbv reads a task's datafile in ASM with: its tasklist's
// database's.

#include "core/exec/runqueue.h"
#include "core/oracle/oracleaccess.h"

class Store;

// For RunQueue::setDbvLoginResolver(): a task of a tasklist bound to no
// database has no login, so its file in ASM is not checked.
DbvLoginResolver tasklistDbvLogin(const Store &store, const OracleAccess &oracle);
