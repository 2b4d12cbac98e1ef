// Any sqlplus output gives a database or a sentence, and the sentence never
// holds the login's password.
#include "core/oracle/sqlplusanswer.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString password = QStringLiteral("pw");
    OracleDatabaseRow database;
    database.name = database.sid = QStringLiteral("ORCL");
    database.login = DatabaseLogin{LoginMethod::Password, QStringLiteral("ORCL"), QStringLiteral("scott")};
    const QByteArrayView output(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const DatabaseInfo info = readSqlplusAnswer(output, SqlplusEnd{}, database, password);
        if (info.files.isEmpty())
            std::abort();
    } catch (const OracleError &error) {
        if (error.message().isEmpty() || error.message().contains(password))
            std::abort();
    }
    return 0;
}
