#pragma once

#include <QString>

#include <optional>

// Sizes as people write them: a whole number with an optional unit K, M, G or
// T (powers of 1024, an optional B after it, any letter case): "512M", "2G",
// "1536k". A number without a unit is bytes. Nothing else reads as a size.
std::optional<qint64> parseDataSize(const QString &text);

// Megabytes as the shortest such text: "2G", "1536M", "0".
QString megabytesText(int megabytes);

// A size for people to read, in powers of 1024: "512 bytes", "800.0 KB",
// "312.5 MB", "1.5 GB" (one decimal, in the locale's way).
QString readableSize(qint64 bytes);

// The smallest section size there is; 0 means none.
inline constexpr qint64 MinSectionBytes = qint64(1) << 20;

// A section size as typed, in megabytes (the nearest whole number): none when
// the text is not a size, or is smaller than 1 MB without being 0.
std::optional<int> sectionSizeMegabytes(const QString &text);
