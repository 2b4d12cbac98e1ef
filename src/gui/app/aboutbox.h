#pragma once

#include <QDialog>

class QLabel;

class TFrmAboutBox : public QDialog {
public:
    explicit TFrmAboutBox(QWidget *parent = nullptr);

    // Names the store the window opened, so that it is plain which one is in
    // use where a machine has several.
    void showStore(const QString &path);

private:
    QLabel *m_store = nullptr;
};
