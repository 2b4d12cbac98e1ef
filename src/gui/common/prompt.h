#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;
class QUrl;

// Every message box, file dialog and directory dialog goes through here, so
// tests can answer them from a script.
class Prompt {
public:
    virtual ~Prompt() = default;

    // defaultButton is the one Enter presses; NoButton leaves it to the box.
    virtual QMessageBox::StandardButton message(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) = 0;
    // Empty list: cancelled.
    virtual QStringList openFileNames(QWidget *parent, const QString &title, const QString &dir,
                                      const QString &filter) = 0;
    // Empty: cancelled.
    virtual QString openFileName(QWidget *parent, const QString &title, const QString &dir,
                                 const QString &filter) = 0;
    // Empty: cancelled. defaultSuffix (without the dot) is added to a name
    // typed without one. Overwriting is not asked about here: see
    // prompts::saveFileName.
    virtual QString saveFileName(QWidget *parent, const QString &title, const QString &dir, const QString &filter,
                                 const QString &defaultSuffix) = 0;
    virtual QString existingDirectory(QWidget *parent, const QString &title, const QString &dir) = 0;
    // Opens a file or address with the system's default program.
    virtual bool openUrl(const QUrl &url) = 0;
    // A box that waits for nobody, one per key: shown, or while it is still
    // open its text and icon replaced, never a second one behind it. Clicks
    // meanwhile go to the window.
    virtual void notice(QWidget *parent, QMessageBox::Icon icon, const QString &key, const QString &text) = 0;
    // The text of the box of key while it is open; empty once it was closed.
    virtual QString noticeText(const QString &key) const = 0;

    // The prompt in use; the real dialogs unless a test installed another.
    static Prompt &instance();
    // Installs a prompt (not owned); nullptr restores the real dialogs.
    static void install(Prompt *prompt);
};

// The message kinds of the program.
namespace prompts {
void error(QWidget *parent, const QString &text);
void information(QWidget *parent, const QString &text);
// Yes/No question; true only for Yes.
bool confirm(QWidget *parent, const QString &text);
// The same for what cannot be undone (deleting, emptying, replacing): No is
// the default, so an Enter pressed in haste keeps everything.
bool confirmDestructive(QWidget *parent, const QString &text, QMessageBox::Icon icon = QMessageBox::Question);
// A file name to save to, with defaultSuffix added to a name typed without
// one; an existing file is replaced only after a question, and No chooses
// again. Empty: cancelled.
QString saveFileName(QWidget *parent, const QString &title, const QString &dir, const QString &filter,
                     const QString &defaultSuffix);
} // namespace prompts
