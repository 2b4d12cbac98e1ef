#pragma once

#include <QString>

class QLabel;
class QPlainTextEdit;

// Names that come from outside (paths, tasklist names, dbv output) are shown
// as they are: Qt would take a text such as "<b>x</b>" for markup.
void setPlainLabel(QLabel *label, const QString &text);
// A tooltip that shows text literally.
QString plainToolTip(const QString &text);
// A pane that shows a log as dbverify wrote it: in the system's fixed-width
// font so that its summary lines up, lines unbroken so that paths stay whole,
// and with a keyboard cursor so that Ctrl+Home and Ctrl+End reach its ends.
void setLogView(QPlainTextEdit *view);
