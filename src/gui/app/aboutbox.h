#pragma once

#include <QDialog>

class TFrmAboutBox : public QDialog {
public:
    explicit TFrmAboutBox(QWidget *parent = nullptr);
};
