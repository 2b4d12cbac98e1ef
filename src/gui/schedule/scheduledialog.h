#pragma once

#include "core/schedule/schedulecode.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class UpDown;

// The "Schedule" dialog: whether a tasklist runs by itself, every hour at a
// minute or every day at an hour and minute. Made once and filled anew for
// each use.
class TFrmSchedule : public QDialog {
public:
    explicit TFrmSchedule(QWidget *parent = nullptr);

    // Shows the tasklist's name and its stored schedule; a text that is no
    // usable schedule shows as none.
    void fill(const QString &tasklistName, const QString &scheduletable);
    // The schedule confirmed with OK.
    Schedule schedule() const { return m_schedule; }

    void CbEnableScheduleClick();

    // Refuses a minute that is not a number from 0 to 59 and stays open: it
    // would be stored as a schedule that never runs.
    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *LbTasklist = nullptr;
    QCheckBox *CbEnableSchedule = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QLineEdit *EdMinute = nullptr;
    UpDown *UdMinute = nullptr;
    QComboBox *CmbHour = nullptr;
    QPushButton *BtOk = nullptr;
    QPushButton *BtCancel = nullptr;
    Schedule m_schedule;
};
