#include "core/common/filewrite.h"

#include <QCoreApplication>
#include <QFileDevice>
#include <QSaveFile>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cerrno>
#include <cstdio>
#endif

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

ReplacingFile::ReplacingFile(const QString &path)
    : m_path(path), m_file(QStringLiteral("%1.%2.part").arg(path).arg(QCoreApplication::applicationPid()))
{}

ReplacingFile::~ReplacingFile()
{
    if (m_file.isOpen())
        cancel();
}

bool ReplacingFile::open()
{
    return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
}

bool ReplacingFile::commit()
{
    m_file.close();
    if (m_file.error() != QFileDevice::NoError) {
        m_error = m_file.errorString();
        m_file.remove();
        return false;
    }
#ifdef Q_OS_WIN
    const bool moved = MoveFileExW(reinterpret_cast<const wchar_t *>(m_file.fileName().utf16()),
                                   reinterpret_cast<const wchar_t *>(m_path.utf16()), MOVEFILE_REPLACE_EXISTING)
                       != 0;
    if (!moved)
        m_error = qt_error_string(int(GetLastError()));
#else
    // rename() replaces the old file in one step; QFile::rename() will not.
    const bool moved =
        std::rename(QFile::encodeName(m_file.fileName()).constData(), QFile::encodeName(m_path).constData()) == 0;
    if (!moved)
        m_error = qt_error_string(errno);
#endif
    if (!moved)
        QFile::remove(m_file.fileName());
    return moved;
}

void ReplacingFile::cancel()
{
    m_file.close();
    m_file.remove();
}
