#pragma once

#include <QString>
#include <QTemporaryDir>

// Login roles on the PostgreSQL server of the tests, and the grants the user
// guide gives them (help.html, "Roles and grants").
namespace PgTest {

// A login role for the duration of a test, its password in a password file
// of its own that libpq reads instead of the tests' usual one (PGPASSFILE,
// which the test's children inherit). Made before the databases it is
// granted rights in and dropped after them: a database's drop takes the
// role's rights along.
class Role {
public:
    explicit Role(const QString &password);
    ~Role();
    Role(const Role &) = delete;
    Role &operator=(const Role &) = delete;
    QString name() const { return m_name; }

private:
    QTemporaryDir m_dir;
    QString m_name;
    QByteArray m_oldPassFile;
};

// The rights of the role of host's service, which hostrole ties to host.
void grantHostRole(const QString &database, const QString &role, const QString &host);
// The rights a host's role needs on top for its service to keep the
// tasklists bound to its databases in step.
void grantDatabaseReads(const QString &database, const QString &role);
// The rights of the window's role, which is tied to no host.
void grantWindowRole(const QString &database, const QString &role);

} // namespace PgTest
