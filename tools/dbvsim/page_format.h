// Layout of a synthetic datafile page, shared by the checker and the generator
// so that both always agree on what "good", "empty" and "corrupt" mean.
//
//   bytes 0..3  page number, little-endian (1-based)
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
