#pragma once

#include <QString>
#include <stdexcept>

// Errors of the core code carry a message meant for the person at the screen.
class KestrixError : public std::runtime_error {
public:
    explicit KestrixError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

class StoreError : public KestrixError {
public:
    using KestrixError::KestrixError;
};

// The store's server could not be reached, or did not answer: what failed
// may well work once it is back, unlike a refusal of the store itself.
class StoreUnreachableError : public StoreError {
public:
    using StoreError::StoreError;
};
