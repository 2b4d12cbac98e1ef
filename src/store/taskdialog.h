#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The "Parameters" dialog: a task's block values; the file name is shown only.
// Reused for every change, filled anew each time.
class TFrmTask : public QDialog {
public:
    explicit TFrmTask(QWidget *parent = nullptr);

    void fill(const QString &filename, int startblock, int endblock, int blocksize);
    QString startblockText() const;
    QString endblockText() const;
    QString blocksizeText() const;

    void FormActivate();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *LbFilename = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QLineEdit *Edstartblock = nullptr;
    QLineEdit *EdEndblock = nullptr;
    QLineEdit *Edblocksize = nullptr;
    QPushButton *BtOk = nullptr;
    QPushButton *BtCancel = nullptr;
};
