#include "prompt.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QUrl>

namespace {

// Qt's own file dialog follows a path typed into its name field by selecting,
// in its list, each folder and file along it that exists. While the field
// lacks the keyboard focus (its completer's popup has it, or the list was
// clicked last) it neither unselects them again nor leaves the field alone:
// the field is rewritten to the bare name of a file so found, and Enter opens
// what the list has selected, the first folder along the path, which the
// dialog goes into, emptying the field. Here the list's selection does not
// touch the field while it is typed into, and Enter opens the name as typed
// unless the list was used since.
// No Q_OBJECT: a subclass with one of its own would never get the
// platform's dialog.
class FileDialog : public QFileDialog {
public:
    FileDialog(QWidget *parent, const QString &title, const QString &dir, const QString &filter, FileMode mode)
        : QFileDialog(parent, title, dir, filter)
    {
        setFileMode(mode);
    }

    void accept() override
    {
        if (m_name && m_list && !m_typed.isEmpty() && m_name->text() == m_typed)
            m_list->selectionModel()->clearSelection();
        QFileDialog::accept();
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QFileDialog::showEvent(event);
        if (m_name)
            return;
        // The dialog's own widgets exist once it is shown.
        m_name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        m_list = findChild<QAbstractItemView *>(QStringLiteral("listView"));
        if (!m_name || !m_list)
            return;
        QObject::connect(m_name, &QLineEdit::textEdited, m_name, [this](const QString &text) { m_typed = text; });
        m_name->installEventFilter(this);
        m_list->viewport()->installEventFilter(this);
        m_list->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::MouseButtonPress)
            return QFileDialog::eventFilter(watched, event);
        if (watched != m_name) {
            // A click or a key in the list chooses from the list.
            m_typed.clear();
            return QFileDialog::eventFilter(watched, event);
        }
        const auto *key = static_cast<const QKeyEvent *>(event);
        // Enter goes on to the dialog's default button.
        if (event->type() != QEvent::KeyPress || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            return QFileDialog::eventFilter(watched, event);
        const QSignalBlocker quiet(m_list->selectionModel());
        m_name->event(event);
        return true;
    }

public:
    // The files chosen; empty when cancelled.
    QStringList run()
    {
        if (exec() != QDialog::Accepted)
            return {};
        return selectedFiles();
    }

private:
    QLineEdit *m_name = nullptr;
    QAbstractItemView *m_list = nullptr;
    QString m_typed; // the field as last typed into; empty once the list was used
};

// A path has no blank to break a line at: the box would cut it at its edge.
// A long word may break after its separators and, where a name runs on
// without one, every few dozen characters (by a zero-width space, which
// shows nothing).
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
            qsizetype run = 0;
            for (const QChar c : word) {
                result += c;
                if (c == u'/' || c == u'\\' || ++run == LongWord) {
                    result += QChar(0x200B);
                    run = 0;
                }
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
