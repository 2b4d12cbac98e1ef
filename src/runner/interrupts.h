#pragma once

#include <QObject>

class QSocketNotifier;

// Turns Ctrl-C, SIGTERM and SIGHUP (on Windows the console's control events)
// into a signal on the event loop, where it is safe to act on them.
class Interrupts : public QObject {
    Q_OBJECT

public:
    explicit Interrupts(QObject *parent = nullptr);
    ~Interrupts() override;

signals:
    void interrupted();

private:
    QSocketNotifier *m_notifier = nullptr;
};
