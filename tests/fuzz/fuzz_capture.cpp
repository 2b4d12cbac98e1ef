// The capture rule fed in chunks of any size keeps exactly what it keeps when
// fed the whole output at once: the same text, the same progress, the same
// cut at the limit.
#include "core/exec/capture.h"

#include <cstdint>
#include <cstdlib>

namespace {
struct Fed {
    QByteArray text;
    int progress = 0;
    bool unknown = false;
    bool limit = false;
};

Fed feedInChunks(const char *data, qsizetype size, const std::uint8_t *chunks, std::size_t chunkCount)
{
    OutputCapture capture;
    Fed fed;
    qsizetype at = 0;
    std::size_t next = 0;
    while (at < size && !capture.limitHit()) {
        const qsizetype chunk = chunkCount == 0 ? size : std::max<qsizetype>(1, chunks[next++ % chunkCount]);
        OutputCapture::Events events;
        at += capture.feed(data + at, std::min(chunk, size - at), events);
        fed.progress += events.progress;
        fed.unknown = fed.unknown || events.unknown;
    }
    capture.finish();
    fed.text = capture.text();
    fed.limit = capture.limitHit();
    return fed;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The first bytes choose the chunk sizes; the rest is the output.
    const std::size_t chunkCount = size == 0 ? 0 : std::min<std::size_t>(data[0] % 16, size - 1);
    const std::uint8_t *chunks = data + 1;
    const char *output = reinterpret_cast<const char *>(data + 1 + chunkCount);
    const qsizetype outputSize = size == 0 ? 0 : qsizetype(size - 1 - chunkCount);

    const Fed whole = feedInChunks(output, outputSize, nullptr, 0);
    const Fed pieces = feedInChunks(output, outputSize, chunks, chunkCount);
    if (whole.text != pieces.text || whole.progress != pieces.progress || whole.unknown != pieces.unknown
        || whole.limit != pieces.limit)
        std::abort();
    if (whole.text.contains('\0') || whole.text.size() > OutputCapture::LimitChars + 1)
        std::abort();
    return 0;
}
