/*
 * Maps a verdict kind to one of two fixed colours, the second darker for use as text.
 */
#include "gui/common/resultcolors.h"

QColor resultColor(Verdict::Kind kind)
{
    switch (kind) {
    case Verdict::Kind::Corrupt: return QColor(0xd5, 0x5e, 0x00); // vermillion
    case Verdict::Kind::Error: return QColor(0x00, 0x72, 0xb2);   // blue
    case Verdict::Kind::Influx: return QColor(0xe6, 0x9f, 0x00);  // orange
    case Verdict::Kind::Clean: return QColor(0x00, 0x9e, 0x73);   // bluish green
    // Incomplete leaves the switch for the grey below, as would a value outside the enum. Without
    // a default label the compiler can warn about a kind that has no case.
    case Verdict::Kind::Incomplete: break;
    }
    return QColor(0x5f, 0x64, 0x6b);
}

QColor resultTextColor(Verdict::Kind kind)
{
    // Darkened to a contrast of 4.5:1 or more on white, hue kept.
    switch (kind) {
    case Verdict::Kind::Corrupt: return QColor(0xa8, 0x45, 0x00);
    case Verdict::Kind::Error: return QColor(0x00, 0x65, 0x9e);
    case Verdict::Kind::Influx: return QColor(0x8a, 0x5a, 0x00);
    case Verdict::Kind::Clean: return QColor(0x00, 0x75, 0x55);
    case Verdict::Kind::Incomplete: break;
    }
    return QColor(0x5f, 0x64, 0x6b);
}
