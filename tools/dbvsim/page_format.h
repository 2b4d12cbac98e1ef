// Layout of a synthetic datafile, shared by the checker and the generator so
// that both always agree on what "good", "empty" and "corrupt" mean.
//
// Block 0 is the file's header block, as Oracle writes it:
//   byte 1        0xA2
//   bytes 20..23  the block size
//   bytes 24..27  the number of blocks after block 0
//   bytes 28..31  0x7A7B7C7D
// each 32-bit value in the file's byte order, which the last one tells
// (little-endian from x86, big-endian from SPARC or AIX).
//
// Page p (1-based) is block p, at offset p * block size:
//   bytes 0..3  page number, little-endian
//   bytes 4..7  block SCN, little-endian (only meaningful on good pages)
//   rest        filler
//
// A page whose number field matches its position is good, an all-zero page is
// empty, anything else is corrupt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dbvsim {

constexpr std::uint64_t kDefaultBlockSize = 8192;
constexpr std::size_t kScnOffset = 4;
constexpr std::size_t kMinGoodPageSize = 8;  // number + SCN

enum class PageKind { Good, Empty, Corrupt };

inline std::uint32_t readLe32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
        | std::uint32_t(p[3]) << 24;
}

inline void writeLe32(unsigned char *p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

inline std::uint32_t readBe32(const unsigned char *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

inline void writeBe32(unsigned char *p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// --- Block 0 ---------------------------------------------------------------

constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kHeaderTypeOffset = 1;
constexpr std::size_t kHeaderBlockSizeOffset = 20;
constexpr std::size_t kHeaderBlockCountOffset = 24;
constexpr std::size_t kHeaderMagicOffset = 28;
constexpr unsigned char kHeaderType = 0xA2;
constexpr std::uint32_t kHeaderMagic = 0x7A7B7C7D;

struct FileHeader {
    std::uint32_t blockSize = 0;
    std::uint32_t blockCount = 0;
    bool bigEndian = false;
};

// Fills the start of block 0 (the rest of it is left as it is).
inline void writeHeader(unsigned char *block, const FileHeader &h)
{
    const auto put = h.bigEndian ? writeBe32 : writeLe32;
    block[kHeaderTypeOffset] = kHeaderType;
    put(block + kHeaderBlockSizeOffset, h.blockSize);
    put(block + kHeaderBlockCountOffset, h.blockCount);
    put(block + kHeaderMagicOffset, kHeaderMagic);
}

// False when the bytes are not a datafile's block 0.
inline bool readHeader(const unsigned char *block, std::size_t size, FileHeader &h)
{
    if (size < kHeaderBytes || block[kHeaderTypeOffset] != kHeaderType)
        return false;
    if (readLe32(block + kHeaderMagicOffset) == kHeaderMagic)
        h.bigEndian = false;
    else if (readBe32(block + kHeaderMagicOffset) == kHeaderMagic)
        h.bigEndian = true;
    else
        return false;
    const auto get = h.bigEndian ? readBe32 : readLe32;
    h.blockSize = get(block + kHeaderBlockSizeOffset);
    h.blockCount = get(block + kHeaderBlockCountOffset);
    return h.blockSize > 0;
}

// --- Pages -----------------------------------------------------------------

inline PageKind classifyPage(const unsigned char *page, std::size_t size, std::uint64_t pageNo)
{
    if (size >= kMinGoodPageSize && readLe32(page) == pageNo)
        return PageKind::Good;
    // Comparing the page with itself shifted by one byte is an all-zero test
    // that runs at memcmp speed; sparse files are mostly empty pages.
    if (size == 0 || (page[0] == 0 && std::memcmp(page, page + 1, size - 1) == 0))
        return PageKind::Empty;
    return PageKind::Corrupt;
}

inline std::uint32_t pageScn(const unsigned char *page)
{
    return readLe32(page + kScnOffset);
}

} // namespace dbvsim
