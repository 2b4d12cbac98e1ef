// QtKeychain's asynchronous jobs as calls that block their caller.

#include "core/oracle/keychaincredentials.h"

#include <QThread>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {
enum class Call { Read, Write, Remove };

// One job on a thread of its own, with its own event loop: the keyring's
// answer comes as an event, and the caller's events wait.
class KeychainCall : public QThread {
public:
    KeychainCall(Call call, const QString &service, const QString &key, const QString &password = {})
        : m_call(call), m_service(service), m_key(key), m_password(password)
    {}

    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString password;

protected:
    void run() override
    {
        std::unique_ptr<QKeychain::Job> job;
        switch (m_call) {
        case Call::Read:
            job = std::make_unique<QKeychain::ReadPasswordJob>(m_service);
            break;
        case Call::Write: {
            auto write = std::make_unique<QKeychain::WritePasswordJob>(m_service);
            write->setTextData(m_password);
            job = std::move(write);
            break;
        }
        case Call::Remove:
            job = std::make_unique<QKeychain::DeletePasswordJob>(m_service);
            break;
        }
        job->setAutoDelete(false);
        job->setKey(m_key);
        QObject::connect(job.get(), &QKeychain::Job::finished, [this] { quit(); });
        job->start();
        exec();
        error = job->error();
        errorString = job->errorString();
        if (m_call == Call::Read && error == QKeychain::NoError)
            password = static_cast<QKeychain::ReadPasswordJob *>(job.get())->textData();
    }

private:
    Call m_call;
    QString m_service;
    QString m_key;
    QString m_password;
};

// Runs the call; throws CredentialError when the keyring failed it (not
// finding an entry is the caller's to judge).
void perform(KeychainCall &call, int timeLimitMs, const QString &what)
{
    call.start();
    if (!call.wait(QDeadlineTimer(timeLimitMs))) {
        call.quit();
        call.wait();
        throw CredentialError(QStringLiteral("The system keyring did not answer within %1 seconds when asked to %2.")
                                  .arg(timeLimitMs / 1000)
                                  .arg(what));
    }
    switch (call.error) {
    case QKeychain::NoError:
    case QKeychain::EntryNotFound:
        return;
    case QKeychain::NoBackendAvailable:
        throw CredentialError(QStringLiteral("No system keyring can be reached (%1); keep the password in an Oracle "
                                             "wallet instead and log in with its alias, /@ALIAS.")
                                  .arg(call.errorString));
    case QKeychain::AccessDeniedByUser:
        throw CredentialError(QStringLiteral("The system keyring was not unlocked when asked to %1.").arg(what));
    default:
        throw CredentialError(QStringLiteral("The system keyring could not %1: %2.").arg(what, call.errorString));
    }
}
} // namespace

KeychainCredentialStore::KeychainCredentialStore(const QString &service) : m_service(service) {}

std::optional<QString> KeychainCredentialStore::password(const OracleDatabaseRow &database) const
{
    const QString key = credentialKey(database);
    KeychainCall call(Call::Read, m_service, key);
    perform(call, m_timeLimitMs, QStringLiteral("give the password of %1").arg(key));
    if (call.error == QKeychain::EntryNotFound)
        return std::nullopt;
    return call.password;
}

void KeychainCredentialStore::setPassword(const OracleDatabaseRow &database, const QString &password)
{
    const QString key = credentialKey(database);
    KeychainCall call(Call::Write, m_service, key, password);
    perform(call, m_timeLimitMs, QStringLiteral("keep the password of %1").arg(key));
}

void KeychainCredentialStore::removePassword(const OracleDatabaseRow &database)
{
    const QString key = credentialKey(database);
    KeychainCall call(Call::Remove, m_service, key);
    perform(call, m_timeLimitMs, QStringLiteral("forget the password of %1").arg(key));
}
