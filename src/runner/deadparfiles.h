#pragma once

#include <QString>

// Removes the parameter files in dir of programs that no longer run (killed
// before they could remove their own): kestrix-run-<pid>.par of kestrix-run,
// kestrix-<pid>.par of a window and kestrix-login-<pid>-<random>.par of a
// check of a datafile in ASM, which share this user's run folder, and the
// <name>-<pid>-<n>.par of their checks at once. Only
// regular files of exactly those names are touched, never what a link points
// to. Returns how many were removed.
int removeDeadRunnerParFiles(const QString &dir);
