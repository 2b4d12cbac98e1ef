#pragma once

#include "core/settings/optionsapply.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class Settings;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

// The Options dialog: made for each use, filled from the settings, and read
// by its caller once confirmed. It changes no setting itself.
class TFrmOptions : public QDialog {
    Q_OBJECT

public:
    explicit TFrmOptions(const Settings &settings, QWidget *parent = nullptr);

    // The program path as typed, trimmed.
    QString programPath() const;
    // Everything else the dialog edits.
    OptionsInput input() const;

    // Refuses a block size that no datafile can have, a section size that is
    // none, and an alert program that cannot run; then stays open.
    void accept() override;

    void CbEnablelogClick();
    void SbChangeClick();
    void SpeedButton1Click();
    void chooseAlertProgram();
    // Connects to the typed store and tells what is there.
    void testStore();
    // Opens on the page of the dbverify program, its field ready for typing.
    void showDbvProgram();

private:
    void buildSystemPage();
    QGroupBox *buildChecksGroup();
    void buildLogPage();
    void buildResultsPage();
    void FormCreate();

    QTabWidget *PgeOptions = nullptr;
    QWidget *TabSystem = nullptr;
    QWidget *TabLog = nullptr;
    QWidget *m_resultsPage = nullptr;

    QGroupBox *GroupBox1 = nullptr;
    QLineEdit *EdDbvfilename = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QLineEdit *EdStartblock = nullptr;
    QLineEdit *EdEndblock = nullptr;
    QLineEdit *EdBlocksize = nullptr;
    QGroupBox *m_checksGroup = nullptr;
    QSpinBox *m_parallelChecks = nullptr;
    QLineEdit *m_sectionSize = nullptr;
    QCheckBox *m_lowPriority = nullptr;
    QSpinBox *m_checkLimit = nullptr;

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

    QGroupBox *m_alertGroup = nullptr;
    QLineEdit *m_alertProgram = nullptr;
    QToolButton *m_alertProgramBrowse = nullptr;
    QGroupBox *m_logsGroup = nullptr;
    QSpinBox *m_keepLogDays = nullptr;
    QCheckBox *m_keepCorruptLogs = nullptr;
    QGroupBox *m_overviewGroup = nullptr;
    QSpinBox *m_overdueDays = nullptr;
    QGroupBox *m_blocksGroup = nullptr;
    QSpinBox *m_blockLookupMinutes = nullptr;

    QGroupBox *m_storeGroup = nullptr;
    QLineEdit *m_store = nullptr;
    QPushButton *m_testStore = nullptr;

    QPushButton *BtOk = nullptr;
    QPushButton *BtCancel = nullptr;

    const Settings &m_settings;
};
