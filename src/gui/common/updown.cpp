/*
 * Steps a number held as text in a line edit. Arrow clicks and the Up and Down keys caught by the
 * event filter all end in stepBy, which reads the edit and hands the new number to setPosition,
 * the one place that writes m_position and the edit after construction.
 */
#include "gui/common/updown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
QToolButton *arrow(Qt::ArrowType type, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setArrowType(type);
    button->setAutoRepeat(true);
    // A click leaves the keyboard focus where it was, so typing in the edit can go on.
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    button->setMinimumSize(1, 1);
    return button;
}
} // namespace

// The buddy must not be null. Its text stays as it is until the first step or setPosition, though
// m_position already starts at the minimum.
UpDown::UpDown(QLineEdit *buddy, int minimum, int maximum, QWidget *parent)
    : QWidget(parent), m_buddy(buddy), m_minimum(minimum), m_maximum(maximum), m_position(minimum)
{
    m_up = arrow(Qt::UpArrow, this);
    m_down = arrow(Qt::DownArrow, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_up);
    layout->addWidget(m_down);
    // As tall as its edit, so the two read as one control.
    setFixedSize(16, m_buddy->sizeHint().height());
    connect(m_up, &QToolButton::clicked, this, [this] { stepBy(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { stepBy(-1); });
    m_buddy->installEventFilter(this);
}

void UpDown::setPosition(int position)
{
    // std::clamp needs minimum <= maximum.
    m_position = std::clamp(position, m_minimum, m_maximum);
    m_buddy->setText(QString::number(m_position));
}

void UpDown::stepBy(int steps)
{
    bool ok = false;
    const int typed = m_buddy->text().trimmed().toInt(&ok, 10);
    // The typed number is clamped before the step as well as after it: in the range 1 to 10, a
    // typed 50 steps down to 9, and a huge number cannot overflow. Empty or non-numeric text steps
    // from m_position.
    setPosition((ok ? std::clamp(typed, m_minimum, m_maximum) : m_position) + steps);
}

bool UpDown::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_buddy && event->type() == QEvent::KeyPress && isEnabled()) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            stepBy(key == Qt::Key_Up ? 1 : -1);
            // The key ends here and the edit does not see it; while this widget is disabled, the
            // edit gets its arrow keys as usual.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
