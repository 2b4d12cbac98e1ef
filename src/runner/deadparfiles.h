#pragma once

#include <QString>

// Removes the parameter files kestrix-run-<pid>.par in dir whose kestrix-run
// no longer runs (it was killed before it could remove its own). Only regular
// files of exactly that name are touched, never what a link points to.
// Returns how many were removed.
int removeDeadRunnerParFiles(const QString &dir);
