#include "core/common/filewrite.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cerrno>
#include <cstdio>
#endif

#include <algorithm>
#include <mutex>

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

namespace {
std::mutex namesMutex;
QStringList nextNames;

// Sixteen letters and digits from the system's random source: nobody can
// guess them, and a name that is there anyway is passed over.
QString randomPart()
{
    {
        const std::lock_guard<std::mutex> lock(namesMutex);
        if (!nextNames.isEmpty())
            return nextNames.takeFirst();
    }
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString part(16, QLatin1Char('x'));
    for (QChar &c : part)
        c = QLatin1Char(Letters[QRandomGenerator::system()->bounded(int(sizeof Letters - 1))]);
    return part;
}
} // namespace

ReplacingFile::ReplacingFile(const QString &path, QFileDevice::Permissions permissions)
    : m_path(path), m_permissions(permissions)
{}

ReplacingFile::~ReplacingFile()
{
    cancel();
}

void ReplacingFile::setNextNamesForTests(const QStringList &parts)
{
    const std::lock_guard<std::mutex> lock(namesMutex);
    nextNames = parts;
}

bool ReplacingFile::open()
{
    // A name that is taken (a file, a link, whatever it points to) fails the
    // exclusive create and another is tried; any other failure is the answer.
    for (int attempt = 0; attempt < 8; ++attempt) {
        m_file.setFileName(QStringLiteral("%1.%2.part").arg(m_path, randomPart()));
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered, m_permissions)) {
            m_made = true;
            return true;
        }
        const QFileInfo taken(m_file.fileName());
        if (!taken.isSymLink() && !taken.exists())
            return false;
    }
    return false;
}

bool ReplacingFile::commit()
{
    if (!m_made)
        return false;
    m_made = false;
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
    // rename() replaces the old file in one step, and a link in its place
    // rather than what it points to; QFile::rename() will not.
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
    // Only a file this one made: a name that was taken is someone else's.
    if (!m_made)
        return;
    m_made = false;
    m_file.close();
    m_file.remove();
}
