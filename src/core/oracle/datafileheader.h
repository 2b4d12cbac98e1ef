#pragma once

// What block 0 of an Oracle datafile says about the file: its block size,
// its number of blocks and its byte order.

#include <QByteArrayView>
#include <QString>
#include <QSysInfo>

#include <optional>

struct DatafileHeader {
    int blockSize = 0;
    qint64 blockCount = 0; // the blocks after block 0, as V$DATAFILE.BLOCKS counts them
    QSysInfo::Endian byteOrder = QSysInfo::LittleEndian;

    // Block 0 is not counted but takes its place in the file.
    qint64 fileSize() const { return (blockCount + 1) * blockSize; }
};

// The bytes read from the start of block 0 (the first 32 suffice); nullopt
// when they are not an Oracle datafile's block 0.
std::optional<DatafileHeader> parseDatafileHeader(QByteArrayView block0);
// Block 0 of the regular file at path; nullopt when it cannot be read or is
// not an Oracle datafile's.
std::optional<DatafileHeader> readDatafileHeader(const QString &path);
// The block size that block 0 of the file at path names.
std::optional<int> datafileBlockSize(const QString &path);
