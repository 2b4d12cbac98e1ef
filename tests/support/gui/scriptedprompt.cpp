#include "support/gui/scriptedprompt.h"

#include <QTest>

#include <utility>

namespace {

// Fails the running test: the program asked what the test did not script.
void unscripted(const QString &what)
{
    QTest::qFail(qPrintable(QStringLiteral("unscripted ") + what), __FILE__, __LINE__);
}

} // namespace

QStringList ScriptedPrompt::texts() const
{
    QStringList result;
    for (const Asked &a : asked)
        result << a.text;
    return result;
}

QMessageBox::StandardButton ScriptedPrompt::message(QWidget *, QMessageBox::Icon icon, const QString &text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton defaultButton)
{
    asked.append({icon, text, buttons, defaultButton});
    if (whileAsking)
        std::exchange(whileAsking, {})();
    if (!answers.isEmpty())
        return answers.dequeue();
    const int choices = qPopulationCount(uint(buttons.toInt()));
    if (choices > 1)
        unscripted(QStringLiteral("question: ") + text);
    // The only button, or where the test failed the most careful one.
    return choices == 1                            ? QMessageBox::StandardButton(buttons.toInt())
           : buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel
           : buttons.testFlag(QMessageBox::No)     ? QMessageBox::No
                                                   : QMessageBox::Ok;
}

QStringList ScriptedPrompt::nextFileNames(const QString &title)
{
    if (fileNames.isEmpty()) {
        unscripted(QStringLiteral("file dialog: ") + title);
        return {};
    }
    return fileNames.dequeue();
}

QStringList ScriptedPrompt::openFileNames(QWidget *, const QString &title, const QString &dir, const QString &filter)
{
    ++fileDialogs;
    fileDialogsAsked.append({title, dir, filter, QString()});
    return nextFileNames(title);
}

QString ScriptedPrompt::openFileName(QWidget *, const QString &title, const QString &dir, const QString &filter)
{
    ++fileDialogs;
    fileDialogsAsked.append({title, dir, filter, QString()});
    return nextFileNames(title).value(0);
}

QString ScriptedPrompt::saveFileName(QWidget *parent, const QString &title, const QString &dir, const QString &filter,
                                     const QString &defaultSuffix)
{
    const QString name = openFileName(parent, title, dir, filter);
    fileDialogsAsked.last().defaultSuffix = defaultSuffix;
    return name;
}

QString ScriptedPrompt::existingDirectory(QWidget *, const QString &title, const QString &)
{
    ++fileDialogs;
    if (directories.isEmpty()) {
        unscripted(QStringLiteral("folder dialog: ") + title);
        return {};
    }
    return directories.dequeue();
}

bool ScriptedPrompt::openUrl(const QUrl &url)
{
    openedUrls << url;
    return openUrlResult;
}

void ScriptedPrompt::notice(QWidget *, QMessageBox::Icon icon, const QString &key, const QString &text)
{
    notices.append({key, icon, text});
    if (!openNotices.contains(key))
        ++noticeBoxesOpened;
    openNotices.insert(key, text);
}
