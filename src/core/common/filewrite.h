#pragma once

#include <QByteArrayView>
#include <QString>

class QFileDevice;

// Writes all of data or fails with the system's reason in the device's
// errorString(). Qt reports a write that stops part-way (a full disk, a file
// size limit) as a short count with no error; the rest is tried once more to
// learn why.
bool writeAll(QFileDevice &file, QByteArrayView data);

// Why writing `size` bytes to a new file beside `path` fails, in the system's
// words; empty when it does not. The file is removed again. For writers that
// report a failure without its cause.
QString writeProblemBeside(const QString &path, qint64 size);
