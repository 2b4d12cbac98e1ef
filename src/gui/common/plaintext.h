#pragma once

#include <QString>

class QLabel;

// Names that come from outside (paths, tasklist names, dbv output) are shown
// as they are: Qt would take a text such as "<b>x</b>" for markup.
void setPlainLabel(QLabel *label, const QString &text);
// A tooltip that shows text literally.
QString plainToolTip(const QString &text);
