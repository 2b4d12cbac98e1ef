#pragma once

#include "gui/common/prompt.h"

#include <QHash>
#include <QList>
#include <QQueue>
#include <QUrl>

#include <functional>

// Answers prompts from a script and records what was asked. A question (a
// box of more than one button) or a file or folder dialog that the script
// has no answer for fails the test: it would otherwise be answered silently.
class ScriptedPrompt : public Prompt {
public:
    struct Asked {
        QMessageBox::Icon icon;
        QString text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
    };

    // Next answers to message boxes; a box with only one button needs none.
    QQueue<QMessageBox::StandardButton> answers;
    // Next results of the file dialogs (an empty entry is a cancel).
    QQueue<QStringList> fileNames;
    // Next results of the folder dialogs (an empty entry is a cancel).
    QQueue<QString> directories;
    bool openUrlResult = true;
    // Runs once while the next message box is open, before it is answered:
    // what happens meanwhile, such as a run that ends.
    std::function<void()> whileAsking;

    // A file dialog as it was asked for.
    struct FileDialog {
        QString title;
        QString dir;
        QString filter;
        QString defaultSuffix; // save dialogs only
    };

    QList<Asked> asked;
    // Every text a notice box was shown or updated with, by key, and the
    // boxes open now with their text; closeNotice is the person's OK.
    struct Notice {
        QString key;
        QMessageBox::Icon icon;
        QString text;
    };
    QList<Notice> notices;
    QHash<QString, QString> openNotices;
    int noticeBoxesOpened = 0;
    void closeNotice(const QString &key) { openNotices.remove(key); }
    QList<QUrl> openedUrls;
    int fileDialogs = 0;
    QList<FileDialog> fileDialogsAsked;

    QStringList texts() const;
    QString lastText() const { return asked.isEmpty() ? QString() : asked.last().text; }

    QMessageBox::StandardButton message(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    QStringList openFileNames(QWidget *parent, const QString &title, const QString &dir,
                              const QString &filter) override;
    QString openFileName(QWidget *parent, const QString &title, const QString &dir, const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &title, const QString &dir, const QString &filter,
                         const QString &defaultSuffix) override;
    QString existingDirectory(QWidget *parent, const QString &title, const QString &dir) override;
    bool openUrl(const QUrl &url) override;
    void notice(QWidget *parent, QMessageBox::Icon icon, const QString &key, const QString &text) override;
    QString noticeText(const QString &key) const override { return openNotices.value(key); }

private:
    QStringList nextFileNames(const QString &title);
};
