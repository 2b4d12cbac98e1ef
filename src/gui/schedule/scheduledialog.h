#pragma once

#include "core/schedule/schedulecode.h"
#include "core/schedule/schedulewindow.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class UpDown;

// The "Schedule" dialog: whether a tasklist runs by itself, every hour at a
// minute or every day at an hour and minute; below, the days it runs on, the
// window its runs keep to and the days within which every block is checked.
// Made once and filled anew for each use.
class TFrmSchedule : public QDialog {
public:
    explicit TFrmSchedule(QWidget *parent = nullptr);

    // Shows the tasklist's name and its stored schedule; a text that is no
    // usable schedule shows as none.
    void fill(const QString &tasklistName, const QString &scheduletable);
    // The same with its days, window and coverage days, and the host whose
    // program or service keeps the schedule.
    void fill(const QString &tasklistName, const QString &scheduletable, const ScheduleWindow &window, int coverageDays,
              const QString &host);
    // What was confirmed with OK.
    Schedule schedule() const { return m_schedule; }
    ScheduleWindow window() const { return m_window; }
    int coverageDays() const { return m_coverageDays; }

    void CbEnableScheduleClick();

    // Refuses a minute that is not a number from 0 to 59, a window without a
    // day or longer than its schedule allows, and stays open: it would be
    // stored as a schedule that never runs, or whose windows overlap.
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
    QGroupBox *GbWindow = nullptr;
    std::array<QCheckBox *, 7> CbDays{};
    QCheckBox *CbWindow = nullptr;
    QSpinBox *SeWindowHours = nullptr;
    QSpinBox *SeWindowMinutes = nullptr;
    QRadioButton *RbLetFinish = nullptr;
    QRadioButton *RbStopAtEnd = nullptr;
    QSpinBox *SeCoverageDays = nullptr;
    QLabel *LbRunsWhile = nullptr;
    QPushButton *BtOk = nullptr;
    QPushButton *BtCancel = nullptr;
    Schedule m_schedule;
    ScheduleWindow m_window;
    int m_coverageDays = DefaultCoverageDays;
};
