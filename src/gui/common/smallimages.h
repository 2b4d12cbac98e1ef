#pragma once

#include "core/common/verdict.h"

#include <QIcon>

// The six small images of the lists and the tree, by index.
enum SmallImage {
    ImgRoot = 0,
    ImgTasklist = 1,
    ImgTasklistSelected = 2,
    ImgTask = 3,
    ImgTasklog = 4,
    ImgRunning = 5,
};

QIcon smallImage(SmallImage image);
// The tasklist node's image, with its own picture while selected.
QIcon tasklistNodeIcon();
QIcon programIcon();
// Each verdict's picture: its own shape as well as its own colour.
QIcon verdictIcon(Verdict::Kind kind);
