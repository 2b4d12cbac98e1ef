#pragma once

#include "core/common/verdict.h"

#include <QColor>

// The colour of each result, the same on tiles, in the tree, the lists and
// the chart. They come from the Okabe-Ito palette, whose colours stay apart
// for readers with any common colour blindness; each result keeps an icon
// of its own shape as well.
QColor resultColor(Verdict::Kind kind);
// The same, dark enough to read as text on a light background.
QColor resultTextColor(Verdict::Kind kind);
