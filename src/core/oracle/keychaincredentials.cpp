// QtKeychain's asynchronous jobs as calls that block their caller.

#include "core/oracle/keychaincredentials.h"

#include <QCoreApplication>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {
enum class Call { Read, Write, Remove };

// What the keyring answered, shared by the caller and the keyring's thread,
// which may answer after the caller has given up.
struct Answer {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString password;
};

// Every job runs on one thread of the keyring's own, whose event loop takes
// the keyring's answers: the Secret Service's client keeps the connection it
// made on the thread it first ran on, so a thread per call would wait on a
// connection no thread serves.
class KeychainThread {
public:
    static KeychainThread &instance()
    {
        static KeychainThread *thread = nullptr;
        static std::once_flag made;
        std::call_once(made, [] {
            thread = new KeychainThread;
            qAddPostRoutine([] { delete thread; });
        });
        return *thread;
    }

    QObject *context() const { return m_context; }

private:
    KeychainThread()
    {
        m_thread.setObjectName(QStringLiteral("keyring"));
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        m_thread.start();
    }
    ~KeychainThread()
    {
        m_thread.quit();
        m_thread.wait();
        delete m_context;
    }

    QThread m_thread;
    QObject *m_context = nullptr;
};

void startJob(Call call, const QString &service, const QString &key, const QString &password,
              const std::shared_ptr<Answer> &answer)
{
    QKeychain::Job *job = nullptr;
    switch (call) {
    case Call::Read: job = new QKeychain::ReadPasswordJob(service); break;
    case Call::Write: {
        auto *write = new QKeychain::WritePasswordJob(service);
        write->setTextData(password);
        job = write;
        break;
    }
    case Call::Remove: job = new QKeychain::DeletePasswordJob(service); break;
    }
    job->setKey(key);
    // The job deletes itself once it has told.
    QObject::connect(job, &QKeychain::Job::finished, [call, answer](QKeychain::Job *finished) {
        const std::lock_guard<std::mutex> lock(answer->mutex);
        answer->error = finished->error();
        answer->errorString = finished->errorString();
        if (call == Call::Read && answer->error == QKeychain::NoError)
            answer->password = static_cast<QKeychain::ReadPasswordJob *>(finished)->textData();
        answer->done = true;
        answer->answered.notify_all();
    });
    job->start();
}

// Runs the call; throws CredentialError when the keyring failed it (not
// finding an entry is the caller's to judge).
std::shared_ptr<Answer> perform(Call call, const QString &service, const QString &key, const QString &password,
                                int timeLimitMs, const QString &what)
{
    auto answer = std::make_shared<Answer>();
    QMetaObject::invokeMethod(
        KeychainThread::instance().context(), [=] { startJob(call, service, key, password, answer); },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(answer->mutex);
    if (!answer->answered.wait_for(lock, std::chrono::milliseconds(timeLimitMs), [&] { return answer->done; }))
        throw CredentialError(QStringLiteral("The system keyring did not answer within %1 seconds when asked to %2.")
                                  .arg(timeLimitMs / 1000)
                                  .arg(what));
    switch (answer->error) {
    case QKeychain::NoError:
    case QKeychain::EntryNotFound: return answer;
    case QKeychain::NoBackendAvailable:
        throw CredentialError(QStringLiteral("No system keyring can be reached (%1); keep the password in an Oracle "
                                             "wallet instead and log in with its alias, /@ALIAS.")
                                  .arg(answer->errorString));
    case QKeychain::AccessDeniedByUser:
        throw CredentialError(QStringLiteral("The system keyring was not unlocked when asked to %1.").arg(what));
    default:
        throw CredentialError(QStringLiteral("The system keyring could not %1: %2.").arg(what, answer->errorString));
    }
}
} // namespace

KeychainCredentialStore::KeychainCredentialStore(const QString &service) : m_service(service) {}

std::optional<QString> KeychainCredentialStore::password(const OracleDatabaseRow &database) const
{
    const QString key = credentialKey(database);
    const auto answer =
        perform(Call::Read, m_service, key, {}, m_timeLimitMs, QStringLiteral("give the password of %1").arg(key));
    if (answer->error == QKeychain::EntryNotFound)
        return std::nullopt;
    return answer->password;
}

void KeychainCredentialStore::setPassword(const OracleDatabaseRow &database, const QString &password)
{
    const QString key = credentialKey(database);
    perform(Call::Write, m_service, key, password, m_timeLimitMs, QStringLiteral("keep the password of %1").arg(key));
}

void KeychainCredentialStore::removePassword(const OracleDatabaseRow &database)
{
    const QString key = credentialKey(database);
    perform(Call::Remove, m_service, key, {}, m_timeLimitMs, QStringLiteral("forget the password of %1").arg(key));
}
