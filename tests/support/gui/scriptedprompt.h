#pragma once

#include "gui/common/prompt.h"

#include <QList>
#include <QQueue>
#include <QUrl>

#include <functional>

// Answers prompts from a script and records what was asked.
class ScriptedPrompt : public Prompt {
public:
    struct Asked {
        QMessageBox::Icon icon;
        QString text;
        QMessageBox::StandardButtons buttons;
    };

    // Next answers to message boxes; when empty, Ok where offered, else No.
    QQueue<QMessageBox::StandardButton> answers;
    // Next results of the file dialogs (an empty entry is a cancel).
    QQueue<QStringList> fileNames;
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
    QList<QUrl> openedUrls;
    int fileDialogs = 0;
    QList<FileDialog> fileDialogsAsked;

    QStringList texts() const;
    QString lastText() const { return asked.isEmpty() ? QString() : asked.last().text; }

    QMessageBox::StandardButton message(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                        QMessageBox::StandardButtons buttons) override;
    QStringList openFileNames(QWidget *parent, const QString &title, const QString &dir,
                              const QString &filter) override;
    QString openFileName(QWidget *parent, const QString &title, const QString &dir, const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &title, const QString &dir, const QString &filter,
                         const QString &defaultSuffix) override;
    QString existingDirectory(QWidget *parent, const QString &title, const QString &dir) override;
    bool openUrl(const QUrl &url) override;
};
