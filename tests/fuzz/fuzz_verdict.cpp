// Any output gives a verdict, and the verdict survives its stored form.
#include "core/common/verdict.h"

#include <cstdint>
#include <cstdlib>

// Makes a verdict from raw bytes, rebuilds a second one from its stored code, bad pages and
// detail, and aborts if kind or text differ or the monitoring exit code leaves 0 to 3.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Verdict verdict = Verdict::fromOutput(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    const Verdict stored = Verdict::fromStored(verdict.storedCode(), verdict.storedBadPages(), verdict.storedDetail());
    if (stored.kind() != verdict.kind() || stored.text() != verdict.text())
        std::abort();
    if (verdict.monitoringExitCode() < 0 || verdict.monitoringExitCode() > 3)
        std::abort();
    return 0;
}
