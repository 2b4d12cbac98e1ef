#pragma once

#include <QByteArray>

class QSettings;

// Where the window was and how its panes were divided, kept between runs.
struct WindowState {
    QByteArray geometry;
    int treeWidth = 0; // 0: not kept
    QByteArray tasksSplit;
    QByteArray logsSplit;
    QByteArray historySplit;
};

// Values that are missing or do not read stay empty: the window then opens
// at its defaults. They never fail start-up.
WindowState loadWindowState(const QSettings &store);
void saveWindowState(QSettings &store, const WindowState &state);
