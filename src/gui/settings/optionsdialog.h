#pragma once

#include "core/settings/optionsapply.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

// The Options dialog: made for each use, filled from the settings, and read
// by its caller once confirmed. It changes no setting itself.
class TFrmOptions : public QDialog {
    Q_OBJECT

public:
    explicit TFrmOptions(QWidget *parent = nullptr);

    // The program path as typed, trimmed.
    QString programPath() const;
    // Everything else the dialog edits.
    OptionsInput input() const;

    // Refuses a block size that no datafile can have and stays open.
    void accept() override;

    void CbEnablelogClick();
    void SbChangeClick();
    void SpeedButton1Click();
    void SbAlertprogramClick();

private:
    void buildSystemPage();
    void buildLogPage();
    void buildResultsPage();
    void FormCreate();

    QTabWidget *PgeOptions = nullptr;
    QWidget *TabSystem = nullptr;
    QWidget *TabLog = nullptr;
    QWidget *TabResults = nullptr;

    QGroupBox *GroupBox1 = nullptr;
    QLineEdit *EdDbvfilename = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QLineEdit *EdStartblock = nullptr;
    QLineEdit *EdEndblock = nullptr;
    QLineEdit *EdBlocksize = nullptr;

    QCheckBox *CbEnablelog = nullptr;
    QGroupBox *GroupBox3 = nullptr;
    QLineEdit *Edlogdir = nullptr;
    QToolButton *SbChange = nullptr;
    QGroupBox *RadioGroup1 = nullptr;
    QRadioButton *RbGenerateEveryhour = nullptr;
    QSpinBox *UdMinute = nullptr;
    QRadioButton *RbGenerateeveryday = nullptr;
    QSpinBox *UdHour = nullptr;
    QComboBox *Cmblogfiletype = nullptr;

    QGroupBox *GroupBox4 = nullptr;
    QLineEdit *EdAlertprogram = nullptr;
    QToolButton *SbAlertprogram = nullptr;
    QGroupBox *GroupBox5 = nullptr;
    QSpinBox *UdKeeplogdays = nullptr;
    QCheckBox *CbKeepcorruptlogs = nullptr;
    QGroupBox *GroupBox6 = nullptr;
    QSpinBox *UdCheckoverduedays = nullptr;

    QPushButton *BtOk = nullptr;
    QPushButton *BtCancel = nullptr;
};
