// Writes synthetic datafiles in the layout described in page_format.h: block 0
// as Oracle writes it, then the pages.

#include "page_format.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kUsageError = 2;
constexpr std::size_t kWriteChunk = 1u << 20;
constexpr std::uint64_t kMaxBlockSize = 64u << 20;

const char *const kUsage = "usage: dbvsim-gen <path> --pages P [--blocksize B] [--empty LIST] [--corrupt LIST]"
                           " [--size BYTES] [--big-endian]\n"
                           "  LIST is comma-separated page numbers or ranges, e.g. 3,5-7 (pages are 1-based)\n"
                           "  --blocksize defaults to 8192; --size truncates or extends the file afterwards,\n"
                           "  and block 0 then counts the whole blocks of that size\n"
                           "  --big-endian writes block 0 as a big-endian platform does\n";

struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

std::uint64_t number(const std::string &text, const std::string &what)
{
    std::uint64_t value = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size())
        throw UsageError("invalid " + what + ": '" + text + "'");
    return value;
}

// Inclusive page range; lists stay ranges so that millions of pages cost nothing.
struct Range
{
    std::uint64_t lo;
    std::uint64_t hi;
};

std::vector<Range> pageList(const std::string &text, std::uint64_t pages, const std::string &option)
{
    std::vector<Range> result;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        const std::string item = text.substr(pos, comma - pos);
        const std::size_t dash = item.find('-');
        const std::uint64_t lo = number(item.substr(0, dash), option + " page");
        const std::uint64_t hi = dash == std::string::npos ? lo : number(item.substr(dash + 1), option + " page");
        if (lo < 1 || hi < lo || hi > pages)
            throw UsageError(option + " entry '" + item + "' is not a page or ascending range within 1-"
                             + std::to_string(pages));
        result.push_back({lo, hi});
        pos = comma + 1;
    }
    std::sort(result.begin(), result.end(), [](const Range &a, const Range &b) { return a.lo < b.lo; });
    std::vector<Range> merged;
    for (const Range &r : result) {
        if (!merged.empty() && r.lo <= merged.back().hi + 1)
            merged.back().hi = std::max(merged.back().hi, r.hi);
        else
            merged.push_back(r);
    }
    return merged;
}

bool contains(const std::vector<Range> &list, std::uint64_t page)
{
    const auto it = std::upper_bound(list.begin(), list.end(), page,
                                     [](std::uint64_t p, const Range &r) { return p < r.lo; });
    return it != list.begin() && page <= std::prev(it)->hi;
}

struct Options
{
    std::string path;
    std::uint64_t pages = 0;
    std::uint64_t blockSize = dbvsim::kDefaultBlockSize;
    std::vector<Range> empty;
    std::vector<Range> corrupt;
    std::optional<std::uint64_t> size;
    bool bigEndian = false;
};

Options parse(int argc, char **argv)
{
    Options o;
    std::optional<std::uint64_t> pages;
    std::string emptyText, corruptText;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) {
            if (!o.path.empty())
                throw UsageError("unexpected argument '" + arg + "'");
            o.path = arg;
            continue;
        }
        if (arg == "--big-endian") {
            o.bigEndian = true;
            continue;
        }
        if (i + 1 >= argc)
            throw UsageError("option " + arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--pages")
            pages = number(value, "--pages");
        else if (arg == "--blocksize")
            o.blockSize = number(value, "--blocksize");
        else if (arg == "--empty")
            emptyText = value;
        else if (arg == "--corrupt")
            corruptText = value;
        else if (arg == "--size")
            o.size = number(value, "--size");
        else
            throw UsageError("unknown option " + arg);
    }
    if (o.path.empty())
        throw UsageError("no output path given");
    if (!pages)
        throw UsageError("--pages is required");
    if (*pages > UINT32_MAX)
        throw UsageError("--pages must fit a 32-bit page number");
    if (o.blockSize < dbvsim::kHeaderBytes || o.blockSize > kMaxBlockSize)
        throw UsageError("--blocksize must be between " + std::to_string(dbvsim::kHeaderBytes) + " and "
                         + std::to_string(kMaxBlockSize));
    o.pages = *pages;
    if (!emptyText.empty())
        o.empty = pageList(emptyText, o.pages, "--empty");
    if (!corruptText.empty())
        o.corrupt = pageList(corruptText, o.pages, "--corrupt");
    for (const Range &e : o.empty)
        for (const Range &c : o.corrupt)
            if (e.lo <= c.hi && c.lo <= e.hi)
                throw UsageError("page " + std::to_string(std::max(e.lo, c.lo))
                                 + " is listed as both empty and corrupt");
    return o;
}

void fillGood(unsigned char *page, std::size_t size, std::uint32_t pageNo)
{
    dbvsim::writeLe32(page, pageNo);
    dbvsim::writeLe32(page + dbvsim::kScnOffset, 1000 + pageNo);
    // A per-page filler byte keeps pages distinguishable while staying memset-fast.
    std::memset(page + dbvsim::kMinGoodPageSize, static_cast<unsigned char>(0x5A ^ pageNo),
                size - dbvsim::kMinGoodPageSize);
}

// Deterministic garbage; the number field can never equal the page number.
void fillCorrupt(unsigned char *page, std::size_t size, std::uint32_t pageNo)
{
    std::uint32_t x = pageNo * 2654435761u | 1u;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        page[i] = static_cast<unsigned char>(x | 1u);
    }
    dbvsim::writeLe32(page, pageNo ^ 0xA5A5A5A5u);
}

void generate(const Options &o)
{
    std::ofstream out(fs::u8path(o.path), std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot create '" + o.path + "'");
    const std::size_t bs = static_cast<std::size_t>(o.blockSize);
    const std::uint64_t chunkPages = std::max<std::uint64_t>(1, kWriteChunk / bs);
    std::vector<unsigned char> buffer(static_cast<std::size_t>(chunkPages) * bs);
    std::uint64_t buffered = 0;
    const auto flush = [&] {
        out.write(reinterpret_cast<const char *>(buffer.data()), static_cast<std::streamsize>(buffered * bs));
        buffered = 0;
        if (!out)
            throw std::runtime_error("write to '" + o.path + "' failed");
    };
    // Block 0 counts the whole blocks after it in the file as it ends up.
    const std::uint64_t finalSize = o.size.value_or((o.pages + 1) * o.blockSize);
    const std::uint64_t blocks = finalSize / o.blockSize;
    dbvsim::FileHeader header;
    header.blockSize = static_cast<std::uint32_t>(o.blockSize);
    header.blockCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(blocks > 0 ? blocks - 1 : 0, UINT32_MAX));
    header.bigEndian = o.bigEndian;
    dbvsim::writeHeader(buffer.data(), header);
    buffered = 1;
    if (buffered == chunkPages)
        flush();
    for (std::uint64_t page = 1; page <= o.pages; ++page) {
        if (contains(o.empty, page)) {
            // Empty pages are skipped over, leaving holes: huge mostly-empty
            // files cost neither time nor disk space.
            flush();
            out.seekp(static_cast<std::streamoff>((page + 1) * bs));
            continue;
        }
        unsigned char *p = buffer.data() + buffered * bs;
        const auto pageNo = static_cast<std::uint32_t>(page);
        if (contains(o.corrupt, page))
            fillCorrupt(p, bs, pageNo);
        else
            fillGood(p, bs, pageNo);
        if (++buffered == chunkPages)
            flush();
    }
    flush();
    out.close();
    if (!out)
        throw std::runtime_error("write to '" + o.path + "' failed");
    // Trailing empty pages were only skipped; the size makes them real.
    fs::resize_file(fs::u8path(o.path), finalSize);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    try {
        generate(parse(argc, argv));
    } catch (const UsageError &e) {
        std::fprintf(stderr, "dbvsim-gen: %s\n%s", e.what(), kUsage);
        return kUsageError;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "dbvsim-gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
