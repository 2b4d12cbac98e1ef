#pragma once

// Where the passwords of database logins are kept: the system keyring, never
// the store or the settings.

#include "core/common/errors.h"
#include "core/oracle/databaseinfo.h"

#include <QString>

#include <optional>

// The keyring cannot be reached or refused the request. The message says why
// in one sentence, and never holds a password.
class CredentialError : public KestrixError {
public:
    using KestrixError::KestrixError;
};

// The name a login's password is kept under: "SCOTT@ORCL" for a user at an
// alias, "SCOTT on ORCL" for a user on the local SID. User names and aliases
// are folded to upper case as Oracle folds them; a SID keeps its case, which
// is significant on Unix.
QString credentialKey(const OracleDatabaseRow &database);

// Passwords of database logins (LoginMethod::Password), by credentialKey().
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The password of the database's login; nullopt when none is kept.
    // Throws CredentialError when the keyring cannot be reached.
    virtual std::optional<QString> password(const OracleDatabaseRow &database) const = 0;
    // Keeps a password for the database's login, replacing one kept before.
    // Throws CredentialError.
    virtual void setPassword(const OracleDatabaseRow &database, const QString &password) = 0;
    // Forgets the password of the database's login; nothing kept is no
    // error. Throws CredentialError.
    virtual void removePassword(const OracleDatabaseRow &database) = 0;
};
