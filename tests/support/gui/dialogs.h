#pragma once

#include <QApplication>
#include <QWidget>

#include <functional>
#include <memory>

// Acts on the next modal dialog once it is open: fn gets the dialog. It polls,
// so it works whatever opens the dialog and however late. The test fails
// when the object goes out of scope and no dialog came.
class ExpectModal {
public:
    explicit ExpectModal(std::function<void(QWidget *)> fn, int timeoutMs = 30000);
    ~ExpectModal();
    ExpectModal(const ExpectModal &) = delete;
    ExpectModal &operator=(const ExpectModal &) = delete;

    bool handled() const;
    // No dialog is expected any more (the test saw what it needed).
    void cancel();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Closes any modal dialog that opens while it lives and remembers that one
// did; for tests that prove a command opens nothing. A dialog opened through
// exec() would otherwise block the test.
class RefuseModal {
public:
    RefuseModal();
    ~RefuseModal();
    bool seen() const;

private:
    ExpectModal m_watch;
};

// Finds a child by object name and type, failing loudly when missing.
template <typename T> T *child(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}
