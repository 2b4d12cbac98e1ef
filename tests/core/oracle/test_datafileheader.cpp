// Block 0 of a datafile: its block size, block count and byte order read in
// both byte orders, and anything else refused.
#include "core/oracle/datafileheader.h"
#include "support/core/coreenv.h"

#include <QtTest>

#include <QtEndian>

namespace {

// The start of a block 0 with these fields, each in the given byte order.
QByteArray block0(uchar type, quint32 blockSize, quint32 blockCount, quint32 magic, bool bigEndian,
                  qsizetype size = 512)
{
    QByteArray bytes(size, '\0');
    bytes[1] = char(type);
    const auto put = [&](qsizetype offset, quint32 value) {
        if (offset + 4 > bytes.size())
            return;
        if (bigEndian)
            qToBigEndian(value, bytes.data() + offset);
        else
            qToLittleEndian(value, bytes.data() + offset);
    };
    put(20, blockSize);
    put(24, blockCount);
    put(28, magic);
    return bytes;
}

constexpr quint32 Magic = 0x7A7B7C7D;

} // namespace

class TestDatafileHeader : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void readsTheGeneratorsFiles_data();
    void readsTheGeneratorsFiles();
    void nothingToReadGivesNothing();
};

void TestDatafileHeader::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("blockSize"); // 0: refused
    QTest::addColumn<qint64>("blockCount");
    QTest::addColumn<bool>("bigEndian");

    QTest::newRow("x86, 8 KB") << block0(0xA2, 8192, 1280, Magic, false) << 8192 << 1280LL << false;
    QTest::newRow("SPARC, 16 KB") << block0(0xA2, 16384, 640, Magic, true) << 16384 << 640LL << true;
    QTest::newRow("AIX, 32 KB, 4G-1 blocks")
        << block0(0xA2, 32768, 0xFFFFFFFFu, Magic, true) << 32768 << 4294967295LL << true;
    QTest::newRow("2 KB, 32 bytes read") << block0(0xA2, 2048, 7, Magic, false, 32) << 2048 << 7LL << false;

    QTest::newRow("byte 1 not 0xA2") << block0(0x0B, 8192, 1280, Magic, false) << 0 << 0LL << false;
    QTest::newRow("no magic") << block0(0xA2, 8192, 1280, 0x7A7B7C7E, false) << 0 << 0LL << false;
    // A big-endian block size under a little-endian magic reads as 2097152.
    QTest::newRow("fields in mixed byte orders") << [] {
        QByteArray b = block0(0xA2, 8192, 1280, Magic, true);
        qToLittleEndian(Magic, b.data() + 28);
        return b;
    }() << 0 << 0LL << false;
    QTest::newRow("block size no datafile has") << block0(0xA2, 3000, 10, Magic, false) << 0 << 0LL << false;
    QTest::newRow("block size 0") << block0(0xA2, 0, 10, Magic, false) << 0 << 0LL << false;
    QTest::newRow("block size 64 KB") << block0(0xA2, 65536, 10, Magic, false) << 0 << 0LL << false;
    QTest::newRow("cut before the magic") << block0(0xA2, 8192, 10, Magic, false, 31) << 0 << 0LL << false;
    QTest::newRow("zeros") << QByteArray(8192, '\0') << 0 << 0LL << false;
    QTest::newRow("text") << QByteArray("CREATE TABLESPACE users DATAFILE '/u01/users01.dbf' SIZE 100M;\n") << 0 << 0LL
                          << false;
    QTest::newRow("nothing") << QByteArray() << 0 << 0LL << false;
}

void TestDatafileHeader::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, blockSize);
    QFETCH(qint64, blockCount);
    QFETCH(bool, bigEndian);

    const std::optional<DatafileHeader> header = parseDatafileHeader(bytes);
    QCOMPARE(header.has_value(), blockSize != 0);
    if (!header)
        return;
    QCOMPARE(header->blockSize, blockSize);
    QCOMPARE(header->blockCount, blockCount);
    QCOMPARE(header->byteOrder, bigEndian ? QSysInfo::BigEndian : QSysInfo::LittleEndian);
    QCOMPARE(header->fileSize(), (blockCount + 1) * blockSize);
}

void TestDatafileHeader::readsTheGeneratorsFiles_data()
{
    QTest::addColumn<QStringList>("genArgs");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<bool>("bigEndian");

    QTest::newRow("8 KB, little-endian") << QStringList{} << 8192 << false;
    QTest::newRow("16 KB, big-endian") << QStringList{"--blocksize", "16384", "--big-endian"} << 16384 << true;
}

// What the stand-in's generator writes is what Oracle writes, as far as the
// reader goes: the test of one against the other.
void TestDatafileHeader::readsTheGeneratorsFiles()
{
    QFETCH(QStringList, genArgs);
    QFETCH(int, blockSize);
    QFETCH(bool, bigEndian);
    CoreEnv env;
    const QString path = makeDatafile(env.path(QStringLiteral("users01.dbf")), 30, genArgs);

    const std::optional<DatafileHeader> header = readDatafileHeader(path);
    QVERIFY(header);
    QCOMPARE(header->blockSize, blockSize);
    QCOMPARE(header->blockCount, 30);
    QCOMPARE(header->byteOrder, bigEndian ? QSysInfo::BigEndian : QSysInfo::LittleEndian);
    QCOMPARE(header->fileSize(), QFileInfo(path).size());
    QCOMPARE(datafileBlockSize(path), std::optional<int>(blockSize));
}

void TestDatafileHeader::nothingToReadGivesNothing()
{
    CoreEnv env;
    QVERIFY(writeFile(env.path(QStringLiteral("zeros.dbf")), QByteArray(3 * 8192, '\0')));
    for (const QString &name : {QStringLiteral("zeros.dbf"), QStringLiteral("missing.dbf"), QString()}) {
        QVERIFY2(!readDatafileHeader(env.path(name)), qPrintable(name));
        QCOMPARE(datafileBlockSize(env.path(name)), std::nullopt);
    }
    QCOMPARE(datafileBlockSize(QStringLiteral("+DATA/ORCL/DATAFILE/users.259.1123456789")), std::nullopt);
}

QTEST_GUILESS_MAIN(TestDatafileHeader)
#include "test_datafileheader.moc"
