// The dialog helpers of the window tests: a handler whose check fails must end
// the test at once, not leave its modal dialog open until the test times out;
// a prompt the test did not script fails it instead of being answered silently.
#include "gui/common/prompt.h"
#include "support/gui/dialogs.h"
#include "support/gui/scriptedprompt.h"

#include <QDialog>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace {
const char *const InnerVariable = "KESTRIX_DIALOGS_INNER";

struct Inner {
    bool ended;
    int exitCode;
    QByteArray output;
};

// Runs one test function of this program (with its data tag) in a process of its own.
Inner runInner(const QString &function)
{
    QProcess inner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(InnerVariable), QStringLiteral("1"));
    // Long enough that only a dialog left open could reach it.
    environment.insert(QStringLiteral("QTEST_FUNCTION_TIMEOUT"), QStringLiteral("600000"));
    inner.setProcessEnvironment(environment);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(QCoreApplication::applicationFilePath(), {function});
    const bool ended = inner.waitForFinished(120000);
    if (!ended) {
        inner.kill();
        inner.waitForFinished();
    }
    return {ended && inner.exitStatus() == QProcess::NormalExit, inner.exitCode(), inner.readAll()};
}
} // namespace

class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void failingHandlerEndsTheTest();
    void unscriptedPromptFailsTheTest_data();
    void unscriptedPromptFailsTheTest();
    // Run by the tests above in a process of their own; they fail on purpose.
    void innerHandlerFails();
    void innerPrompt_data();
    void innerPrompt();
};

void TestDialogs::failingHandlerEndsTheTest()
{
    const Inner inner = runInner(QStringLiteral("innerHandlerFails"));
    QVERIFY2(inner.ended, "the failed handler left its dialog open");
    QVERIFY2(inner.exitCode != 0, inner.output.constData());
    QVERIFY2(inner.output.contains("FAIL!  : TestDialogs::innerHandlerFails()"), inner.output.constData());
    QVERIFY2(inner.output.contains("the handler's check"), inner.output.constData());
}

void TestDialogs::unscriptedPromptFailsTheTest_data()
{
    QTest::addColumn<QString>("failure"); // empty: the test passes
    QTest::newRow("question") << "unscripted question: Delete task log?";
    QTest::newRow("file dialog") << "unscripted file dialog: Import";
    QTest::newRow("folder dialog") << "unscripted folder dialog: Log folder";
    QTest::newRow("scripted") << "";
    QTest::newRow("one button") << "";
}

void TestDialogs::unscriptedPromptFailsTheTest()
{
    QFETCH(QString, failure);
    const Inner inner = runInner(QStringLiteral("innerPrompt:") + QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY(inner.ended);
    QVERIFY2((inner.exitCode != 0) == !failure.isEmpty(), inner.output.constData());
    if (!failure.isEmpty())
        QVERIFY2(inner.output.contains(failure.toUtf8()), inner.output.constData());
}

void TestDialogs::innerHandlerFails()
{
    if (!qEnvironmentVariableIsSet(InnerVariable))
        QSKIP("run by failingHandlerEndsTheTest");
    QDialog dialog;
    const ExpectModal expected([](QWidget *) { QVERIFY2(false, "the handler's check"); });
    dialog.exec();
}

void TestDialogs::innerPrompt_data()
{
    unscriptedPromptFailsTheTest_data();
}

void TestDialogs::innerPrompt()
{
    if (!qEnvironmentVariableIsSet(InnerVariable))
        QSKIP("run by unscriptedPromptFailsTheTest");
    ScriptedPrompt prompt;
    Prompt::install(&prompt);
    const QByteArray kind = QTest::currentDataTag();
    if (kind == "question") {
        QVERIFY(!prompts::confirm(nullptr, QStringLiteral("Delete task log?")));
    } else if (kind == "file dialog") {
        QVERIFY(Prompt::instance().openFileName(nullptr, QStringLiteral("Import"), {}, {}).isEmpty());
    } else if (kind == "folder dialog") {
        QVERIFY(Prompt::instance().existingDirectory(nullptr, QStringLiteral("Log folder"), {}).isEmpty());
    } else if (kind == "scripted") {
        prompt.answers << QMessageBox::Yes;
        prompt.fileNames << QStringList{QStringLiteral("/tmp/a.vfl")} << QStringList{};
        prompt.directories << QString();
        QVERIFY(prompts::confirm(nullptr, QStringLiteral("Delete task log?")));
        QCOMPARE(Prompt::instance().openFileName(nullptr, QStringLiteral("Import"), {}, {}), "/tmp/a.vfl");
        QVERIFY(Prompt::instance().openFileName(nullptr, QStringLiteral("Import"), {}, {}).isEmpty());
        QVERIFY(Prompt::instance().existingDirectory(nullptr, QStringLiteral("Log folder"), {}).isEmpty());
    } else {
        prompts::error(nullptr, QStringLiteral("The store is gone."));
        QCOMPARE(prompt.texts(), QStringList{"The store is gone."});
    }
    Prompt::install(nullptr);
}

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
