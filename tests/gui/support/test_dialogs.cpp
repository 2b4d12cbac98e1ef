// The dialog helpers of the window tests: a handler whose check fails must end
// the test at once, not leave its modal dialog open until the test times out.
#include "support/gui/dialogs.h"

#include <QDialog>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace {
const char *const InnerVariable = "KESTRIX_DIALOGS_INNER";
} // namespace

class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void failingHandlerEndsTheTest();
    // Run by failingHandlerEndsTheTest in a process of its own; it fails on purpose.
    void innerHandlerFails();
};

void TestDialogs::failingHandlerEndsTheTest()
{
    QProcess inner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(InnerVariable), QStringLiteral("1"));
    // Long enough that only a dialog left open could reach it.
    environment.insert(QStringLiteral("QTEST_FUNCTION_TIMEOUT"), QStringLiteral("600000"));
    inner.setProcessEnvironment(environment);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(QCoreApplication::applicationFilePath(), {QStringLiteral("innerHandlerFails")});
    const bool ended = inner.waitForFinished(120000);
    if (!ended) {
        inner.kill();
        inner.waitForFinished();
    }
    const QByteArray output = inner.readAll();
    QVERIFY2(ended, "the failed handler left its dialog open");
    QCOMPARE(inner.exitStatus(), QProcess::NormalExit);
    QVERIFY2(inner.exitCode() != 0, output.constData());
    QVERIFY2(output.contains("FAIL!  : TestDialogs::innerHandlerFails()"), output.constData());
    QVERIFY2(output.contains("the handler's check"), output.constData());
}

void TestDialogs::innerHandlerFails()
{
    if (!qEnvironmentVariableIsSet(InnerVariable))
        QSKIP("run by failingHandlerEndsTheTest");
    QDialog dialog;
    const ExpectModal expected([](QWidget *) { QVERIFY2(false, "the handler's check"); });
    dialog.exec();
}

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
