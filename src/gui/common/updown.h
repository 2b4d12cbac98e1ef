#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// Up and down arrows bound to an edit: they step the number in the edit within
// [minimum, maximum] without wrapping, as do the arrow keys in the edit. The
// edit stays free text, so that its owner decides what a typed value means.
class UpDown : public QWidget {
public:
    UpDown(QLineEdit *buddy, int minimum, int maximum, QWidget *parent = nullptr);

    int position() const { return m_position; }
    // Clamped to the range; the edit shows the result.
    void setPosition(int position);
    // From the number in the edit when it is one, else from the last position.
    void stepBy(int steps);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_buddy;
    QToolButton *m_up = nullptr;
    QToolButton *m_down = nullptr;
    int m_minimum;
    int m_maximum;
    int m_position;
};
