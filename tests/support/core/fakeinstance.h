#pragma once

#include "core/oracle/oracleaccess.h"

#include <QMutex>
#include <QSemaphore>
#include <QString>

#include <memory>
#include <optional>

// An Oracle instance as a test wants it to answer a read: what it lists, or
// the sentence of an error. Its reader may be called on any thread; reads
// can be held back until the test lets them go.
class FakeInstance {
public:
    FakeInstance();

    void answer(const DatabaseInfo &info);
    void fail(const QString &sentence);
    // Reads wait until release() (one release per read).
    void hold();
    void release();
    int reads() const;

    DatabaseReader reader() const;

    // A database with files 1..count, named /u01/oradata/ORCL/file<N>.dbf,
    // of 8192-byte blocks and 100 blocks each.
    static DatabaseInfo database(int count, qint64 dbid = 1692376488);
    static DatafileInfo file(int number, const QString &name, int blockSize = 8192, qint64 bytes = 8192 * 100);

private:
    struct State {
        mutable QMutex mutex;
        DatabaseInfo info;
        std::optional<QString> error;
        bool held = false;
        QSemaphore gate;
        int reads = 0;
    };
    std::shared_ptr<State> m_state;
};
