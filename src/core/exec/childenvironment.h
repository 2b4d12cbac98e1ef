#pragma once

#include <QProcessEnvironment>

// The environment every program Kestrix starts (dbverify, the alert program)
// is given: environment without the variables through which libpq finds and
// logs in to a store (PGPASSWORD, PGPASSFILE, PGHOST, ...). A child has no
// business with the store, and a password there would be its to read and to
// pass on.
QProcessEnvironment childEnvironment(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());
