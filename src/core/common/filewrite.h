#pragma once

#include <QByteArrayView>

class QFileDevice;

// Writes all of data or fails with the system's reason in the device's
// errorString(). Qt reports a write that stops part-way (a full disk, a file
// size limit) as a short count with no error; the rest is tried once more to
// learn why.
bool writeAll(QFileDevice &file, QByteArrayView data);
