#include "producttitle.h"

#include "gui/common/smallimages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {
const QString productName = QStringLiteral("Kestrix for Oracle");

QFont titleFont()
{
    QFont font(QStringLiteral("Times New Roman"));
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(24);
    font.setBold(true);
    return font;
}
} // namespace

ProductTitle::ProductTitle(QWidget *parent) : QWidget(parent)
{
    setAccessibleName(productName);
}

QSize ProductTitle::sizeHint() const
{
    const QFontMetrics metrics(titleFont());
    return QSize(metrics.horizontalAdvance(productName) + 4, metrics.height() + 4);
}

void ProductTitle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(titleFont());
    const int baseline = QFontMetrics(titleFont()).ascent();
    painter.setPen(Qt::white);
    painter.drawText(0, baseline, productName);
    painter.setPen(Qt::gray);
    painter.drawText(2, baseline + 2, productName);
    painter.setPen(QColor(0, 0, 128));
    painter.drawText(1, baseline + 1, productName);
}

QWidget *makeProductHeader(QWidget *parent)
{
    auto *header = new QWidget(parent);
    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel(header);
    icon->setPixmap(programIcon().pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon);
    layout->addWidget(new ProductTitle(header), 1);
    return header;
}
