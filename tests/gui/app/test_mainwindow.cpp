// Start-up, the first show, help, hints, the tree's popups and the divider.
#include "core/common/paths.h"
#include "core/store/store.h"
#include "core/store/tasklists.h"
#include "core/store/tasks.h"
#include "gui/app/aboutbox.h"
#include "gui/app/startup.h"
#include "gui/store/tasklisttreepanel.h"
#include "support/core/storesql.h"
#include "support/gui/dialogs.h"
#include "support/gui/testenv.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void startupFailsOnABrokenStore_data();
    void startupFailsOnABrokenStore();
    void rootDoesNotOpenTheSystemStore();
    void readOnlyStoreIsShownAndRefusesChanges();
    void storeAwayGivesOneBoxAndViewsAreReadAgainOnItsReturn();
    void firstShowEnablesOnlyRootCommands();
    void helpOpensTheGuide_data();
    void helpOpensTheGuide();
    void guideContentsAndPicturesAreWhole();
    void aboutNamesTheStore_data();
    void aboutNamesTheStore();
    void statusHintsReplaceThePanels();
    void rightClickChoosesTheTreePopup_data();
    void rightClickChoosesTheTreePopup();
    void dividerDragIsBounded_data();
    void dividerDragIsBounded();
    void menuKeyShowsThePopupOfTheCurrentNode();
    void entriesOfFeaturesToComeAreDisabled();
    void shortcutsDoWhatTheMenusSay();
};

void TestMainWindow::startupFailsOnABrokenStore_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing store") << "missing";
    QTest::newRow("not a database") << "text";
    QTest::newRow("table missing") << "notable";
    QTest::newRow("newer store") << "newer";
    QTest::newRow("read-only program folder") << "readonlydir";
    QTest::newRow("read-only program folder, no shared store") << "nosharedstore";
}

void TestMainWindow::startupFailsOnABrokenStore()
{
    QFETCH(QString, kind);
    TestEnv env;
    const QString path = env.storePath();
    QFile::remove(path);
    if (kind == QLatin1String("text")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("this is not a store\n");
    } else if (kind == QLatin1String("notable")) {
        makeStore(path);
        Store store;
        store.open(path);
        QSqlQuery drop = store.prepare(QStringLiteral("DROP TABLE task"));
        Store::exec(drop);
    } else if (kind == QLatin1String("newer")) {
        makeStore(path);
        execSql(path, QStringLiteral("PRAGMA user_version = 999"));
    } else if (kind == QLatin1String("nosharedstore")) {
        Paths::setSystemStoreDir(env.path(QStringLiteral("shared")));
    }
    if (kind == QLatin1String("readonlydir") || kind == QLatin1String("nosharedstore")) {
        if (kind == QLatin1String("readonlydir"))
            makeStore(path);
        if (!lockAgainstWriting(env.programDir()))
            QSKIP("this machine cannot make a folder read-only for this user");
    }
    const auto unlock = qScopeGuard([&] { unlockForWriting(env.programDir()); });
    const QByteArray before = fileDigest(path);

    QVERIFY(!env.startWindow());
    QCOMPARE(env.prompt.asked.size(), 1);
    // The reason stands below the start-up message.
    const QString reason = kind == QLatin1String("readonlydir")     ? QStringLiteral("\n\nThe program folder ")
        : kind == QLatin1String("nosharedstore")                    ? QStringLiteral("\n\nThere is no store: ")
        : kind == QLatin1String("newer")                            ? QStringLiteral(" was written by a newer Kestrix")
                                                                    : QStringLiteral("\n\nThe store ");
    QVERIFY2(env.prompt.lastText().startsWith(StartupFailedText) && env.prompt.lastText().contains(reason),
             qPrintable(env.prompt.lastText()));
    QCOMPARE(env.prompt.asked.first().icon, QMessageBox::Critical);
    QCOMPARE(fileDigest(path), before);
    QCOMPARE(QFile::exists(path), kind != QLatin1String("missing") && kind != QLatin1String("nosharedstore"));
    QVERIFY(!QFile::exists(env.settingsPath()));
}

// A store that takes no writes is read and shown; what would change it, a
// run included, is refused with the reason, and nothing is written.
void TestMainWindow::readOnlyStoreIsShownAndRefusesChanges()
{
    TestEnv env;
    if (env.isPostgres())
        QSKIP("a read-only PostgreSQL store is tested with the store's own tests");
    const QString path = env.storePath();
    insertTasklist(path, 4, QStringLiteral("Nightly"));
    execSql(path, QStringLiteral("INSERT INTO task (id, tasklistid, filename, blocksize, filesize) VALUES "
                                 "(1, 4, '/u01/users01.dbf', 8192, 81920)"));
    if (!lockAgainstWriting(path))
        QSKIP("this machine cannot make a file read-only for this user");
    const auto unlock = qScopeGuard([&] { unlockForWriting(path); });
    const QByteArray before = fileDigest(path);

    auto window = env.startWindow();
    QVERIFY2(window, qPrintable(env.prompt.lastText()));
    QVERIFY(env.prompt.asked.isEmpty());
    QVERIFY2(window->windowTitle().contains(QLatin1String("read-only store")), qPrintable(window->windowTitle()));
    auto *label = child<QLabel>(window.get(), "StsReadOnly");
    QVERIFY2(label->toolTip().contains(QLatin1String("is read-only (the file cannot be written)")),
             qPrintable(label->toolTip()));
    auto *tree = child<QTreeWidget>(window.get(), "TvwTips");
    QCOMPARE(tree->topLevelItem(0)->childCount(), 1);
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));

    const QString refusal =
        QStringLiteral("The store %1 is read-only (the file cannot be written); nothing was changed.").arg(path);
    child<QAction>(window.get(), "AcRunTasklist")->trigger();
    QCOMPARE(env.prompt.lastText(), refusal);
    QCOMPARE(window->queue().count(), 0);
    env.prompt.answers.enqueue(QMessageBox::Yes);
    child<QAction>(window.get(), "AcDelTasklist")->trigger();
    QCOMPARE(env.prompt.lastText(), refusal);
    QCOMPARE(tree->topLevelItem(0)->childCount(), 1);
    QCOMPARE(fileDigest(path), before);
}

// While the store is away, what fails on its own (a log not stored) is told
// in one box that waits for nobody, updated; a tasklist clicked meanwhile
// shows none of the tasks of the one before; once a poll reads the store
// again, the box says so and the views are read anew.
void TestMainWindow::storeAwayGivesOneBoxAndViewsAreReadAgainOnItsReturn()
{
    TestEnv env;
    if (env.isPostgres())
        QSKIP("the store is kept away by another program's lock on its file");
    const QString path = env.storePath();
    insertTasklist(path, 4, QStringLiteral("Nightly"));
    insertTasklist(path, 5, QStringLiteral("Weekly"));
    execSql(path,
            QStringLiteral("INSERT INTO task (id, tasklistid, filename, blocksize, filesize) VALUES "
                           "(1, 4, '/u01/nightly01.dbf', 8192, 81920), (2, 5, '/u01/weekly01.dbf', 8192, 81920)"));
    auto window = env.startWindow();
    auto *tree = child<QTreeWidget>(window.get(), "TvwTips");
    auto *tasks = child<QTreeWidget>(window.get(), "lvtasks");
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    QCOMPARE(tasks->topLevelItemCount(), 1);
    QCOMPARE(tasks->topLevelItem(0)->text(0), QStringLiteral("/u01/nightly01.dbf"));

    // Another program holds the store: every read fails at once.
    window->store().setBusyTimeout(0);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
    const auto forget = qScopeGuard([] { QSqlDatabase::removeDatabase(QStringLiteral("locker")); });
    db.setDatabaseName(path);
    QVERIFY(db.open());
    QSqlQuery lock(db);
    QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    window->remoteRuns().poll();
    emit window->queue().storeFailed(QStringLiteral("database is locked"));
    emit window->queue().storeFailed(QStringLiteral("database is locked, again"));
    QTRY_COMPARE(env.prompt.notices.size(), 2);
    QCOMPARE(env.prompt.noticeBoxesOpened, 1);
    QCOMPARE(env.prompt.openNotices.value(QStringLiteral("store")),
             QStringLiteral("The logs of 2 runs could not be stored; the last one: database is locked, again"));
    QVERIFY(env.prompt.asked.isEmpty());

    // The click is answered, and the tasks of the tasklist before are gone.
    tree->setCurrentItem(tree->topLevelItem(0)->child(1));
    QCOMPARE(env.prompt.asked.size(), 1);
    QVERIFY2(env.prompt.lastText().contains(QLatin1String("locked")), qPrintable(env.prompt.lastText()));
    QCOMPARE(tasks->topLevelItemCount(), 0);

    QVERIFY(lock.exec(QStringLiteral("COMMIT")));
    window->remoteRuns().poll();
    QCOMPARE(tasks->topLevelItemCount(), 1);
    QCOMPARE(tasks->topLevelItem(0)->text(0), QStringLiteral("/u01/weekly01.dbf"));
    const QString back = env.prompt.openNotices.value(QStringLiteral("store"));
    QVERIFY2(back.startsWith(QLatin1String("The store answers again; the window read it anew.\n\nWhile it was away: "
                                           "The logs of 2 runs")),
             qPrintable(back));
    QCOMPARE(env.prompt.noticeBoxesOpened, 1);
    QCOMPARE(env.prompt.asked.size(), 1);
}

// Run Task and the schedules would check, as root, the paths that the
// members of the store's group chose.
void TestMainWindow::rootDoesNotOpenTheSystemStore()
{
#ifdef Q_OS_UNIX
    if (::geteuid() != 0)
        QSKIP("only root is refused");
    TestEnv env;
    env.shareStore();
    Paths::setRunsAsRoot(std::nullopt);
    const QByteArray before = fileDigest(env.storePath());
    QVERIFY(!env.startWindow());
    QCOMPARE(env.prompt.asked.size(), 1);
    QVERIFY2(env.prompt.lastText().startsWith(StartupFailedText)
                 && env.prompt.lastText().contains(
                     QStringLiteral("\n\nRoot does not run checks from the shared store %1").arg(env.storePath())),
             qPrintable(env.prompt.lastText()));
    QCOMPARE(fileDigest(env.storePath()), before);
#else
    QSKIP("root is a POSIX account");
#endif
}

void TestMainWindow::firstShowEnablesOnlyRootCommands()
{
    TestEnv env;
    insertTasklist(env.storePath(), 5, QStringLiteral("Nightly"));
    auto window = env.startWindow();
    QVERIFY(window);
    QVERIFY(env.prompt.asked.isEmpty());

    auto *tree = child<QTreeWidget>(window.get(), "TvwTips");
    QCOMPARE(tree->currentItem(), tree->topLevelItem(0));
    QCOMPARE(tree->currentItem()->text(0), QStringLiteral("Kestrix for Oracle"));
    QTRY_VERIFY(tree->hasFocus());
    QCOMPARE(child<QTabWidget>(window.get(), "PageControl1")->currentIndex(), 0);

    const QStringList enabled{"AcAddTasklist", "AcEmptyTasklist", "AcEmptytaskLog"};
    const QStringList all{"AcAddTasklist",  "AcModifytasklist", "AcDelTasklist",    "AcEmptyTasklist",
                          "AcModifySchedule", "AcRunTasklist",  "AcAddTask",        "AcModifyTask",
                          "AcDelTask",      "AcRunTask",        "AcDelAllTaskLog",  "AcDelTasklog",
                          "AcEmptytaskLog", "AcDelWaitingTask", "AcTerminateRunningtask"};
    for (const QString &name : all)
        QVERIFY2(child<QAction>(window.get(), qPrintable(name))->isEnabled() == enabled.contains(name),
                 qPrintable(name));
}

void TestMainWindow::helpOpensTheGuide_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << false << true << " not found";
    QTest::newRow("present") << true << true << "";
    QTest::newRow("cannot open") << true << false << "Can not open ";
}

void TestMainWindow::helpOpensTheGuide()
{
    QFETCH(bool, present);
    QFETCH(bool, opens);
    QFETCH(QString, message);
    TestEnv env;
    const QString guide = QDir::toNativeSeparators(env.path(QStringLiteral("help.html")));
    if (present)
        QVERIFY(QFile::copy(QStringLiteral(KESTRIX_SOURCE_DIR "/help.html"), guide));
    env.prompt.openUrlResult = opens;
    auto window = env.startWindow();
    child<QAction>(window.get(), "HelpTopics1")->trigger();

    if (message.isEmpty()) {
        QVERIFY(env.prompt.asked.isEmpty());
        QCOMPARE(env.prompt.openedUrls, QList<QUrl>{QUrl::fromLocalFile(guide)});
        return;
    }
    const QString expected = message.startsWith(QLatin1Char(' ')) ? guide + message : message + guide;
    QCOMPARE(env.prompt.texts(), QStringList{expected});
    QCOMPARE(env.prompt.asked.first().icon, QMessageBox::Critical);
}

// The guide's contents list names every section, and every picture it shows
// is in the program folder beside it: a section added later is easily left
// out of the list.
void TestMainWindow::guideContentsAndPicturesAreWhole()
{
    QFile file(QStringLiteral(KESTRIX_BUILD_DIR "/help.html"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString guide = QString::fromUtf8(file.readAll());
    const qsizetype navEnd = guide.indexOf(QStringLiteral("</nav>"));
    QVERIFY(navEnd > 0);
    const QString contents = guide.left(navEnd);
    static const QRegularExpression heading(QStringLiteral("<h[23] id=\"([^\"]+)\""));
    QStringList missing;
    for (auto it = heading.globalMatch(guide, navEnd); it.hasNext();) {
        const QString id = it.next().captured(1);
        if (!contents.contains(QStringLiteral("href=\"#%1\"").arg(id)))
            missing << id;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
    QVERIFY2(guide.indexOf(QStringLiteral("<h2>"), navEnd) < 0, "a section without an id cannot be listed");

    static const QRegularExpression picture(QStringLiteral("<img src=\"([^\"]+)\""));
    int pictures = 0;
    for (auto it = picture.globalMatch(guide); it.hasNext(); ++pictures) {
        const QString source = it.next().captured(1);
        QVERIFY2(QFile::exists(QStringLiteral(KESTRIX_BUILD_DIR "/") + source), qPrintable(source));
    }
    QVERIFY(pictures >= 3);
}

void TestMainWindow::aboutNamesTheStore_data()
{
    QTest::addColumn<bool>("shared");
    QTest::newRow("program folder") << false;
    QTest::newRow("shared store") << true;
}

void TestMainWindow::aboutNamesTheStore()
{
    QFETCH(bool, shared);
    TestEnv env;
    if (shared)
        env.shareStore();
    insertTasklist(env.storePath(), 1, QStringLiteral("Nightly"));
    auto window = env.startWindow();
    QVERIFY(window);
    // The tasklists come from that store.
    QCOMPARE(child<QTreeWidget>(window.get(), "TvwTips")->topLevelItem(0)->childCount(), 1);
    auto *label = child<QLabel>(window.get(), "StoreLabel");
    QCOMPARE(label->text(), QStringLiteral("Store: ") + QDir::toNativeSeparators(env.storePath()));

    // A long path widens the box rather than being cut off.
    auto *about = dynamic_cast<TFrmAboutBox *>(label->window());
    QVERIFY(about);
    about->showStore(QStringLiteral("/srv/a/rather/long/folder/name/for/the/store/of/this/machine/kestrix.db"));
    QVERIFY2(about->width() > label->sizeHint().width(),
             qPrintable(QStringLiteral("%1 %2").arg(about->width()).arg(label->sizeHint().width())));
}

void TestMainWindow::statusHintsReplaceThePanels()
{
    TestEnv env;
    auto window = env.startWindow();
    QAction *about = child<QAction>(window.get(), "MnuAbout");
    QVERIFY(!about->statusTip().isEmpty());
    QVERIFY(!child<QAction>(window.get(), "MnuExit")->statusTip().isEmpty());

    // A hovered menu item sends its hint to the menu bar that opened the menu.
    about->showStatusText(window->menuBar());
    QCOMPARE(window->statusBar()->currentMessage(), about->statusTip());
    QStatusTipEvent leave{QString()};
    QApplication::sendEvent(window->menuBar(), &leave);
    QCOMPARE(window->statusBar()->currentMessage(), QString());
}

void TestMainWindow::rightClickChoosesTheTreePopup_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("popup");
    QTest::addColumn<QString>("selected");
    QTest::newRow("right on tasklist") << int(Qt::RightButton) << "tasklist" << "PmTasklist" << "Nightly";
    QTest::newRow("right on root") << int(Qt::RightButton) << "root" << "PmRoot" << "Kestrix for Oracle";
    QTest::newRow("right on empty space") << int(Qt::RightButton) << "empty" << "" << "Weekly";
    QTest::newRow("left on tasklist") << int(Qt::LeftButton) << "tasklist" << "" << "Nightly";
}

void TestMainWindow::rightClickChoosesTheTreePopup()
{
    QFETCH(int, button);
    QFETCH(QString, where);
    QFETCH(QString, popup);
    QFETCH(QString, selected);
    TestEnv env;
    insertTasklist(env.storePath(), 5, QStringLiteral("Nightly"));
    insertTasklist(env.storePath(), 6, QStringLiteral("Weekly"));
    auto window = env.startWindow();
    auto *tree = child<QTreeWidget>(window.get(), "TvwTips");
    QTreeWidgetItem *root = tree->topLevelItem(0);
    tree->setCurrentItem(root->child(1));

    QPoint pos(5, tree->viewport()->height() - 5);
    if (where == QLatin1String("root"))
        pos = tree->visualItemRect(root).center();
    else if (where == QLatin1String("tasklist"))
        pos = tree->visualItemRect(root->child(0)).center();
    QTest::mousePress(tree->viewport(), Qt::MouseButton(button), {}, pos);
    QTest::mouseRelease(tree->viewport(), Qt::MouseButton(button), {}, pos);

    QMenu *shown = window->tree()->treePopup();
    QCOMPARE(shown ? shown->objectName() : QString(), popup);
    QCOMPARE(tree->currentItem()->text(0), selected);
}

void TestMainWindow::dividerDragIsBounded_data()
{
    QTest::addColumn<int>("moveBy");
    QTest::addColumn<QString>("expect");
    QTest::newRow("wider") << 100 << "exact";
    QTest::newRow("narrower") << -80 << "exact";
    QTest::newRow("far left") << -5000 << "min";
    QTest::newRow("far right") << 5000 << "max";
}

void TestMainWindow::dividerDragIsBounded()
{
    QFETCH(int, moveBy);
    QFETCH(QString, expect);
    TestEnv env;
    auto window = env.startWindow();
    window->resize(800, 500);
    auto *tree = child<QWidget>(window.get(), "PnlTree");
    auto *splitter = child<QWidget>(window.get(), "PnlSplitter");
    auto *detail = child<QWidget>(window.get(), "PnlDetail");
    auto *mask = child<QWidget>(window.get(), "PnlMask");
    QTRY_COMPARE(window->centralWidget()->width(), 800);
    const int before = tree->width();

    QTest::mousePress(splitter, Qt::LeftButton, {}, QPoint(2, 10));
    QVERIFY(mask->isVisible());
    QMouseEvent move(QEvent::MouseMove, QPointF(2 + moveBy, 10), splitter->mapToGlobal(QPointF(2 + moveBy, 10)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(splitter, &move);
    QCOMPARE(tree->width(), before); // nothing but the ghost moves while dragging
    QTest::mouseRelease(splitter, Qt::LeftButton, {}, QPoint(2 + moveBy, 10));
    QVERIFY(!mask->isVisible());
    QTRY_COMPARE(splitter->x(), tree->width());

    if (expect == QLatin1String("exact"))
        QCOMPARE(tree->width(), before + moveBy);
    else if (expect == QLatin1String("min"))
        QVERIFY(tree->width() > 0 && tree->width() < before);
    else
        QVERIFY(detail->width() > 50 && tree->width() > before);
    QVERIFY(detail->isVisible());
    QCOMPARE(detail->x() + detail->width(), window->centralWidget()->width());
}

void TestMainWindow::menuKeyShowsThePopupOfTheCurrentNode()
{
    TestEnv env;
    insertTasklist(env.storePath(), 5, QStringLiteral("Nightly"));
    auto window = env.startWindow();
    auto *tree = child<QTreeWidget>(window.get(), "TvwTips");
    QTreeWidgetItem *root = tree->topLevelItem(0);
    // A right-click on the root chose the root's popup; then the keyboard
    // moves to the tasklist and asks for the menu there.
    const QPoint onRoot = tree->visualItemRect(root).center();
    QTest::mousePress(tree->viewport(), Qt::RightButton, {}, onRoot);
    QTest::mouseRelease(tree->viewport(), Qt::RightButton, {}, onRoot);
    tree->setCurrentItem(root->child(0));

    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint());
    QApplication::sendEvent(tree, &menuKey);
    QWidget *popup = QApplication::activePopupWidget();
    QVERIFY(popup);
    QCOMPARE(popup->objectName(), QStringLiteral("PmTasklist"));
    popup->close();
}

void TestMainWindow::entriesOfFeaturesToComeAreDisabled()
{
    TestEnv env;
    auto window = env.startWindow();
    for (const char *name : {"Ontheweb1"})
        QVERIFY2(!child<QAction>(window.get(), name)->isEnabled(), name);
    for (const char *name : {"Export1", "Import1", "Tips1"})
        QVERIFY2(child<QAction>(window.get(), name)->isEnabled(), name);
}

// F5 shows what another program changed in the store, the page and the
// selections staying; Ctrl+F puts the keyboard in History's text filter;
// the menus name these keys and Delete.
void TestMainWindow::shortcutsDoWhatTheMenusSay()
{
    TestEnv env;
    auto window = env.startWindow();
    QVERIFY(window);
    const int nightly = addTasklist(window->store(), QStringLiteral("Nightly"), QString()).id;
    for (const char *file : {"/u01/a01.dbf", "/u01/b01.dbf", "/u01/c01.dbf"})
        addTask(window->store(), nightly, QString::fromLatin1(file), 0, 0, 8192, 0);
    window->tree()->LoadTasklistTree();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto *tree = child<QTreeWidget>(window.get(), "TvwTips");
    auto *tasks = child<QTreeWidget>(window.get(), "lvtasks");
    auto *pages = child<QTabWidget>(window.get(), "PageControl1");
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    tasks->setCurrentItem(tasks->topLevelItem(2));
    tasks->topLevelItem(1)->setSelected(true);
    QWidget *page = pages->currentWidget();

    // Another program sharing the store.
    {
        Store other;
        other.open(env.storePath());
        addTasklist(other, QStringLiteral("Weekly"), QString());
        addTask(other, nightly, QStringLiteral("/u01/d01.dbf"), 0, 0, 8192, 0);
    }
    QTest::keyClick(window.get(), Qt::Key_F5);

    QTreeWidgetItem *root = tree->topLevelItem(0);
    QCOMPARE(root->childCount(), 2);
    QCOMPARE(root->child(1)->text(0), QStringLiteral("Weekly"));
    QCOMPARE(tree->currentItem()->text(0), QStringLiteral("Nightly"));
    QCOMPARE(tasks->topLevelItemCount(), 4);
    QCOMPARE(pages->currentWidget(), page);
    QStringList selected;
    for (const QTreeWidgetItem *item : tasks->selectedItems())
        selected << item->text(0);
    selected.sort();
    QCOMPARE(selected, (QStringList{"/u01/b01.dbf", "/u01/c01.dbf"}));
    QCOMPARE(tasks->currentItem()->text(0), QStringLiteral("/u01/c01.dbf"));

    auto *filter = child<QLineEdit>(window.get(), "EdHistoryText");
    filter->setText(QStringLiteral("DBV-00200"));
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyRelease(window.get(), Qt::Key_Control);
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("TsHistory"));
    QTRY_VERIFY(filter->hasFocus());
    QCOMPARE(filter->selectedText(), QStringLiteral("DBV-00200"));

    // Shown in the menus beside the commands.
    QHash<QString, QKeySequence> shown;
    for (QAction *menu : window->menuBar()->actions()) {
        for (QAction *action : menu->menu()->actions())
            shown.insert(action->objectName(), action->shortcut());
    }
    QCOMPARE(shown.value(QStringLiteral("AcRefresh")), QKeySequence(Qt::Key_F5));
    QCOMPARE(shown.value(QStringLiteral("AcFindInHistory")), QKeySequence(Qt::CTRL | Qt::Key_F));
    for (const char *remove : {"AcDelTasklist", "AcDelTask", "AcDelTasklog"})
        QCOMPARE(shown.value(QString::fromLatin1(remove)), QKeySequence(QKeySequence::Delete));
}

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
