/*
 * Builds the About dialog: a sunken panel with the product header, the version, a few lines of
 * text and the store's name, above an OK button that closes it. The store line stays empty until
 * showStore() fills it, which the main window does once its store is open. The box has a fixed
 * size, so whatever changes its text must also work out that size again, as showStore() does.
 */
#include "aboutbox.h"

#include "core/common/version.h"
#include "core/store/storeaddress.h"
#include "gui/app/producttitle.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

TFrmAboutBox::TFrmAboutBox(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmAboutBox"));
    setWindowTitle(QStringLiteral("About"));
    auto *panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto *inner = new QVBoxLayout(panel);
    inner->addWidget(makeProductHeader(panel));
    auto *version = new QLabel(QStringLiteral("Version ") + kestrixVersion(), panel);
    QFont bold = version->font();
    bold.setBold(true);
    version->setFont(bold);
    version->setIndent(40);
    inner->addWidget(version);
    for (const QString &text : {QStringLiteral("Block corruption checks for Oracle datafiles"),
                                QStringLiteral("through Oracle's DBVERIFY utility."),
                                QStringLiteral("Built with Qt %1 and SQLite.").arg(QLatin1String(qVersion())),
                                QStringLiteral("Copyright (c) zizudove")}) {
        auto *label = new QLabel(text, panel);
        QFont small = label->font();
        // Scaled from the label's own font, so that 10 points become 9 and a larger desktop font
        // still gives larger text.
        small.setPointSizeF(small.pointSizeF() * 0.9);
        label->setFont(small);
        label->setIndent(40);
        inner->addWidget(label);
    }
    m_store = new QLabel(panel);
    m_store->setObjectName(QStringLiteral("StoreLabel"));
    m_store->setIndent(40);
    m_store->setTextInteractionFlags(Qt::TextSelectableByMouse);
    inner->addWidget(m_store);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OKButton"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(panel);
    layout->addWidget(buttons);
    // The layouts' wish, but at least 298 by 178 in each direction: a hint of 350 by 160 gives 350
    // by 178.
    setFixedSize(sizeHint().expandedTo(QSize(298, 178)));
}

void TFrmAboutBox::showStore(const QString &path)
{
    // A PostgreSQL address is no file path, so its slashes must stay; a file path gets the
    // platform's separators, backslashes on Windows.
    m_store->setText(QStringLiteral("Store: ")
                     + (StoreAddress::isPostgres(path) ? path : QDir::toNativeSeparators(path)));
    // A long path widens the box. It is not shown yet, so its layouts learn of
    // the longer line only when told.
    m_store->parentWidget()->layout()->invalidate();
    m_store->parentWidget()->updateGeometry();
    // The outer layout keeps a size hint of its own, which must be dropped before sizeHint() is
    // read.
    layout()->invalidate();
    setFixedSize(sizeHint().expandedTo(QSize(298, 178)));
}
