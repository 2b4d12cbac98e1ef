#pragma once

#include <QDialog>

#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Settings;

// The "Parameters" dialog: a task's block values; the file name is shown only.
// Reused for every change, filled anew each time.
class TFrmTask : public QDialog {
public:
    explicit TFrmTask(const Settings &settings, QWidget *parent = nullptr);

    void fill(const QString &filename, int startblock, int endblock, int blocksize);
    // The values as typed: a text that is no number takes the default of the
    // settings; an end block short of the start block becomes the start block.
    int startblock() const;
    int endblock() const;
    int blocksize() const;

    void FormActivate();

    // Refuses a block size that no datafile can have and stays open.
    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Warns while the block size typed is not the one the file has.
    void updateBlocksizeWarning();

    QLabel *LbFilename = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QLineEdit *Edstartblock = nullptr;
    QLineEdit *EdEndblock = nullptr;
    QLineEdit *Edblocksize = nullptr;
    QLabel *LbBlocksizeWarning = nullptr;
    QPushButton *BtOk = nullptr;
    QPushButton *BtCancel = nullptr;
    const Settings &m_settings;
    std::optional<int> m_fileBlockSize; // as block 0 of the file names it
};
