#include "prompt.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QUrl>

namespace {

class DialogPrompt : public Prompt {
public:
    QMessageBox::StandardButton message(QWidget *parent, QMessageBox::Icon icon, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        QMessageBox box(icon, QApplication::applicationDisplayName(), text, buttons, parent);
        // Messages name paths and names from outside: never read them as markup.
        box.setTextFormat(Qt::PlainText);
        if (defaultButton != QMessageBox::NoButton)
            box.setDefaultButton(defaultButton);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }

    QStringList openFileNames(QWidget *parent, const QString &title, const QString &dir,
                              const QString &filter) override
    {
        return QFileDialog::getOpenFileNames(parent, title, dir, filter, nullptr, QFileDialog::ReadOnly);
    }

    QString openFileName(QWidget *parent, const QString &title, const QString &dir,
                         const QString &filter) override
    {
        return QFileDialog::getOpenFileName(parent, title, dir, filter);
    }

    QString saveFileName(QWidget *parent, const QString &title, const QString &dir, const QString &filter,
                         const QString &defaultSuffix) override
    {
        QFileDialog dialog(parent, title, dir, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(defaultSuffix);
        // Asked by the caller, about the name with its suffix.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (dialog.exec() != QDialog::Accepted)
            return {};
        return dialog.selectedFiles().value(0);
    }

    QString existingDirectory(QWidget *parent, const QString &title, const QString &dir) override
    {
        return QFileDialog::getExistingDirectory(parent, title, dir);
    }

    bool openUrl(const QUrl &url) override { return QDesktopServices::openUrl(url); }

    void notice(QWidget *parent, QMessageBox::Icon icon, const QString &key, const QString &text) override
    {
        QPointer<QMessageBox> &box = m_notices[key];
        if (!box) {
            box = new QMessageBox(icon, QApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
            box->setTextFormat(Qt::PlainText);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::NonModal);
            box->show();
            return;
        }
        box->setIcon(icon);
        box->setText(text);
    }

    QString noticeText(const QString &key) const override
    {
        const QPointer<QMessageBox> box = m_notices.value(key);
        return box && box->isVisible() ? box->text() : QString();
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
        if (Prompt::instance().message(parent, QMessageBox::Warning, question, QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes)
            return name;
        start = name;
    }
}

} // namespace prompts
