#include "core/common/filewrite.h"

#include <QFileDevice>
#include <QSaveFile>

#include <algorithm>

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

QString writeProblemBeside(const QString &path, qint64 size)
{
    // Never committed: the temporary file goes when `probe` does.
    QSaveFile probe(path + QStringLiteral(".probe"));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return probe.errorString();
    const QByteArray chunk(4096, ' ');
    for (qint64 done = 0; done < size; done += chunk.size()) {
        if (!writeAll(probe, QByteArrayView(chunk).first(qsizetype(std::min<qint64>(chunk.size(), size - done)))))
            return probe.errorString();
    }
    if (!probe.flush())
        return probe.errorString();
    probe.cancelWriting();
    return {};
}
