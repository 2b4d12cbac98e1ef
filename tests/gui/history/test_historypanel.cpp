// The History page: its filters, reading on as the list scrolls, a search
// that goes on in the background, the selected run's log, and keeping up
// with runs stored and logs deleted.
#include "core/common/datetimetext.h"
#include "core/store/tasklogs.h"
#include "core/store/tasks.h"
#include "gui/history/historymodel.h"
#include "gui/history/historypanel.h"
#include "gui/tasklogs/tasklogpanel.h"
#include "support/core/storesql.h"
#include "support/gui/dialogs.h"
#include "support/gui/modeltesters.h"
#include "support/gui/testenv.h"

#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QAbstractItemView>

namespace {

// A window on the History page over a store of count logs of two
// tasklists, ten a day from 2026-12-01 (run i at hour i % 10, odd runs of
// Weekly); every sixth is corrupt, every sixth from the fourth stopped with
// an error, every tenth from the eighth says ORA-01578. Its models are
// tested unless the test is of when rows are read.
struct HistoryWindow {
    explicit HistoryWindow(int count, bool modelsTested = true)
    {
        execSql(env.storePath(), QStringLiteral("INSERT INTO tasklist (id, name) VALUES (1, 'Nightly'), (2, 'Weekly')"));
        execSql(env.storePath(), QStringLiteral("INSERT INTO task (id, tasklistid, filename) VALUES "
                                                "(1, 1, '/u02/users01.dbf'), (1, 2, '/u03/data01.dbf')"));
        execSql(env.storePath(),
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                               "INSERT INTO tasklog (id, taskid, tasklistid, content, begintime, duration, verdict) "
                               "SELECT i, 1, 1 + i % 2, CAST('output of run ' || i || "
                               "CASE WHEN i % 10 = 7 THEN ' ORA-01578' ELSE '' END AS BLOB), "
                               "strftime('%Y-%m-%d', '2026-12-01', '+' || (i / 10) || ' days') || "
                               "printf(' %02d:00:00.000', i % 10), 1000, "
                               "CASE i % 6 WHEN 0 THEN 2 WHEN 3 THEN 4 ELSE 1 END FROM n")
                    .arg(count - 1));
        window = env.startWindow();
        if (!window)
            qFatal("the window did not start");
        if (modelsTested)
            modelTesters = std::make_unique<ModelTesters>(window.get());
        child<QTabWidget>(window.get(), "PageControl1")->setCurrentWidget(window->history());
    }

    // Reads the rows the model has loaded so far, top to bottom; rows it could still fetch are not
    // among them.
    QStringList cells(int column) const
    {
        const HistoryModel *m = model();
        QStringList texts;
        for (int row = 0; row < m->rowCount(); ++row)
            texts << m->data(m->index(row, column)).toString();
        return texts;
    }
    HistoryModel *model() const { return window->history()->model(); }
    template <typename T> T *control(const char *name) const { return child<T>(window.get(), name); }

    TestEnv env;
    std::unique_ptr<TFrmVeltrane> window;
    std::unique_ptr<ModelTesters> modelTesters;
};

// Serves what is pending (layouts, zero timers) without waiting for time.
void settle()
{
    // Handling one event may post another, so a single pass is not enough. The fixed number of
    // passes keeps an endless chain of events from hanging the test.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

QDateTime beganAt(int run)
{
    // Reverses the dates written by HistoryWindow: run 57 began 57 / 10 = 5 days after 1 December,
    // at 57 % 10 = 7 o'clock.
    return QDateTime(QDate(2026, 12, 1).addDays(run / 10), QTime(run % 10, 0));
}

} // namespace

class TestHistoryPanel : public QObject {
    Q_OBJECT

private slots:
    void filtersFollowTheControls_data();
    void filtersFollowTheControls();
    void readsOnAsTheListScrolls();
    void searchGoesOnInTheBackground();
    void selectedRunShowsItsLog();
    void keepsUpWithTheStore();
};

void TestHistoryPanel::filtersFollowTheControls_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("tasklist");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rows");
    // With no rows there is no newest run; the -1 and the empty text beside it are then not looked
    // at.
    QTest::addColumn<int>("newest"); // the run listed first
    QTest::addColumn<QString>("shown"); // its Result and Tasklist

    // An invalid date tells the test to leave the From filter off.
    const QDate none;
    QTest::newRow("everything") << "All results"
                                << "All tasklists"
                                << "All hosts" << none << "" << 60 << 59 << "Clean|Weekly";
    // Problems are the runs with i % 6 of 0 or 3, so every third of the 60, which makes 20. The
    // newest is 57, odd and therefore Weekly.
    QTest::newRow("problems only") << "Problems only"
                                   << "All tasklists"
                                   << "All hosts" << none << "" << 20 << 57 << "DBV-00103|Weekly";
    QTest::newRow("corrupt") << "Corrupt"
                             << "All tasklists"
                             << "All hosts" << none << "" << 10 << 54 << "1 corrupt page|Nightly";
    QTest::newRow("problems of one tasklist") << "Problems only"
                                              << "Weekly"
                                              << "All hosts" << none << "" << 10 << 57 << "DBV-00103|Weekly";
    // Ten runs a day put run 40 at the start of 5 December, which leaves 40 to 59.
    QTest::newRow("from a day") << "All results"
                                << "All tasklists"
                                << "All hosts" << QDate(2026, 12, 5) << "" << 20 << 59 << "Clean|Weekly";
    // ORA-01578 stands in runs ending in 7. These are odd and belong to Weekly, so Nightly has
    // none, however the case is treated.
    QTest::newRow("text, no match") << "All results"
                                    << "Nightly"
                                    << "All hosts" << none << "ora-01578" << 0 << -1 << "";
    // Runs 7, 17, 27, 37, 47 and 57 hold the text. 57 is also a run with an error, hence the
    // result shown.
    QTest::newRow("text") << "All results"
                          << "Weekly"
                          << "All hosts" << none << "ORA-01578" << 6 << 57 << "DBV-00103|Weekly";
    // Weekly runs on host db02; Nightly names no host.
    QTest::newRow("one host") << "All results"
                              << "All tasklists"
                              << "db02" << none << "" << 30 << 59 << "Clean|Weekly";
    // Without a host only Nightly is left, so of the problems just the multiples of 6 count: 0 to
    // 54, ten runs.
    QTest::newRow("problems of no host") << "Problems only"
                                         << "All tasklists"
                                         << "(no host)" << none << "" << 10 << 54 << "1 corrupt page|Nightly";
    QTest::newRow("host and text") << "All results"
                                   << "All tasklists"
                                   << "db02" << none << "ORA-01578" << 6 << 57 << "DBV-00103|Weekly";
}

void TestHistoryPanel::filtersFollowTheControls()
{
    QFETCH(QString, result);
    QFETCH(QString, tasklist);
    QFETCH(QString, host);
    QFETCH(QDate, from);
    QFETCH(QString, text);
    QFETCH(int, rows);
    QFETCH(int, newest);
    QFETCH(QString, shown);
    HistoryWindow w(60);
    execSql(w.env.storePath(), QStringLiteral("UPDATE tasklist SET host = 'db02' WHERE id = 2"));
    // What the runs would have stored with these verdicts.
    execSql(w.env.storePath(), QStringLiteral("UPDATE tasklog SET badpages = 1 WHERE verdict = 2"));
    execSql(w.env.storePath(), QStringLiteral("UPDATE tasklog SET verdictdetail = 'DBV-00103: Specified BLOCKSIZE "
                                              "(8192) differs from actual (16384)' WHERE verdict = 4"));
    // The window read the store before these updates. Without this call the host list would not
    // yet offer db02 and the rows would show old results.
    w.window->history()->logsRemoved();

    w.control<QComboBox>("CmbHistoryResult")->setCurrentText(result);
    w.control<QComboBox>("CmbHistoryTasklist")->setCurrentText(tasklist);
    auto *hosts = w.control<QComboBox>("CmbHistoryHost");
    // Checked first because a combo box that is not editable ignores setCurrentText() for a text
    // it does not hold, and the filter would silently stay as it was.
    QCOMPARE(hosts->findText(host) >= 0, true);
    hosts->setCurrentText(host);
    if (from.isValid()) {
        w.control<QCheckBox>("CbHistoryFrom")->setChecked(true);
        w.control<QDateEdit>("EdHistoryFrom")->setDate(from);
    }
    auto *edit = w.control<QLineEdit>("EdHistoryText");
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);

    // Waiting runs the event loop, which the search needs to go on past its first chunk.
    QTRY_VERIFY(!w.model()->isSearching());
    QCOMPARE(w.model()->rowCount(), rows);
    // The comparisons below take the first cell of a column, which an empty list does not have.
    if (rows == 0) {
        QCOMPARE(w.control<QLabel>("LbHistoryStatus")->text(), QStringLiteral("No runs match."));
        return;
    }
    QCOMPARE(w.cells(HistoryModel::Began).first(), dateTimeText(beganAt(newest)));
    QCOMPARE(w.cells(HistoryModel::Result).first() + QLatin1Char('|') + w.cells(HistoryModel::Tasklist).first(), shown);
    // The host beside each run of another host's tasklist.
    QCOMPARE(w.cells(HistoryModel::Host).first(), shown.endsWith(QLatin1String("Weekly")) ? "db02" : "");
}

void TestHistoryPanel::readsOnAsTheListScrolls()
{
    HistoryWindow w(450, false);
    auto *view = w.control<QAbstractItemView>("LvHistory");
    // One page at first, also once the list is laid out and painted, and
    // after a search that matches everything; more only as the list is
    // scrolled to its end.
    settle();
    QCOMPARE(w.model()->rowCount(), HistoryModel::PageRows);
    auto *edit = w.control<QLineEdit>("EdHistoryText");
    edit->setText(QStringLiteral("output of run"));
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_VERIFY(!w.model()->isSearching());
    settle();
    QCOMPARE(w.model()->rowCount(), HistoryModel::PageRows);
    QVERIFY(w.model()->canFetchMore({}));
    QTRY_VERIFY(([&] {
        view->scrollToBottom();
        return w.model()->rowCount() == 450;
    }()));
    QVERIFY(!w.model()->canFetchMore({}));
    const QStringList began = w.cells(HistoryModel::Began);
    QCOMPARE(began.first(), dateTimeText(beganAt(449)));
    QCOMPARE(began.last(), dateTimeText(beganAt(0)));
}

void TestHistoryPanel::searchGoesOnInTheBackground()
{
    HistoryWindow w(1300);
    // Run 0 is the oldest and is reached last, so the search has to get through the 1299 others.
    // The stored text is in lower case and the search text in capitals, so case must not matter.
    execSql(w.env.storePath(), QStringLiteral("UPDATE tasklog SET content = CAST('needle' AS BLOB) WHERE id = 0"));
    auto *status = w.control<QLabel>("LbHistoryStatus");
    auto *edit = w.control<QLineEdit>("EdHistoryText");

    edit->setText(QStringLiteral("NEEDLE"));
    QTest::keyClick(edit, Qt::Key_Return);
    // The first chunk found nothing; the rest is read from the event loop.
    QVERIFY(w.model()->isSearching());
    // Has to be compared before anything lets the event loop run, or the search could already be
    // over.
    QCOMPARE(status->text(), QStringLiteral("Searching…"));
    QTRY_VERIFY(!w.model()->isSearching());
    QCOMPARE(w.model()->rowCount(), 1);
    QCOMPARE(status->text(), QString());

    edit->setText(QStringLiteral("nowhere"));
    QTest::keyClick(edit, Qt::Key_Return);
    // The status was empty after the search before, so this text can only come from the new one.
    QTRY_COMPARE(status->text(), QStringLiteral("No runs match."));
}

void TestHistoryPanel::selectedRunShowsItsLog()
{
    HistoryWindow w(30);
    auto *view = w.control<QAbstractItemView>("LvHistory");
    // Newest first, 30 runs put 29, 28 and 27 in rows 0 to 2.
    view->setCurrentIndex(w.model()->index(2, 0));
    QCOMPARE(w.control<QPlainTextEdit>("MmHistoryLog")->toPlainText(), QStringLiteral("output of run 27 ORA-01578"));
}

void TestHistoryPanel::keepsUpWithTheStore()
{
    HistoryWindow w(30);
    auto *view = w.control<QAbstractItemView>("LvHistory");
    view->setCurrentIndex(w.model()->index(0, 0));
    auto *log = w.control<QPlainTextEdit>("MmHistoryLog");
    const QString shown = log->toPlainText();

    // A run stored now comes on top; the run selected stays selected.
    w.env.clock.set(QDateTime(QDate(2026, 12, 20), QTime(6, 0)));
    // Written straight to the store, so the panel learns of it only from logsAdded(). The clock
    // was set past the last run, 3 December 09:00, which puts this one on top, and its single line
    // about page 9 must yield the result checked below.
    storeTaskLog(w.window->store(), TaskLogRecord{1, 1, "Page 9 is marked corrupt\r\n", w.env.clock.now(),
                                                  w.env.clock.now(), 0});
    w.window->history()->logsAdded();
    QCOMPARE(w.model()->rowCount(), 31);
    QCOMPARE(w.cells(HistoryModel::Result).first(), QStringLiteral("1 corrupt page"));
    // The selected run moved from row 0 to row 1. If the list were simply filled anew, the
    // selection would be lost or would jump to the new run.
    QCOMPARE(view->currentIndex().row(), 1);
    QCOMPARE(log->toPlainText(), shown);

    // Emptying the logs elsewhere empties the history on screen.
    w.env.prompt.answers.enqueue(QMessageBox::Yes);
    // The question is asked while trigger() runs, so its answer had to be queued before. The
    // history gets no call from the test here and has to hear of the deletion through the window.
    w.control<QAction>("AcEmptytaskLog")->trigger();
    QCOMPARE(w.model()->rowCount(), 0);
    QCOMPARE(log->toPlainText(), QString());
}

QTEST_MAIN(TestHistoryPanel)
#include "test_historypanel.moc"
