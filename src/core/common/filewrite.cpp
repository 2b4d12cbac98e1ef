#include "core/common/filewrite.h"

#include <QFileDevice>

bool writeAll(QFileDevice &file, QByteArrayView data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const qint64 written = file.write(data.data() + done, data.size() - done);
        if (written <= 0)
            return false;
        done += qsizetype(written);
    }
    return true;
}
