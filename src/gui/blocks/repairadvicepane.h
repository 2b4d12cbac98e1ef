#pragma once

#include "core/blocks/blockadvice.h"

#include <QList>
#include <QWidget>

class QVBoxLayout;

// "What to do" for a datafile's blocks still bad: each advice in plain
// words, with its command (and, for blocks of unknown owner, the lookup
// query) in a box of its own beside a Copy button. Nothing is run.
class RepairAdvicePane : public QWidget {
    Q_OBJECT

public:
    explicit RepairAdvicePane(QWidget *parent = nullptr);

    void showAdvice(const QList<RepairAdvice> &advice);
    const QList<RepairAdvice> &advice() const { return m_advice; }

private:
    void addCommand(QWidget *parent, QVBoxLayout *layout, const QString &command, const char *name);

    QList<RepairAdvice> m_advice;
    QWidget *m_items = nullptr;
};
