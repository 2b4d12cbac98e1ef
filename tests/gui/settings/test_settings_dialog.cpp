// The Options dialog: how it shows the settings, its choosers, its enabling
// rules, and what confirming it does to the settings.
#include "core/settings/settings.h"
#include "core/store/schemaplan.h"
#include "core/store/storeaddress.h"
#include "core/store/storecopy.h"
#include "gui/settings/optionsdialog.h"
#include "support/core/pgtest.h"
#include "support/core/settingsfields.h"
#include "support/gui/dialogs.h"
#include "support/gui/testenv.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

#include <optional>

namespace {

const char *const LogControls[] = {"SbChange", "Edlogdir", "RbGenerateEveryhour", "RbGenerateeveryday",
                                   "EdHour",   "EdMinute", "UdHour",              "UdMinute",
                                   "Cmblogfiletype"};

// "Control=value;..." acts on the dialog as a person would: edits get the
// text (the edits of the up-down controls are typed into), "click" clicks a
// button, 0 and 1 set a check box, a number selects a list entry.
void act(QWidget *dialog, const QString &actions, const QString &dir)
{
    for (const QString &action : actions.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = action.indexOf(QLatin1Char('='));
        const QString name = action.left(eq);
        const QString value = expandDir(action.mid(eq + 1), dir);
        QObject *control = dialog->findChild<QObject *>(name);
        QVERIFY2(control, qPrintable(name));
        if (auto *spin = qobject_cast<QSpinBox *>(control->parent())) {
            spin->selectAll();
            QTest::keyClicks(spin, value);
        } else if (auto *edit = qobject_cast<QLineEdit *>(control)) {
            edit->setText(value);
        } else if (auto *button = qobject_cast<QAbstractButton *>(control)) {
            if (value == QLatin1String("click"))
                button->click();
            else
                button->setChecked(value == QLatin1String("1"));
        } else if (auto *combo = qobject_cast<QComboBox *>(control)) {
            combo->setCurrentIndex(value.toInt());
        } else {
            QFAIL(qPrintable(name));
        }
    }
}

// The state of the named controls, in the form act() takes.
QString state(QWidget *dialog, const QStringList &names)
{
    QStringList parts;
    for (const QString &name : names) {
        QObject *control = dialog->findChild<QObject *>(name);
        QString value = QStringLiteral("?");
        if (auto *edit = qobject_cast<QLineEdit *>(control))
            value = edit->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(control))
            value = button->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        else if (auto *combo = qobject_cast<QComboBox *>(control))
            value = QString::number(combo->currentIndex());
        parts << name + QLatin1Char('=') + value;
    }
    return parts.join(QLatin1Char(';'));
}

QStringList controlNames(const QString &states)
{
    QStringList names;
    for (const QString &part : states.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        names << part.left(part.indexOf(QLatin1Char('=')));
    return names;
}

// A program folder holding a dbverify program and another program, and the
// settings a test starts from.
QMap<QString, QString> prepare(TestEnv &env)
{
    for (const char *name : {"oracle/bin/dbv", "oracle/bin/dbverf80", "oracle/bin/sqlplus"}) {
        const QString path = env.path(QLatin1String(name));
        if (!writeFile(path, "#!/bin/sh\n") || !QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner))
            qFatal("cannot write %s", name);
    }
    SettingsValues values;
    values.dbvfilename = env.path(QStringLiteral("oracle/bin/dbv"));
    values.logdir = env.programDir();
    return settingsFields(values);
}

// Opens Tools > Options, acts on the dialog and closes it with the button.
void runOptions(TFrmVeltrane *window, const QString &actions, const QString &dir, const char *button = "BtOk")
{
    bool opened = false;
    const ExpectModal expected([&](QWidget *modal) {
        auto *dialog = qobject_cast<TFrmOptions *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        opened = true;
        act(dialog, actions, dir);
        child<QPushButton>(dialog, button)->click();
    });
    child<QAction>(window, "MnuOptions")->trigger();
    QVERIFY(opened);
}

} // namespace

class TestSettingsDialog : public QObject {
    Q_OBJECT

private slots:
    void dialogState_data();
    void dialogState();
    void confirm_data();
    void confirm();
    void cancelChangesNothing();
    void blockSizeIsRefusedAndTheDialogStaysOpen();
    void alertProgramIsRefusedAndTheDialogStaysOpen();
    void sectionSizeIsRefusedAndTheDialogStaysOpen();
    void storeAddressIsRefusedAndTheDialogStaysOpen_data();
    void storeAddressIsRefusedAndTheDialogStaysOpen();
    void testConnectionTellsWhatIsThere_data();
    void testConnectionTellsWhatIsThere();
    void programChooser_data();
    void programChooser();
    void directoryChooser();
    void everyOptionSurvivesRestart();
    void okWritesTheSettingsFileAtOnce();
};

void TestSettingsDialog::dialogState_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QString>("states");
    QTest::addColumn<bool>("logEnabled");

    QTest::newRow("defaults") << "" << ""
                              << "EdDbvfilename=$DIR/oracle/bin/dbv;Edlogdir=$DIR;EdStartblock=0;EdEndblock=0;"
                                 "EdBlocksize=8192;EdMinute=0;EdHour=0;Cmblogfiletype=0;CbEnablelog=0;"
                                 "RbGenerateEveryhour=0;RbGenerateeveryday=1"
                              << false;
    QTest::newRow("hourly Html")
        << "enablelog=1;logeveryhour=1;logfileminute=30;logfilehour=5;logfiletype=2;startblock=10;endblock=20;"
           "blocksize=4096"
        << ""
        << "EdStartblock=10;EdEndblock=20;EdBlocksize=4096;EdMinute=30;EdHour=5;Cmblogfiletype=1;CbEnablelog=1;"
           "RbGenerateEveryhour=1;RbGenerateeveryday=0"
        << true;
    QTest::newRow("daily") << "enablelog=1;logeveryday=1" << ""
                           << "CbEnablelog=1;RbGenerateEveryhour=0;RbGenerateeveryday=1" << true;
    QTest::newRow("values outside the lists") << "logfiletype=7;logfileminute=75;logfilehour=-3" << ""
                                              << "Cmblogfiletype=-1;EdMinute=59;EdHour=0" << false;
    QTest::newRow("checking the box selects every day") << "" << "CbEnablelog=click"
                                                        << "RbGenerateEveryhour=0;RbGenerateeveryday=1" << true;
    QTest::newRow("off and on returns to the stored hour")
        << "enablelog=1;logeveryhour=1" << "RbGenerateeveryday=click;CbEnablelog=click;CbEnablelog=click"
        << "RbGenerateEveryhour=1;RbGenerateeveryday=0" << true;
    QTest::newRow("checks") << "parallelchecks=2;sectionsizemb=1536;lowpriority=1;checklimitminutes=90"
                            << ""
                            << "parallelChecksEdit=2;sectionSize=1536M;lowPriority=1;EdChecklimitminutes=90" << false;
    QTest::newRow("results page")
        << "alertprogram=/usr/local/bin/page-dba;keeplogdays=7;keepcorruptlogs=0;checkoverduedays=4" << ""
        << "EdAlertprogram=/usr/local/bin/page-dba;EdKeeplogdays=7;CbKeepcorruptlogs=0;EdCheckoverduedays=4" << false;
    QTest::newRow("unchecking disables the log controls")
        << "enablelog=1;logeveryday=1" << "CbEnablelog=click" << "RbGenerateEveryhour=0;RbGenerateeveryday=1"
        << false;
}

void TestSettingsDialog::dialogState()
{
    QFETCH(QString, stored);
    QFETCH(QString, actions);
    QFETCH(QString, states);
    QFETCH(bool, logEnabled);
    TestEnv env;
    Settings settings;
    settings.replace(fromFields(withChanges(prepare(env), stored, env.programDir())));

    TFrmOptions dialog(settings);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Options"));
    QCOMPARE(child<QTabWidget>(&dialog, "PgeOptions")->currentWidget(), child<QWidget>(&dialog, "TabSystem"));
    act(&dialog, actions, env.programDir());
    QCOMPARE(state(&dialog, controlNames(states)), expandDir(states, env.programDir()));
    for (const char *name : LogControls)
        QVERIFY2(child<QWidget>(&dialog, name)->isEnabled() == logEnabled, name);
    QVERIFY(child<QWidget>(&dialog, "CbEnablelog")->isEnabled());
}

void TestSettingsDialog::confirm_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("nothing changed") << "" << "" << "" << QStringList();
    QTest::newRow("end block below start block") << "" << "EdStartblock=100;EdEndblock=50"
                                                 << "startblock=100;endblock=100" << QStringList();
    QTest::newRow("end block 0 is the end of the file") << "endblock=9" << "EdStartblock=100;EdEndblock=0"
                                                        << "startblock=100;endblock=0" << QStringList();
    QTest::newRow("letters in the numbers") << "startblock=5;endblock=9;blocksize=4096"
                                            << "EdStartblock=abc;EdEndblock=1x;EdBlocksize=abcd"
                                            << "startblock=0;endblock=0;blocksize=8192" << QStringList();
    QTest::newRow("blanks trimmed")
        << "" << "EdStartblock= 7 ;Edlogdir=  $DIR/logs\t;EdDbvfilename=  $DIR/oracle/bin/dbverf80  "
        << "startblock=7;logdir=$DIR/logs;dbvfilename=$DIR/oracle/bin/dbverf80" << QStringList();
    QTest::newRow("log files off whatever the radios show") << "enablelog=1;logeveryhour=1" << "CbEnablelog=0"
                                                            << "enablelog=0;logeveryhour=0" << QStringList();
    QTest::newRow("hourly to daily") << "enablelog=1;logeveryhour=1" << "RbGenerateeveryday=click"
                                     << "logeveryhour=0;logeveryday=1" << QStringList();
    QTest::newRow("log files on") << "" << "CbEnablelog=click" << "enablelog=1;logeveryday=1" << QStringList();
    QTest::newRow("minute and hour typed") << "enablelog=1;logeveryday=1" << "EdMinute=45;EdHour=23"
                                           << "logfileminute=45;logfilehour=23" << QStringList();
    QTest::newRow("Html chosen") << "" << "Cmblogfiletype=1" << "logfiletype=2" << QStringList();
    QTest::newRow("stored type 7, nothing chosen") << "logfiletype=7" << "" << "logfiletype=0" << QStringList();
    QTest::newRow("missing program keeps the old one")
        << "" << "EdDbvfilename=$DIR/nothing/dbv;EdBlocksize=4096" << "blocksize=4096"
        << QStringList{"$DIR/nothing/dbv not exists"};
    QTest::newRow("not a dbverify program") << "" << "EdDbvfilename=$DIR/oracle/bin/sqlplus" << ""
                                            << QStringList{"$DIR/oracle/bin/sqlplus is not a dbverify program"};
    QTest::newRow("empty program") << "" << "EdDbvfilename=   " << "" << QStringList{" not exists"};
    QTest::newRow("results set")
        << "" << "EdAlertprogram=  $DIR/oracle/bin/sqlplus ;EdKeeplogdays=30;CbKeepcorruptlogs=0;EdCheckoverduedays=9"
        << "alertprogram=$DIR/oracle/bin/sqlplus;keeplogdays=30;keepcorruptlogs=0;checkoverduedays=9" << QStringList();
    QTest::newRow("alert program cleared") << "alertprogram=$DIR/oracle/bin/sqlplus" << "EdAlertprogram= "
                                           << "alertprogram=" << QStringList();
    QTest::newRow("shared store set")
        << ""
        << "EdStore=  postgresql://kestrix@db01.example.com/kestrix?sslmode=require "
        << "store=postgresql://kestrix@db01.example.com/kestrix?sslmode=require"
        << QStringList{"Kestrix uses the store postgresql://kestrix@db01.example.com/kestrix?sslmode=require from its "
                       "next start."};
    QTest::newRow("shared store cleared")
        << "store=postgresql://kestrix@db01/kestrix"
        << "EdStore= "
        << "store=" << QStringList{"Kestrix uses the store kestrix.db from its next start."};
    QTest::newRow("checks set") << ""
                                << "parallelChecksEdit=3;sectionSize= 512m ;lowPriority=1;EdChecklimitminutes=45"
                                << "parallelchecks=3;sectionsizemb=512;lowpriority=1;checklimitminutes=45"
                                << QStringList();
    QTest::newRow("section size left empty") << "sectionsizemb=2048" << "sectionSize=" << "sectionsizemb=0"
                                             << QStringList();
    QTest::newRow("stored program removed since") << "dbvfilename=$DIR/gone/dbv" << "" << ""
                                                  << QStringList{"$DIR/gone/dbv not exists"};
}

void TestSettingsDialog::confirm()
{
    QFETCH(QString, stored);
    QFETCH(QString, actions);
    QFETCH(QString, changes);
    QFETCH(QStringList, messages);
    TestEnv env;
    const QString dir = env.programDir();
    const QMap<QString, QString> before = withChanges(prepare(env), stored, dir);
    std::unique_ptr<TFrmVeltrane> window = env.startWindow();
    QVERIFY(window);
    window->settings().replace(fromFields(before));

    runOptions(window.get(), actions, dir);
    QCOMPARE(settingsFields(window->settings().values()), withChanges(before, changes, dir));
    for (QString &message : messages)
        message = expandDir(message, dir);
    QCOMPARE(env.prompt.texts(), messages);
}

void TestSettingsDialog::cancelChangesNothing()
{
    TestEnv env;
    const QMap<QString, QString> before = prepare(env);
    std::unique_ptr<TFrmVeltrane> window = env.startWindow();
    QVERIFY(window);
    window->settings().replace(fromFields(before));

    runOptions(window.get(),
               "EdDbvfilename=$DIR/nothing;EdStartblock=5;CbEnablelog=click;Cmblogfiletype=1;Edlogdir=/tmp",
               env.programDir(), "BtCancel");
    QCOMPARE(settingsFields(window->settings().values()), before);
    QVERIFY(env.prompt.asked.isEmpty());
}

void TestSettingsDialog::blockSizeIsRefusedAndTheDialogStaysOpen()
{
    TestEnv env;
    const QMap<QString, QString> before = prepare(env);
    std::unique_ptr<TFrmVeltrane> window = env.startWindow();
    QVERIFY(window);
    window->settings().replace(fromFields(before));

    bool stayedOpen = false;
    const ExpectModal expected([&](QWidget *modal) {
        auto *dialog = qobject_cast<TFrmOptions *>(modal);
        QVERIFY(dialog);
        child<QTabWidget>(dialog, "PgeOptions")->setCurrentIndex(1);
        child<QLineEdit>(dialog, "EdBlocksize")->setText(QStringLiteral("0"));
        child<QPushButton>(dialog, "BtOk")->click();
        stayedOpen = dialog->isVisible();
        QCOMPARE(child<QTabWidget>(dialog, "PgeOptions")->currentIndex(), 0);
        child<QLineEdit>(dialog, "EdBlocksize")->setText(QStringLiteral("2048"));
        child<QPushButton>(dialog, "BtOk")->click();
    });
    child<QAction>(window.get(), "MnuOptions")->trigger();
    QVERIFY(stayedOpen);
    QCOMPARE(env.prompt.texts(), QStringList{"The block size must be 2048, 4096, 8192, 16384 or 32768 bytes."});
    QCOMPARE(window->settings().values().blocksize, 2048);
}

void TestSettingsDialog::alertProgramIsRefusedAndTheDialogStaysOpen()
{
    TestEnv env;
    const QMap<QString, QString> before = prepare(env);
    std::unique_ptr<TFrmVeltrane> window = env.startWindow();
    QVERIFY(window);
    window->settings().replace(fromFields(before));

    bool stayedOpen = false;
    const ExpectModal expected([&](QWidget *modal) {
        auto *dialog = qobject_cast<TFrmOptions *>(modal);
        QVERIFY(dialog);
        auto *program = child<QLineEdit>(dialog, "EdAlertprogram");
        program->setText(env.path(QStringLiteral("no/such/program")));
        child<QPushButton>(dialog, "BtOk")->click();
        stayedOpen = dialog->isVisible();
        QCOMPARE(child<QTabWidget>(dialog, "PgeOptions")->currentWidget(), child<QWidget>(dialog, "TabResults"));
        program->setText(env.path(QStringLiteral("oracle/bin/sqlplus")));
        child<QPushButton>(dialog, "BtOk")->click();
    });
    child<QAction>(window.get(), "MnuOptions")->trigger();
    QVERIFY(stayedOpen);
    QCOMPARE(env.prompt.texts(),
             QStringList{QStringLiteral("The program %1 does not exist or cannot be run.")
                             .arg(env.path(QStringLiteral("no/such/program")))});
    QCOMPARE(window->settings().values().alertprogram, env.path(QStringLiteral("oracle/bin/sqlplus")));
}

// Less than a megabyte, or not a size at all, is refused; 0 and a size with
// a unit pass.
void TestSettingsDialog::sectionSizeIsRefusedAndTheDialogStaysOpen()
{
    TestEnv env;
    const QMap<QString, QString> before = prepare(env);
    std::unique_ptr<TFrmVeltrane> window = env.startWindow();
    QVERIFY(window);
    window->settings().replace(fromFields(before));
    const QStringList refused{"512K", "-1G", "2X", "1.5G"};

    int stayedOpen = 0;
    const ExpectModal expected([&](QWidget *modal) {
        auto *dialog = qobject_cast<TFrmOptions *>(modal);
        QVERIFY(dialog);
        auto *size = child<QLineEdit>(dialog, "sectionSize");
        for (const QString &text : refused) {
            child<QTabWidget>(dialog, "PgeOptions")->setCurrentIndex(1);
            size->setText(text);
            child<QPushButton>(dialog, "BtOk")->click();
            stayedOpen += dialog->isVisible() ? 1 : 0;
            QCOMPARE(child<QTabWidget>(dialog, "PgeOptions")->currentIndex(), 0);
        }
        size->setText(QStringLiteral("1G"));
        child<QPushButton>(dialog, "BtOk")->click();
    });
    child<QAction>(window.get(), "MnuOptions")->trigger();
    QCOMPARE(stayedOpen, refused.size());
    QCOMPARE(env.prompt.asked.size(), refused.size());
    QVERIFY(env.prompt.lastText().startsWith(QStringLiteral("The section size must be 0 (never) or at least 1 MB")));
    QCOMPARE(window->settings().values().sectionsizemb, 1024);
}

void TestSettingsDialog::storeAddressIsRefusedAndTheDialogStaysOpen_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("password") << "postgresql://kestrix:s3cret@db01/kestrix"
                              << "The store address holds a password, which Kestrix never keeps in its settings";
    QTest::newRow("file path") << "/var/lib/kestrix/kestrix.db"
                               << "The store is either empty, for kestrix.db, or a PostgreSQL address";
    QTest::newRow("no database") << "postgresql://kestrix@db01"
                                 << "it names no database after the host";
}

void TestSettingsDialog::storeAddressIsRefusedAndTheDialogStaysOpen()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    TestEnv env;
    const QMap<QString, QString> before = prepare(env);
    std::unique_ptr<TFrmVeltrane> window = env.startWindow();
    QVERIFY(window);
    window->settings().replace(fromFields(before));

    bool stayedOpen = false;
    const ExpectModal expected([&](QWidget *modal) {
        auto *dialog = qobject_cast<TFrmOptions *>(modal);
        QVERIFY(dialog);
        child<QTabWidget>(dialog, "PgeOptions")->setCurrentWidget(child<QWidget>(dialog, "TabResults"));
        child<QLineEdit>(dialog, "EdStore")->setText(typed);
        child<QPushButton>(dialog, "BtOk")->click();
        stayedOpen = dialog->isVisible();
        QCOMPARE(child<QTabWidget>(dialog, "PgeOptions")->currentWidget(), child<QWidget>(dialog, "TabSystem"));
        child<QPushButton>(dialog, "BtCancel")->click();
    });
    child<QAction>(window.get(), "MnuOptions")->trigger();
    QVERIFY(stayedOpen);
    QCOMPARE(env.prompt.texts().size(), 1);
    QVERIFY2(env.prompt.texts().first().contains(message), qPrintable(env.prompt.texts().first()));
    QVERIFY2(!env.prompt.texts().first().contains(QLatin1String("s3cret")), qPrintable(env.prompt.texts().first()));
    QCOMPARE(settingsFields(window->settings().values()), before);
}

void TestSettingsDialog::testConnectionTellsWhatIsThere_data()
{
    QTest::addColumn<QString>("typed");   // or the query after the tests' server by name ($CA: its CA)
    QTest::addColumn<QString>("message"); // $STORE: the path of kestrix.db, or that address
    QTest::newRow("kestrix.db") << ""
                                << "Connected to the store $STORE (store version %1).";
    QTest::newRow("no server") << "postgresql://kestrix@127.0.0.1:1/kestrix"
                               << "The PostgreSQL server of the store postgresql://kestrix@127.0.0.1:1/kestrix cannot "
                                  "be reached: ";
    QTest::newRow("password") << "postgresql://kestrix:s3cret@127.0.0.1:1/kestrix"
                              << "The store address holds a password";
    QTest::newRow("server verified") << "sslrootcert=$CA"
                                     << "Connected to the store $STORE (store version %1): encrypted, server verified.";
    QTest::newRow("not encrypted") << "sslmode=disable"
                                   << "Connected to the store $STORE (store version %1): not encrypted. The "
                                      "connection to the store is not encrypted (sslmode=disable): whoever is on the "
                                      "network between this host and the server can read and change";
}

void TestSettingsDialog::testConnectionTellsWhatIsThere()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    std::optional<QString> database;
    const auto drop = qScopeGuard([&database] {
        if (database)
            PgTest::dropDatabase(*database);
    });
    if (!typed.isEmpty() && !StoreAddress::isPostgres(typed)) {
        if (const QString reason = PgTest::skipReason(); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        if (const QString problem = PgTest::unavailable(); !problem.isEmpty())
            QFAIL(qPrintable(problem));
        database = PgTest::createDatabase();
        createStore(*database);
        typed = PgTest::addressByName(QUrl(*database).path().mid(1),
                                      typed.replace(QStringLiteral("$CA"), PgTest::caFile()));
    }
    TestEnv env;
    const QMap<QString, QString> before = prepare(env);
    std::unique_ptr<TFrmVeltrane> window = env.startWindow();
    QVERIFY(window);
    window->settings().replace(fromFields(before));
    message = message.arg(SchemaPlan::current().version)
                  .replace(QStringLiteral("$STORE"),
                           database ? StoreAddress::parse(typed).display() : QDir::toNativeSeparators(env.storePath()));

    runOptions(window.get(), QStringLiteral("EdStore=%1;BtTestStore=click").arg(typed), env.programDir(), "BtCancel");
    QCOMPARE(env.prompt.texts().size(), 1);
    QVERIFY2(env.prompt.texts().first().startsWith(message), qPrintable(env.prompt.texts().first()));
    // Testing changes nothing: neither the settings nor the store.
    QCOMPARE(settingsFields(window->settings().values()), before);
}

void TestSettingsDialog::programChooser_data()
{
    QTest::addColumn<QString>("chosen"); // empty: the file dialog is cancelled
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("cancelled") << "" << "$DIR/oracle/bin/dbv" << QStringList();
    QTest::newRow("dbverify program") << "$DIR/oracle/bin/dbverf80" << "$DIR/oracle/bin/dbverf80" << QStringList();
    QTest::newRow("other program") << "$DIR/oracle/bin/sqlplus" << "$DIR/oracle/bin/dbv"
                                   << QStringList{"$DIR/oracle/bin/sqlplus is not a dbverify program"};
    QTest::newRow("missing file") << "$DIR/oracle/bin/dbverf73" << "$DIR/oracle/bin/dbv"
                                  << QStringList{"$DIR/oracle/bin/dbverf73 not exists"};
}

void TestSettingsDialog::programChooser()
{
    QFETCH(QString, chosen);
    QFETCH(QString, edit);
    QFETCH(QStringList, messages);
    TestEnv env;
    const QString dir = env.programDir();
    Settings settings;
    settings.replace(fromFields(prepare(env)));
    env.prompt.fileNames.enqueue(chosen.isEmpty() ? QStringList() : QStringList{expandDir(chosen, dir)});

    TFrmOptions dialog(settings);
    child<QAbstractButton>(&dialog, "SpeedButton1")->click();
    QCOMPARE(env.prompt.fileDialogs, 1);
    QCOMPARE(child<QLineEdit>(&dialog, "EdDbvfilename")->text(), expandDir(edit, dir));
    for (QString &message : messages)
        message = expandDir(message, dir);
    QCOMPARE(env.prompt.texts(), messages);
}

void TestSettingsDialog::directoryChooser()
{
    TestEnv env;
    Settings settings;
    settings.replace(fromFields(prepare(env)));
    env.prompt.directories.enqueue(QString());
    env.prompt.directories.enqueue(env.path(QStringLiteral("not/yet")));

    TFrmOptions dialog(settings);
    auto *change = child<QAbstractButton>(&dialog, "SbChange");
    auto *logdir = child<QLineEdit>(&dialog, "Edlogdir");
    child<QAbstractButton>(&dialog, "CbEnablelog")->click();
    change->click();
    QCOMPARE(logdir->text(), env.programDir());
    change->click();
    QCOMPARE(logdir->text(), env.path(QStringLiteral("not/yet")));
    QVERIFY(env.prompt.asked.isEmpty());
}

void TestSettingsDialog::everyOptionSurvivesRestart()
{
    TestEnv env;
    const QString dir = env.programDir();
    prepare(env);
    const QString actions = QStringLiteral(
        "EdDbvfilename=$DIR/oracle/bin/dbverf80;EdStartblock=11;EdEndblock=22;EdBlocksize=16384;"
        "CbEnablelog=click;RbGenerateEveryhour=click;EdMinute=45;EdHour=6;Cmblogfiletype=1;Edlogdir=$DIR/logs;"
        "EdAlertprogram=$DIR/oracle/bin/sqlplus;EdKeeplogdays=30;CbKeepcorruptlogs=0;EdCheckoverduedays=5;"
        "parallelChecksEdit=4;sectionSize=2G;lowPriority=click;EdChecklimitminutes=120");
    {
        std::unique_ptr<TFrmVeltrane> window = env.startWindow();
        QVERIFY(window);
        runOptions(window.get(), actions, dir);
        window->settings().change([](SettingsValues &v) {
            v.tipsnumber = 3;
            v.tipsatstartup = false;
        });
        window->close();
    }
    // The twenty-one settings (the store is named only when it is not
    // kestrix.db) and the five values of the window's size and dividers.
    QCOMPARE(QSettings(env.settingsPath(), QSettings::IniFormat).allKeys().size(), 26);

    std::unique_ptr<TFrmVeltrane> window = env.startWindow();
    QVERIFY(window);
    QCOMPARE(settingsFields(window->settings().values()),
             withChanges(settingsFields(SettingsValues{}),
                         "dbvfilename=$DIR/oracle/bin/dbverf80;logdir=$DIR/logs;startblock=11;endblock=22;"
                         "blocksize=16384;logfileminute=45;logfilehour=6;logfiletype=2;enablelog=1;"
                         "logeveryhour=1;tipsnumber=3;tipsatstartup=0;alertprogram=$DIR/oracle/bin/sqlplus;"
                         "keeplogdays=30;keepcorruptlogs=0;checkoverduedays=5;parallelchecks=4;sectionsizemb=2048;"
                         "lowpriority=1;checklimitminutes=120",
                         dir));
    TFrmOptions dialog(window->settings());
    const QString shown = QString(actions).replace(QStringLiteral("=click"), QStringLiteral("=1"));
    QCOMPARE(state(&dialog, controlNames(shown)), expandDir(shown, dir));
    QVERIFY(env.prompt.asked.isEmpty());
}

// kestrix-run and the service read the settings file: what OK accepts is in
// it while the window is still open.
void TestSettingsDialog::okWritesTheSettingsFileAtOnce()
{
    TestEnv env;
    const QString dir = env.programDir();
    prepare(env);
    std::unique_ptr<TFrmVeltrane> window = env.startWindow();
    QVERIFY(window);
    const auto stored = [&env](const char *key) {
        return QSettings(env.settingsPath(), QSettings::IniFormat).value(QLatin1String(key)).toString();
    };
    runOptions(window.get(), "EdDbvfilename=$DIR/oracle/bin/dbverf80;parallelChecksEdit=2", dir, "BtCancel");
    QCOMPARE(stored("parallelchecks"), QString());

    runOptions(window.get(), "EdDbvfilename=$DIR/oracle/bin/dbverf80;parallelChecksEdit=2", dir);
    QVERIFY(window->isVisible());
    QCOMPARE(stored("dbvfilename"), expandDir(QStringLiteral("$DIR/oracle/bin/dbverf80"), dir));
    QCOMPARE(stored("parallelchecks"), QStringLiteral("2"));
    QVERIFY(env.prompt.asked.isEmpty());
}

QTEST_MAIN(TestSettingsDialog)
#include "test_settings_dialog.moc"
