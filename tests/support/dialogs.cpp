#include "support/dialogs.h"

#include <QElapsedTimer>

namespace {
void poll(const std::function<void(QWidget *)> &fn, QElapsedTimer started, int timeoutMs)
{
    if (QWidget *modal = QApplication::activeModalWidget()) {
        fn(modal);
        return;
    }
    if (started.elapsed() > timeoutMs) {
        qWarning("no modal dialog appeared");
        return;
    }
    QTimer::singleShot(10, [fn, started, timeoutMs] { poll(fn, started, timeoutMs); });
}
} // namespace

void onNextModal(const std::function<void(QWidget *)> &fn, int timeoutMs)
{
    QElapsedTimer started;
    started.start();
    QTimer::singleShot(0, [fn, started, timeoutMs] { poll(fn, started, timeoutMs); });
}
