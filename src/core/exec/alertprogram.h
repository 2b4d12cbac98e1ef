#pragma once

#include "core/store/tasklogs.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class QProcess;
class Store;
struct RunReport;

// The executable file a program setting names, resolved as the dbverify
// program is (absolute; relative to the program's directory; a bare name also
// on PATH); empty when there is no file that can be run.
QString resolveAlertProgram(const QString &path);

// The program of the setting "On corruption, run", started when a run ends
// Corrupt or Error. Its arguments are "--", the datafile and the verdict's
// sentence; its environment (childEnvironment()) has KESTRIX_FILE,
// KESTRIX_VERDICT (the word: "corrupt" or "error"), KESTRIX_DETAIL (the
// sentence), KESTRIX_BLOCKS (the corrupt blocks as ranges, "17, 500-502";
// the first MaxBlockRanges of them), KESTRIX_SEGMENTS when the register
// knows what they belong to ("SCOTT.EMP TABLE; SCOTT.PK_EMP INDEX") and
// KESTRIX_LOG. Control characters in them are written out
// (visibleControlCharacters()), except the line breaks and tabs of the log. It
// is started without a shell and runs beside the queue, which never waits for
// it. A program that outlasts the time limit is ended. How it ended and what
// it wrote are added to the end of that run's stored log.
class AlertProgram : public QObject {
    Q_OBJECT

public:
    static constexpr int DefaultTimeLimitMs = 60000;
    // What is kept of the program's output.
    static constexpr qsizetype MaxOutput = 16 * 1024;
    // Ranges named in KESTRIX_BLOCKS; more end it in ", ...".
    static constexpr qsizetype MaxBlockRanges = 1000;

    explicit AlertProgram(Store &store, QObject *parent = nullptr);
    ~AlertProgram() override;

    void setTimeLimit(int ms) { m_timeLimitMs = ms; }

    // Starts program for the run when its verdict is a problem and program is
    // not blank; returns whether it did. A program that cannot be started is
    // reported (and logged) once the event loop runs.
    bool start(const QString &program, const RunReport &report);
    // Starts program for a database whose datafiles could not be read before
    // a scheduled run, when program is not blank. Its arguments are "--", the
    // database's name and the sentence; KESTRIX_VERDICT is "database",
    // KESTRIX_DATABASE its name, KESTRIX_FILE empty. There is no log to add
    // its note to.
    bool startForDatabase(const QString &program, const QString &database, const QString &sentence);
    // Starts program for scheduled runs missed (see missedRunsText()): its
    // arguments are "--", the tasklist's name and the sentence; KESTRIX_FILE
    // holds the name, KESTRIX_VERDICT "missed", KESTRIX_LOG nothing.
    bool startMissedRuns(const QString &program, const QString &tasklistName, const QString &text);
    int runningCount() const { return int(m_running.size()); }
    // Gives the programs still running up to graceMs to end by themselves,
    // then ends the others; their logs say so.
    void stop(int graceMs = 0);

signals:
    // One program has ended; note is the line added to the log. It
    // succeeded when it ended by itself with exit code 0.
    void finished(const QString &note, bool succeeded);

private:
    struct Alert {
        QString program;
        TaskLogKey log;
        bool logStored = false;
        QByteArray output;
        bool timedOut = false;
        bool ended = false;
    };

    struct Launch {
        QString file;     // the datafile, or empty
        QString database; // the database, or empty
        QString verdict;  // the word
        QString detail;   // the sentence
        QString log;      // the run's log text
        QString blocks;   // its corrupt blocks as ranges
        QString segments; // what they belong to, as far as it is known
        TaskLogKey logKey;
        bool logStored = false;
    };
    void launch(const QString &program, const Launch &what);
    void readOutput(QProcess *process);
    void end(QProcess *process, const QString &how, bool succeeded = false);
    void kill(QProcess *process);

    Store &m_store;
    int m_timeLimitMs = DefaultTimeLimitMs;
    QHash<QProcess *, Alert> m_running;
};
