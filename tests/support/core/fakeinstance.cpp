#include "support/core/fakeinstance.h"

FakeInstance::FakeInstance() : m_state(std::make_shared<State>()) {}

void FakeInstance::answer(const DatabaseInfo &info)
{
    const QMutexLocker lock(&m_state->mutex);
    m_state->info = info;
    m_state->error.reset();
}

void FakeInstance::fail(const QString &sentence)
{
    const QMutexLocker lock(&m_state->mutex);
    m_state->error = sentence;
}

void FakeInstance::hold()
{
    const QMutexLocker lock(&m_state->mutex);
    m_state->held = true;
}

void FakeInstance::release()
{
    m_state->gate.release();
}

int FakeInstance::reads() const
{
    const QMutexLocker lock(&m_state->mutex);
    return m_state->reads;
}

DatabaseReader FakeInstance::reader() const
{
    const std::shared_ptr<State> state = m_state;
    return [state](const OracleDatabaseRow &) {
        bool held = false;
        {
            const QMutexLocker lock(&state->mutex);
            held = state->held;
        }
        if (held)
            state->gate.acquire();
        const QMutexLocker lock(&state->mutex);
        ++state->reads;
        if (state->error)
            throw OracleError(*state->error);
        return state->info;
    };
}

DatabaseInfo FakeInstance::database(int count, qint64 dbid)
{
    DatabaseInfo info;
    info.dbid = dbid;
    info.name = QStringLiteral("ORCL");
    info.role = QStringLiteral("PRIMARY");
    info.openMode = QStringLiteral("READ WRITE");
    info.version = QStringLiteral("19.21.0.0.0");
    for (int number = 1; number <= count; ++number)
        info.files << file(number, QStringLiteral("/u01/oradata/ORCL/file%1.dbf").arg(number));
    return info;
}

DatafileInfo FakeInstance::file(int number, const QString &name, int blockSize, qint64 bytes)
{
    DatafileInfo file;
    file.fileNumber = number;
    file.blockSize = blockSize;
    file.bytes = bytes;
    file.tablespace = QStringLiteral("USERS");
    file.name = name;
    return file;
}
