#pragma once

class QDialog;
class QHBoxLayout;
class QPushButton;

// The OK (default) and Cancel buttons of a dialog, right-aligned in a row,
// named BtOk and BtCancel; OK accepts and Cancel rejects.
QHBoxLayout *okCancelRow(QDialog *dialog, QPushButton *&ok, QPushButton *&cancel);
