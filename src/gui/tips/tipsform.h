#pragma once

#include <QDialog>
#include <QSize>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QTextEdit;
class Settings;

// The tip-of-the-day window (FrmTips): one hint, "Next", the start-up choice
// and OK. It shows and changes the settings tipsnumber and tipsatstartup;
// OK and the close box only hide it.
class TFrmTips : public QDialog {
    Q_OBJECT

public:
    explicit TFrmTips(Settings &settings, QWidget *parent = nullptr);

    static constexpr QSize ClientSize{414, 215};

    void FormShow();
    void BitBtn2Click();
    void CheckBox1Click();
    void BitBtn1Click();

signals:
    // OK was pressed: the hints have been seen for this run.
    void acknowledged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *Image1 = nullptr;
    QLabel *Label1 = nullptr;
    QFrame *Panel1 = nullptr;
    QTextEdit *RichEdit1 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QPushButton *BitBtn2 = nullptr;
    QPushButton *BitBtn1 = nullptr;
    Settings &m_settings;
};
