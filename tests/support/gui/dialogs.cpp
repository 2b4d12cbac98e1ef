#include "support/gui/dialogs.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <QTest>
#include <QTimer>

struct ExpectModal::State {
    std::function<void(QWidget *)> fn;
    QDeadlineTimer deadline;
    bool handled = false;
    bool cancelled = false;
};

namespace {
// A check that failed in a handler only returns from the handler: the modal
// loop would hold the test until its time-out. Every modal still open is
// closed, so the test function goes on and ends with its failure.
void closeModalsAfterFailure()
{
    if (!QTest::currentTestFailed())
        return;
    for (int guard = 0; guard < 20; ++guard) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

void poll(const std::weak_ptr<ExpectModal::State> &weak)
{
    const std::shared_ptr<ExpectModal::State> state = weak.lock();
    if (!state || state->cancelled || state->handled)
        return;
    if (QWidget *modal = QApplication::activeModalWidget()) {
        state->handled = true;
        state->fn(modal);
        closeModalsAfterFailure();
        return;
    }
    if (state->deadline.hasExpired())
        return;
    QTimer::singleShot(10, [weak] { poll(weak); });
}
} // namespace

ExpectModal::ExpectModal(std::function<void(QWidget *)> fn, int timeoutMs) : m_state(std::make_shared<State>())
{
    m_state->fn = std::move(fn);
    m_state->deadline = QDeadlineTimer(timeoutMs);
    std::weak_ptr<State> weak = m_state;
    QTimer::singleShot(0, [weak] { poll(weak); });
}

ExpectModal::~ExpectModal()
{
    if (!m_state->handled && !m_state->cancelled)
        QTest::qFail("the expected modal dialog never opened", __FILE__, __LINE__);
}

bool ExpectModal::handled() const
{
    return m_state->handled;
}

void ExpectModal::cancel()
{
    m_state->cancelled = true;
}

RefuseModal::RefuseModal() : m_watch([](QWidget *dialog) { dialog->close(); }) {}

RefuseModal::~RefuseModal()
{
    m_watch.cancel();
}

bool RefuseModal::seen() const
{
    return m_watch.handled();
}
