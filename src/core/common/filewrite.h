#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringList>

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

// A file written under a name of its own beside `path` and renamed over it
// when whole, so that no reader sees it cut. Unlike QSaveFile it is not forced
// to disk: for files written again from the store, where the sync costs
// several times the writing. The name is random and the file is made new
// (never one that is there, nor what a link there points to), so that in a
// folder others may write nobody can plant a name that redirects the writing.
class ReplacingFile {
public:
    static constexpr QFileDevice::Permissions Shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                       | QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                       | QFileDevice::ReadOther | QFileDevice::WriteOther;
    static constexpr QFileDevice::Permissions Private = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    // The file gets permissions, less the umask on Unix (Shared: as any new
    // file; Private: the owner's alone).
    explicit ReplacingFile(const QString &path, QFileDevice::Permissions permissions = Shared);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    bool open();
    QFileDevice &device() { return m_file; }
    // Closes the file and puts it in place of `path`; false with the reason in
    // errorString(), the file then being removed.
    bool commit();
    // Removes the file written so far; `path` stays as it was.
    void cancel();
    QString errorString() const { return m_error.isEmpty() ? m_file.errorString() : m_error; }
    QString fileName() const { return m_path; }

    // Tests: the random parts of the next temporary names, one each, as
    // someone who guessed them would plant them; empty: random again.
    static void setNextNamesForTests(const QStringList &parts);

private:
    QString m_path;
    QFileDevice::Permissions m_permissions;
    QFile m_file;
    bool m_made = false; // the file at m_file's name is this one's own
    QString m_error;
};
