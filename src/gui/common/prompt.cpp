#include "prompt.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QUrl>

namespace {

// Qt's own file dialog opens the files selected in its list rather than the
// name typed when it has both, and it unselects what it selected along a
// typed path only while the name field holds the keyboard focus. While the
// field's completer popup has the keyboard, the folders of a path typed stay
// selected, and Enter opens the first of them and empties the field. Here
// the name in the field is what the dialog opens; with the field empty, the
// list's selection still counts. No Q_OBJECT: a subclass with one of its own
// would never get the platform's dialog.
class FileDialog : public QFileDialog {
public:
    FileDialog(QWidget *parent, const QString &title, const QString &dir, const QString &filter, FileMode mode)
        : QFileDialog(parent, title, dir, filter)
    {
        setFileMode(mode);
    }

    void accept() override
    {
        const auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *list = findChild<QAbstractItemView *>(QStringLiteral("listView"));
        if (name && list && !name->text().trimmed().isEmpty())
            list->selectionModel()->clearSelection();
        QFileDialog::accept();
    }

    // The files chosen; empty when cancelled.
    QStringList run()
    {
        if (exec() != QDialog::Accepted)
            return {};
        return selectedFiles();
    }
};

// A path has no blank to break a line at: the box would grow as wide as the
// longest one, past the screen's edge. Long words may break after their
// separators (by a zero-width space, which shows nothing).
QString breakablePaths(const QString &text)
{
    constexpr qsizetype LongWord = 40;
    QString result;
    result.reserve(text.size() + text.size() / 8);
    qsizetype wordStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !text.at(i).isSpace())
            continue;
        const QStringView word = QStringView(text).mid(wordStart, i - wordStart);
        if (word.size() <= LongWord) {
            result += word;
        } else {
            for (const QChar c : word) {
                result += c;
                if (c == u'/' || c == u'\\')
                    result += QChar(0x200B);
            }
        }
        if (i < text.size())
            result += text.at(i);
        wordStart = i + 1;
    }
    return result;
}

class DialogPrompt : public Prompt {
public:
    QMessageBox::StandardButton message(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        QMessageBox box(icon, QApplication::applicationDisplayName(), breakablePaths(text), buttons, parent);
        // Messages name paths and names from outside: never read them as markup.
        box.setTextFormat(Qt::PlainText);
        if (defaultButton != QMessageBox::NoButton)
            box.setDefaultButton(defaultButton);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }

    QStringList openFileNames(QWidget *parent, const QString &title, const QString &dir,
                              const QString &filter) override
    {
        FileDialog dialog(parent, title, dir, filter, QFileDialog::ExistingFiles);
        dialog.setOption(QFileDialog::ReadOnly);
        return dialog.run();
    }

    QString openFileName(QWidget *parent, const QString &title, const QString &dir,
                         const QString &filter) override
    {
        return FileDialog(parent, title, dir, filter, QFileDialog::ExistingFile).run().value(0);
    }

    QString saveFileName(QWidget *parent, const QString &title, const QString &dir, const QString &filter,
                         const QString &defaultSuffix) override
    {
        FileDialog dialog(parent, title, dir, filter, QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(defaultSuffix);
        // Asked by the caller, about the name with its suffix.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        return dialog.run().value(0);
    }

    QString existingDirectory(QWidget *parent, const QString &title, const QString &dir) override
    {
        FileDialog dialog(parent, title, dir, QString(), QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        return dialog.run().value(0);
    }

    bool openUrl(const QUrl &url) override { return QDesktopServices::openUrl(url); }

    void notice(QWidget *parent, QMessageBox::Icon icon, const QString &key, const QString &text) override
    {
        QPointer<QMessageBox> &box = m_notices[key];
        if (!box) {
            box = new QMessageBox(icon, QApplication::applicationDisplayName(), breakablePaths(text), QMessageBox::Ok,
                                  parent);
            box->setTextFormat(Qt::PlainText);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::NonModal);
            box->show();
            return;
        }
        box->setIcon(icon);
        box->setText(breakablePaths(text));
    }

    QString noticeText(const QString &key) const override
    {
        const QPointer<QMessageBox> box = m_notices.value(key);
        return box && box->isVisible() ? box->text().remove(QChar(0x200B)) : QString();
    }

private:
    QHash<QString, QPointer<QMessageBox>> m_notices;
};

DialogPrompt dialogPrompt;
Prompt *installed = &dialogPrompt;

} // namespace

Prompt &Prompt::instance()
{
    return *installed;
}

void Prompt::install(Prompt *prompt)
{
    installed = prompt ? prompt : &dialogPrompt;
}

namespace prompts {

void error(QWidget *parent, const QString &text)
{
    Prompt::instance().message(parent, QMessageBox::Critical, text, QMessageBox::Ok);
}

void information(QWidget *parent, const QString &text)
{
    Prompt::instance().message(parent, QMessageBox::Information, text, QMessageBox::Ok);
}

bool confirm(QWidget *parent, const QString &text)
{
    return Prompt::instance().message(parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

bool confirmDestructive(QWidget *parent, const QString &text, QMessageBox::Icon icon)
{
    return Prompt::instance().message(parent, icon, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

QString saveFileName(QWidget *parent, const QString &title, const QString &dir, const QString &filter,
                     const QString &defaultSuffix)
{
    QString start = dir;
    for (;;) {
        QString name = Prompt::instance().saveFileName(parent, title, start, filter, defaultSuffix);
        if (name.isEmpty())
            return {};
        // Some platform dialogs hand back the name as typed.
        if (!defaultSuffix.isEmpty() && QFileInfo(name).suffix().isEmpty())
            name += QLatin1Char('.') + defaultSuffix;
        if (!QFileInfo::exists(name))
            return name;
        const QString question = QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                     .arg(QDir::toNativeSeparators(name));
        if (confirmDestructive(parent, question, QMessageBox::Warning))
            return name;
        start = name;
    }
}

} // namespace prompts
