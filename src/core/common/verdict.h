#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// What one check found, read from the output captured from it. The reading is
// conservative: output that cannot be read gives Incomplete, never Clean.
class Verdict {
public:
    // Stored with each task log; the numbers must never change.
    enum class Kind {
        Clean = 1,     // verification complete; nothing failing, corrupt or influx
        Corrupt = 2,   // pages failing or marked corrupt, whether or not the run completed
        Influx = 3,    // pages changed while read and nothing is corrupt; worth a second run
        Error = 4,     // a DBV- or ORA- message, a check that could not start, or one that examined nothing
        Incomplete = 5 // no complete verification and no error
    };
    // Why an incomplete check stopped, or what an error without a DBV code
    // was, as far as its log tells.
    enum class Cause {
        Unknown,
        Terminated,
        CutAtLimit,
        Crashed,
        NotStarted,
        NothingChecked,
        TimedOut,
        WindowClosed,
        Closed
    };
    // The line with which the window ends the log of a check it stops as it
    // closes; such a check is Incomplete with the cause Closed.
    static constexpr const char *ClosedNote = "Stopped when Kestrix was closed.";

    static constexpr int ListedPages = 5; // page numbers kept for display

    Verdict() = default; // incomplete, cause unknown

    // A log made of sections (see logsections.h) gives one verdict for all of
    // them: corruption found in any section counts, the sections' pages
    // summed; else an error in any section makes an error; else a section
    // incomplete makes the check incomplete. A log of some of the sections (a
    // window's share of a file) is judged by those it holds.
    static Verdict fromOutput(QByteArrayView output);
    // The verdict of the stored columns; a code it does not know gives Incomplete.
    static Verdict fromStored(int code, qint64 badPages, const QString &detail);

    Kind kind() const { return m_kind; }
    // Corrupt or Error: what raises an alert and marks a tasklist.
    bool isProblem() const { return m_kind == Kind::Corrupt || m_kind == Kind::Error; }
    // A problem, or a check stopped at its time limit: one that cannot finish
    // is worth an alert, unlike one a person terminated.
    bool raisesAlert() const { return isProblem() || m_cause == Cause::TimedOut; }
    // Corrupt: the bad pages; Influx: the influx pages; otherwise 0.
    qint64 badPages() const { return m_badPages; }
    // The first bad (or influx) page numbers, distinct, in order of appearance.
    const QList<qint64> &pages() const { return m_pages; }
    // Error: the code ("DBV-00103", "ORA-01017") and the whole message line, or the
    // sentence ("Not started: ...") of an error without a code.
    QString errorCode() const;
    const QString &errorMessage() const { return m_message; }
    // DBV-00103: the block size the file has, which dbverify read from its
    // block 0 and names last ("differs from actual (16384)").
    std::optional<int> fileBlockSize() const;
    Cause cause() const { return m_cause; }
    // Read from output: dbverify went on to its summary, so every page of
    // its range was examined. A check that found corruption may not have.
    bool isComplete() const { return m_complete; }
    // Stopped as its window closed: expected, so it raises no alert and is
    // no failure of the run.
    bool windowClosed() const { return m_kind == Kind::Incomplete && m_cause == Cause::WindowClosed; }

    // "Clean", "5 corrupt pages", "DBV-00103", "Not started", "Terminated", ...
    QString text() const;
    // The kind as one lower-case word for programs: "clean", "corrupt",
    // "influx", "error" or "incomplete".
    QString word() const;
    // One line for tooltips and notifications.
    QString description() const;
    // As a monitoring plugin exits: 0 clean, 1 influx, 2 corrupt or error, 3 incomplete.
    int monitoringExitCode() const;

    // The three stored columns: the code, the bad (or influx) pages, and the
    // detail: the page numbers comma-separated, the DBV message, or the cause
    // ("timed out after 2h" for a check stopped at its time limit).
    int storedCode() const { return static_cast<int>(m_kind); }
    qint64 storedBadPages() const { return m_badPages; }
    QString storedDetail() const;

private:
    static Verdict fromWholeOutput(QByteArrayView output);
    static Verdict fromSections(QByteArrayView output);

    Kind m_kind = Kind::Incomplete;
    Cause m_cause = Cause::Unknown;
    qint64 m_badPages = 0;
    QList<qint64> m_pages;
    QString m_message;
    bool m_complete = false;
};

// The pages one check's output names, to be kept with its log. Read from the
// output of one check: a log of sections is read a section at a time (see
// splitSections()).
struct OutputPages {
    std::vector<qint64> corrupt; // ascending, each once
    std::vector<qint64> influx;  // ascending, each once, none of them corrupt
    // The check read to its summary without an error: every page of its
    // range was looked at.
    bool verified = false;
};
OutputPages outputPages(QByteArrayView output);
