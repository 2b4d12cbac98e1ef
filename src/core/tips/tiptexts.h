#pragma once

#include <QString>

#include <array>

// The hints of the tips window, fixed when the program is built. The setting
// tipsnumber is an index into them.
inline constexpr int TipCount = 9;
extern const std::array<QString, TipCount> tiptexts;

// The index after tipsnumber, back to 0 after the last hint.
int nextTipNumber(int tipsnumber);
