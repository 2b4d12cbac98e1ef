#include "gui/blocks/repairadvicepane.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

RepairAdvicePane::RepairAdvicePane(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PnlRepairAdvice"));
    auto *title = new QLabel(QStringLiteral("<b>What to do</b> (Kestrix runs none of these)"), this);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_items = new QWidget(scroll);
    new QVBoxLayout(m_items);
    scroll->setWidget(m_items);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(title);
    layout->addWidget(scroll, 1);
}

void RepairAdvicePane::addCommand(QWidget *parent, QVBoxLayout *layout, const QString &command, const char *name)
{
    auto *box = new QPlainTextEdit(command, parent);
    box->setObjectName(QLatin1String(name));
    box->setReadOnly(true);
    box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    const int lines = std::min<qsizetype>(command.count(QLatin1Char('\n')) + 1, 8);
    box->setFixedHeight(box->fontMetrics().lineSpacing() * int(std::max(lines, 2)) + 12);
    auto *copy = new QPushButton(QStringLiteral("Copy"), parent);
    copy->setObjectName(QLatin1String(name) + QStringLiteral("Copy"));
    connect(copy, &QPushButton::clicked, box, [command] { QGuiApplication::clipboard()->setText(command); });
    auto *row = new QHBoxLayout;
    row->addWidget(box, 1);
    row->addWidget(copy, 0, Qt::AlignTop);
    layout->addLayout(row);
}

void RepairAdvicePane::showAdvice(const QList<RepairAdvice> &advice)
{
    m_advice = advice;
    // Rebuilt whole: there are a few items at most.
    auto *layout = static_cast<QVBoxLayout *>(m_items->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    for (const RepairAdvice &item : advice) {
        auto *entry = new QWidget(m_items);
        entry->setObjectName(QStringLiteral("PnlAdvice"));
        auto *entryLayout = new QVBoxLayout(entry);
        entryLayout->setContentsMargins(0, 0, 0, 6);
        auto *text = new QLabel(item.text, entry);
        text->setObjectName(QStringLiteral("LbAdvice"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        entryLayout->addWidget(text);
        if (!item.command.isEmpty())
            addCommand(entry, entryLayout, item.command, "EdAdviceCommand");
        if (!item.query.isEmpty()) {
            entryLayout->addWidget(new QLabel(QStringLiteral("What they belong to, in sqlplus as a user who may read "
                                                             "DBA_EXTENTS:"),
                                              entry));
            addCommand(entry, entryLayout, item.query, "EdLookupQuery");
        }
        layout->addWidget(entry);
    }
    layout->addStretch();
}
