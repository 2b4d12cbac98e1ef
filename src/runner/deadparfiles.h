#pragma once

#include <QString>

// Removes the parameter files in dir of programs that no longer run (killed
// before they could remove their own): kestrix-run-<pid>.par of kestrix-run
// and kestrix-<pid>.par of a window, which share this user's run folder, and
// the <name>-<pid>-<n>.par of their checks at once. Only
// regular files of exactly those names are touched, never what a link points
// to. Returns how many were removed.
int removeDeadRunnerParFiles(const QString &dir);
