#include "core/oracle/datafileheader.h"

#include "core/settings/blocksize.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <climits>

namespace {
// Offsets in block 0 (the OS header block Oracle writes before the file's
// own header in block 1).
constexpr qsizetype TypeOffset = 1;
constexpr qsizetype BlockSizeOffset = 20;
constexpr qsizetype BlockCountOffset = 24;
constexpr qsizetype MagicOffset = 28;
constexpr qsizetype HeaderBytes = 32;
constexpr uchar BlockZeroType = 0xA2;
constexpr quint32 Magic = 0x7A7B7C7D;
} // namespace

std::optional<DatafileHeader> parseDatafileHeader(QByteArrayView block0)
{
    if (block0.size() < HeaderBytes || uchar(block0[TypeOffset]) != BlockZeroType)
        return std::nullopt;
    const char *bytes = block0.data();
    // The magic number reads right in one byte order only: the file's.
    DatafileHeader header;
    if (qFromLittleEndian<quint32>(bytes + MagicOffset) == Magic)
        header.byteOrder = QSysInfo::LittleEndian;
    else if (qFromBigEndian<quint32>(bytes + MagicOffset) == Magic)
        header.byteOrder = QSysInfo::BigEndian;
    else
        return std::nullopt;
    const auto field = [&](qsizetype offset) {
        return header.byteOrder == QSysInfo::LittleEndian ? qFromLittleEndian<quint32>(bytes + offset)
                                                          : qFromBigEndian<quint32>(bytes + offset);
    };
    const quint32 blockSize = field(BlockSizeOffset);
    if (blockSize > quint32(INT_MAX) || !isValidBlockSize(int(blockSize)))
        return std::nullopt;
    header.blockSize = int(blockSize);
    header.blockCount = field(BlockCountOffset);
    return header;
}

std::optional<DatafileHeader> readDatafileHeader(const QString &path)
{
    // Only a regular file: opening a pipe would wait for a writer.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseDatafileHeader(file.read(HeaderBytes));
}

std::optional<int> datafileBlockSize(const QString &path)
{
    if (const std::optional<DatafileHeader> header = readDatafileHeader(path))
        return header->blockSize;
    return std::nullopt;
}
