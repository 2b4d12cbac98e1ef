#pragma once

#include "core/oracle/credentialstore.h"

#include <QMap>

// A keyring in memory, for tests: what it keeps, by credentialKey(), and a
// keyring that cannot be reached.
class MemoryCredentialStore : public CredentialStore {
public:
    std::optional<QString> password(const OracleDatabaseRow &database) const override
    {
        check();
        const auto found = entries.constFind(credentialKey(database));
        return found == entries.cend() ? std::nullopt : std::optional<QString>(*found);
    }
    void setPassword(const OracleDatabaseRow &database, const QString &password) override
    {
        check();
        entries.insert(credentialKey(database), password);
    }
    void removePassword(const OracleDatabaseRow &database) override
    {
        check();
        entries.remove(credentialKey(database));
    }

    QMap<QString, QString> entries;
    bool unreachable = false; // every call throws CredentialError

private:
    void check() const
    {
        if (unreachable)
            throw CredentialError(QStringLiteral("No system keyring can be reached (test)."));
    }
};
