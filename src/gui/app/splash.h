#pragma once

#include <QFrame>

// Shown while the program starts.
class TFrmSplash : public QFrame {
public:
    explicit TFrmSplash(QWidget *parent = nullptr);
};
