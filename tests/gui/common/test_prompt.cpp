// The real dialogs behind the prompts: Enter in a file dialog opens the path
// typed, destructive questions default to No, long paths in a message wrap.
#include "gui/common/prompt.h"
#include "support/gui/dialogs.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

enum class Kind { Open, OpenMany, Save };

QString typedPathIsOpened(Kind kind, QWidget *parent, const QString &dir)
{
    Prompt &prompt = Prompt::instance();
    switch (kind) {
    case Kind::Open: return prompt.openFileName(parent, QStringLiteral("Import"), dir, QString());
    case Kind::OpenMany: return prompt.openFileNames(parent, QStringLiteral("Import"), dir, QString()).value(0);
    case Kind::Save:
        return prompt.saveFileName(parent, QStringLiteral("Export"), dir, QString(), QStringLiteral("vfl"));
    }
    return {};
}

} // namespace

class TestPrompt : public QObject {
    Q_OBJECT

private slots:
    void enterOpensTheTypedPath_data();
    void enterOpensTheTypedPath();
    void enterWithoutTypedNameOpensTheSelection();
    void destructiveQuestionsDefaultToNo();
    void longPathsWrap();
};

void TestPrompt::enterOpensTheTypedPath_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("open") << Kind::Open;
    QTest::newRow("open many") << Kind::OpenMany;
    QTest::newRow("save") << Kind::Save;
}

// The field is typed into while it lacks the keyboard focus, as while its
// completer's popup is up: the dialog then keeps the folders along the path
// selected in its list, and Enter went into the first of them and emptied
// the field. Shown twice, as the dialog's folders are known the second time.
void TestPrompt::enterOpensTheTypedPath()
{
    QFETCH(Kind, kind);
    QTemporaryDir temp;
    QVERIFY(QDir(temp.path()).mkpath(QStringLiteral("exports/nightly")));
    const QString file = temp.filePath(QStringLiteral("exports/nightly/tasks.vfl"));
    QFile touch(file);
    QVERIFY(touch.open(QIODevice::WriteOnly));
    touch.close();

    QWidget parent;
    for (int round = 0; round < 2; ++round) {
        QString field;
        ExpectModal modal([&](QWidget *dialog) {
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            auto *list = dialog->findChild<QAbstractItemView *>(QStringLiteral("listView"));
            QVERIFY(name && list);
            list->setFocus();
            QTest::keyClicks(name, file);
            // A refusal ("File not found") would hold the dialog open.
            ExpectModal refusal([](QWidget *box) { static_cast<QDialog *>(box)->reject(); }, 2000);
            QTest::keyClick(name, Qt::Key_Return);
            refusal.cancel();
            field = name->text();
            // Still open: the test fails below rather than hang.
            if (dialog->isVisible())
                static_cast<QDialog *>(dialog)->reject();
        });
        const QString chosen = typedPathIsOpened(kind, &parent, temp.path());
        QVERIFY(modal.handled());
        QCOMPARE(chosen, file);
        QCOMPARE(field, file);
    }
}

// With nothing typed, what is selected in the list is what opens.
void TestPrompt::enterWithoutTypedNameOpensTheSelection()
{
    QTemporaryDir temp;
    const QString file = temp.filePath(QStringLiteral("picked.vfl"));
    QFile touch(file);
    QVERIFY(touch.open(QIODevice::WriteOnly));
    touch.close();

    QWidget parent;
    ExpectModal modal([&](QWidget *widget) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        QVERIFY(dialog);
        auto *list = dialog->findChild<QAbstractItemView *>(QStringLiteral("listView"));
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(list && name);
        // The folder is read in the background: its file is selected once listed.
        QTRY_VERIFY(list->model()->rowCount(list->rootIndex()) == 1);
        list->setCurrentIndex(list->model()->index(0, 0, list->rootIndex()));
        QVERIFY(list->selectionModel()->hasSelection());
        name->clear();
        QMetaObject::invokeMethod(dialog, "accept");
        if (dialog->isVisible())
            dialog->reject();
    });
    QCOMPARE(Prompt::instance().openFileName(&parent, QStringLiteral("Import"), temp.path(), QString()), file);
}

// Enter pressed in haste keeps everything; an ordinary question keeps Yes.
void TestPrompt::destructiveQuestionsDefaultToNo()
{
    QWidget parent;
    QString defaultText;
    ExpectModal modal([&](QWidget *widget) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        QVERIFY(box);
        QVERIFY(box->defaultButton());
        defaultText = box->defaultButton()->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    QVERIFY(!prompts::confirmDestructive(&parent, QStringLiteral("Empty all tasklists and tasks?")));
    QVERIFY(modal.handled());
    QCOMPARE(defaultText, QStringLiteral("&No"));
}

// A path longer than the box is wide breaks after its separators: the box
// stays on the screen with the whole path shown, and the text read back is
// the text given.
void TestPrompt::longPathsWrap()
{
    // Folders and a name far longer than the box is wide.
    const QString path = QStringLiteral("/u01/app/oracle/oradata/PROD/") + QString(300, QLatin1Char('p'))
                         + QStringLiteral("/") + QString(20, QLatin1Char('q')) + QStringLiteral(".dbf");
    const QString text = QStringLiteral("1 value does not fit the export file and would be cut or changed:\n\n"
                                        "task 1 \"%1\": path cut to 100 characters\n\nExport anyway?")
                             .arg(path);

    QWidget parent;
    int width = 0;
    int labelWidth = 0;
    int textWidth = 0;
    ExpectModal modal([&](QWidget *widget) {
        width = widget->width();
        auto *label = widget->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        labelWidth = label->width();
        // The text laid out in the label's width: no part of it past the edge.
        textWidth =
            label->fontMetrics().boundingRect(QRect(0, 0, labelWidth, 100000), Qt::TextWordWrap, label->text()).width();
        static_cast<QMessageBox *>(widget)->reject();
    });
    Prompt::instance().message(&parent, QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No);
    QVERIFY(modal.handled());
    QVERIFY(width > 0);
    QVERIFY2(width <= parent.screen()->availableGeometry().width(), qPrintable(QString::number(width)));
    QVERIFY2(textWidth <= labelWidth, qPrintable(QStringLiteral("%1 > %2").arg(textWidth).arg(labelWidth)));

    Prompt::instance().notice(&parent, QMessageBox::Warning, QStringLiteral("cut"), text);
    QCOMPARE(Prompt::instance().noticeText(QStringLiteral("cut")), text);
}

QTEST_MAIN(TestPrompt)
#include "test_prompt.moc"
