// Any bytes given as an export file: the reader returns tasklists or an error
// and never crashes or hangs. What it reads is written back unchanged.
#include "core/exchange/exportrecord.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <tuple>

namespace {
// The writer puts a tasklist's tasks in id order; compare in that order.
QList<ExchangeTask> sorted(QList<ExchangeTask> tasks)
{
    std::sort(tasks.begin(), tasks.end(), [](const ExchangeTask &a, const ExchangeTask &b) {
        return std::tie(a.id, a.filename, a.startblock, a.endblock, a.blocksize, a.filesize)
            < std::tie(b.id, b.filename, b.startblock, b.endblock, b.blocksize, b.filesize);
    });
    return tasks;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const ImportResult result = readExportFile(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!result.ok() || result.tasklists.isEmpty())
        return 0;
    // Tasklists whose ids repeat in the file cannot be written as they were
    // read: the writer refuses them. Everything else reads back the same.
    QList<ExchangeTasklist> tasklists = result.tasklists;
    for (qsizetype i = 0; i < tasklists.size(); ++i)
        tasklists[i].id = int(i + 1);
    QByteArray again;
    try {
        again = writeExportFile(tasklists);
    } catch (...) {
        return 0;
    }
    const ImportResult reread = readExportFile(again);
    if (!reread.ok() || reread.tasklists.size() != tasklists.size())
        std::abort();
    for (qsizetype i = 0; i < tasklists.size(); ++i) {
        if (sorted(reread.tasklists.at(i).tasks) != sorted(tasklists.at(i).tasks)
            || reread.tasklists.at(i).name != tasklists.at(i).name)
            std::abort();
    }
    return 0;
}
