#pragma once

// Login passwords in the system keyring: the Secret Service on Linux, the
// Credential Manager on Windows, the Keychain on macOS.

#include "core/oracle/credentialstore.h"

#include <QString>

class KeychainCredentialStore : public CredentialStore {
public:
    static constexpr int DefaultTimeLimitMs = 120000;

    // Entries are kept under service, by credentialKey().
    explicit KeychainCredentialStore(const QString &service = QStringLiteral("Kestrix for Oracle"));

    // Each call blocks its caller until the keyring has answered (a person
    // may have to unlock it first), which happens on a thread of the
    // keyring's own: no event of the caller's thread is served meanwhile.
    // Past the time limit it throws CredentialError.
    std::optional<QString> password(const OracleDatabaseRow &database) const override;
    void setPassword(const OracleDatabaseRow &database, const QString &password) override;
    void removePassword(const OracleDatabaseRow &database) override;

    void setTimeLimit(int ms) { m_timeLimitMs = ms; }

private:
    QString m_service;
    int m_timeLimitMs = DefaultTimeLimitMs;
};
