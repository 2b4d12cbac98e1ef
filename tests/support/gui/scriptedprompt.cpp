#include "support/gui/scriptedprompt.h"

#include <utility>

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
    return buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::No;
}

QStringList ScriptedPrompt::openFileNames(QWidget *, const QString &title, const QString &dir, const QString &filter)
{
    ++fileDialogs;
    fileDialogsAsked.append({title, dir, filter, QString()});
    return fileNames.isEmpty() ? QStringList() : fileNames.dequeue();
}

QString ScriptedPrompt::openFileName(QWidget *, const QString &title, const QString &dir, const QString &filter)
{
    ++fileDialogs;
    fileDialogsAsked.append({title, dir, filter, QString()});
    const QStringList next = fileNames.isEmpty() ? QStringList() : fileNames.dequeue();
    return next.value(0);
}

QString ScriptedPrompt::saveFileName(QWidget *parent, const QString &title, const QString &dir, const QString &filter,
                                     const QString &defaultSuffix)
{
    const QString name = openFileName(parent, title, dir, filter);
    fileDialogsAsked.last().defaultSuffix = defaultSuffix;
    return name;
}

QString ScriptedPrompt::existingDirectory(QWidget *, const QString &, const QString &)
{
    ++fileDialogs;
    return directories.isEmpty() ? QString() : directories.dequeue();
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
