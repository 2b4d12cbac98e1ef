#pragma once

// Reading what sqlplus printed for Kestrix's script, and saying in one
// sentence why a read failed.

#include "core/oracle/databaseinfo.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// How a sqlplus run ended.
struct SqlplusEnd {
    int exitCode = 0;
    bool crashed = false;  // ended by a signal
    bool timedOut = false; // stopped at its time limit
    int timeLimitMs = 0;
    bool outputCut = false; // stopped when its output passed the limit
};

// The KXDB line and the KXFILE lines of output, everything else ignored.
// sqlplus's exit status is not trusted alone: without a KXDB line, with a
// failing exit status, or with no datafile at all the read failed. Throws
// OracleError with the sentence for that, Oracle's own line first where
// there is one ("ORA-01034: ORACLE not available (the instance ORCL is not
// running)."). database names the instance and the login in it; password,
// when given, never appears in it, whatever sqlplus printed.
DatabaseInfo readSqlplusAnswer(QByteArrayView output, const SqlplusEnd &end, const OracleDatabaseRow &database,
                               const QString &password = {});

// What a run of another of Kestrix's queries answered: its KXDB line, and
// the lines that begin with rowPrefix, unread (the caller reads them).
struct SqlplusRows {
    std::optional<DatabaseInfo> database;
    QList<QByteArray> rows;
    // Why the run failed, as readSqlplusAnswer() says it; empty when it did not.
    QString failure;
};
SqlplusRows readSqlplusRows(QByteArrayView output, const SqlplusEnd &end, const OracleDatabaseRow &database,
                            QByteArrayView rowPrefix, const QString &password = {});
