#pragma once

#include <QWidget>

// The embossed product name of the splash and the about box: white, grey and
// navy layers one pixel apart.
class ProductTitle : public QWidget {
public:
    explicit ProductTitle(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The icon and the title side by side, as both windows show them.
QWidget *makeProductHeader(QWidget *parent);
