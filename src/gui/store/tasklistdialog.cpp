/*
 * Collects a tasklist's title, description and host, for a new tasklist as well as for an existing
 * one. The caller runs fill(), then exec(), and on acceptance reads the trimmed texts back. The
 * title is the one required field: each change of it passes through EdTitleChange(), which decides
 * whether OK can be pressed.
 */
#include "gui/store/tasklistdialog.h"

#include "core/common/texttrim.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrmTasklist::TFrmTasklist(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmTasklist"));
    setWindowTitle(QStringLiteral("Tasklist"));

    EdTitle = new QLineEdit(this);
    EdTitle->setObjectName(QStringLiteral("EdTitle"));
    // The limits of these fields hold for setText() too, so fill() shows at most the first 30
    // characters of a title.
    EdTitle->setMaxLength(30);
    EdDescription = new QLineEdit(this);
    EdDescription->setObjectName(QStringLiteral("EdDescription"));
    EdDescription->setMaxLength(100);
    EdTitle->setMinimumWidth(201);
    EdHost = new QLineEdit(this);
    EdHost->setObjectName(QStringLiteral("EdHost"));
    // A host name is at most 253 characters.
    EdHost->setMaxLength(253);
    EdHost->setPlaceholderText(QStringLiteral("this machine"));
    EdHost->setToolTip(QStringLiteral("The host that holds the datafiles: its kestrix-run --service runs the "
                                      "tasklist. Empty: this machine, on a store of one machine only."));

    BtOk = new QPushButton(QStringLiteral("OK"), this);
    BtOk->setObjectName(QStringLiteral("BtOk"));
    BtOk->setDefault(true);
    // The title is still empty here and no change signal has come yet, so the button has to start
    // disabled to match.
    BtOk->setEnabled(false);
    BtCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BtCancel->setObjectName(QStringLiteral("BtCancel"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Title:"), EdTitle);
    form->addRow(QStringLiteral("Description:"), EdDescription);
    form->addRow(QStringLiteral("Host:"), EdHost);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BtOk);
    buttons->addStretch();
    buttons->addWidget(BtCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(EdTitle, &QLineEdit::textChanged, this, &TFrmTasklist::EdTitleChange);
    connect(BtOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmTasklist::fill(const QString &title, const QString &description, const QString &host)
{
    EdTitle->setText(title);
    EdDescription->setText(description);
    EdHost->setText(host);
    // setText() sends no signal when the text stays the same, as with an empty title in a new
    // dialog; the direct call sets the button in that case too.
    EdTitleChange();
}

QString TFrmTasklist::title() const
{
    return trimTyped(EdTitle->text());
}

QString TFrmTasklist::description() const
{
    return trimTyped(EdDescription->text());
}

QString TFrmTasklist::host() const
{
    // A host of nothing but spaces becomes empty and so stands for this machine.
    return EdHost->text().trimmed();
}

void TFrmTasklist::EdTitleChange()
{
    // Trims just as title() does, so a title of spaces alone leaves OK disabled. Enter is stopped
    // as well, since a disabled default button is not clicked.
    BtOk->setEnabled(!trimTyped(EdTitle->text()).isEmpty());
}

// Puts the cursor back in the title at each showing and selects it, so that typing replaces the
// old one.
void TFrmTasklist::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    EdTitle->setFocus();
    EdTitle->selectAll();
}
