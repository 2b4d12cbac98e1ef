#include "gui/schedule/scheduledialog.h"

#include "gui/common/dialogbuttons.h"
#include "gui/common/plaintext.h"
#include "gui/common/prompt.h"
#include "gui/common/updown.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

TFrmSchedule::TFrmSchedule(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmSchedule"));
    setWindowTitle(QStringLiteral("Schedule"));

    LbTasklist = new QLabel(this);
    LbTasklist->setObjectName(QStringLiteral("LbTasklist"));
    QFont font(QStringLiteral("Times New Roman"));
    font.setPixelSize(13);
    LbTasklist->setFont(font);
    LbTasklist->setStyleSheet(QStringLiteral("color: purple;"));

    CbEnableSchedule = new QCheckBox(QStringLiteral("Automatically run tasklist"), this);
    CbEnableSchedule->setObjectName(QStringLiteral("CbEnableSchedule"));

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    EdMinute = new QLineEdit(QStringLiteral("0"), GroupBox1);
    EdMinute->setObjectName(QStringLiteral("EdMinute"));
    EdMinute->setMaximumWidth(60);
    UdMinute = new UpDown(EdMinute, 0, 59, GroupBox1);
    UdMinute->setObjectName(QStringLiteral("UdMinute"));
    CmbHour = new QComboBox(GroupBox1);
    CmbHour->setObjectName(QStringLiteral("CmbHour"));
    CmbHour->addItems(scheduleHourItems());
    auto *grid = new QGridLayout(GroupBox1);
    grid->addWidget(new QLabel(QStringLiteral("Minute"), GroupBox1), 0, 0);
    auto *minute = new QHBoxLayout;
    minute->setSpacing(0);
    minute->addWidget(EdMinute);
    minute->addWidget(UdMinute);
    minute->addStretch();
    grid->addLayout(minute, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Hour"), GroupBox1), 1, 0);
    grid->addWidget(CmbHour, 1, 1, Qt::AlignLeft);

    GbWindow = new QGroupBox(QStringLiteral("Days and window"), this);
    GbWindow->setObjectName(QStringLiteral("GbWindow"));
    auto *days = new QHBoxLayout;
    for (int day = 1; day <= 7; ++day) {
        auto *box = new QCheckBox(QLocale::c().dayName(day, QLocale::ShortFormat), GbWindow);
        box->setObjectName(QStringLiteral("CbDay%1").arg(day));
        CbDays[size_t(day - 1)] = box;
        days->addWidget(box);
    }
    days->addStretch();
    CbWindow = new QCheckBox(QStringLiteral("Run in a window of"), GbWindow);
    CbWindow->setObjectName(QStringLiteral("CbWindow"));
    CbWindow->setToolTip(QStringLiteral("Checks the datafiles (or sections) in order of need, those never checked and "
                                        "then those checked longest ago, and starts none after the window's end"));
    SeWindowHours = new QSpinBox(GbWindow);
    SeWindowHours->setObjectName(QStringLiteral("SeWindowHours"));
    SeWindowHours->setRange(0, ScheduleWindow::MaxMinutes / 60);
    SeWindowHours->setSuffix(QStringLiteral(" h"));
    SeWindowMinutes = new QSpinBox(GbWindow);
    SeWindowMinutes->setObjectName(QStringLiteral("SeWindowMinutes"));
    SeWindowMinutes->setRange(0, 59);
    SeWindowMinutes->setSingleStep(5);
    SeWindowMinutes->setSuffix(QStringLiteral(" min"));
    auto *length = new QHBoxLayout;
    length->addWidget(CbWindow);
    length->addWidget(SeWindowHours);
    length->addWidget(SeWindowMinutes);
    length->addStretch();
    RbLetFinish = new QRadioButton(QStringLiteral("Let checks still running at its end finish"), GbWindow);
    RbLetFinish->setObjectName(QStringLiteral("RbLetFinish"));
    RbStopAtEnd = new QRadioButton(QStringLiteral("Stop them at its end (stored as Incomplete, no alert)"), GbWindow);
    RbStopAtEnd->setObjectName(QStringLiteral("RbStopAtEnd"));
    SeCoverageDays = new QSpinBox(GbWindow);
    SeCoverageDays->setObjectName(QStringLiteral("SeCoverageDays"));
    SeCoverageDays->setRange(MinCoverageDays, MaxCoverageDays);
    SeCoverageDays->setSuffix(QStringLiteral(" days"));
    auto *coverage = new QHBoxLayout;
    coverage->addWidget(new QLabel(QStringLiteral("Every block checked within"), GbWindow));
    coverage->addWidget(SeCoverageDays);
    coverage->addStretch();
    auto *window = new QVBoxLayout(GbWindow);
    window->addLayout(days);
    window->addLayout(length);
    window->addWidget(RbLetFinish);
    window->addWidget(RbStopAtEnd);
    window->addLayout(coverage);

    LbRunsWhile = new QLabel(this);
    LbRunsWhile->setObjectName(QStringLiteral("LbRunsWhile"));
    LbRunsWhile->setTextFormat(Qt::PlainText);
    LbRunsWhile->setWordWrap(true);

    QHBoxLayout *buttons = okCancelRow(this, BtOk, BtCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LbTasklist);
    // No wider than its text: the wider dialog would take a click beside it for one on it.
    layout->addWidget(CbEnableSchedule, 0, Qt::AlignLeft);
    layout->addWidget(GroupBox1);
    layout->addWidget(GbWindow);
    layout->addWidget(LbRunsWhile);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(CbEnableSchedule, &QCheckBox::clicked, this, &TFrmSchedule::CbEnableScheduleClick);
    connect(CbWindow, &QCheckBox::clicked, this, &TFrmSchedule::CbEnableScheduleClick);
    CbEnableScheduleClick();
}

void TFrmSchedule::fill(const QString &tasklistName, const QString &scheduletable)
{
    fill(tasklistName, scheduletable, ScheduleWindow{}, DefaultCoverageDays, QString());
}

void TFrmSchedule::fill(const QString &tasklistName, const QString &scheduletable, const ScheduleWindow &window,
                        int coverageDays, const QString &host)
{
    setPlainLabel(LbTasklist, tasklistName);
    const ScheduleForm form = scheduleForm(parseScheduleTable(scheduletable));
    CbEnableSchedule->setChecked(form.enabled);
    UdMinute->setPosition(form.minute);
    CmbHour->setCurrentIndex(form.hourIndex);
    for (int day = 1; day <= 7; ++day)
        CbDays[size_t(day - 1)]->setChecked(window.days & dayBit(day));
    CbWindow->setChecked(window.hasWindow());
    SeWindowHours->setValue(window.hasWindow() ? window.minutes / 60 : 5);
    SeWindowMinutes->setValue(window.hasWindow() ? window.minutes % 60 : 0);
    (window.stopAtEnd ? RbStopAtEnd : RbLetFinish)->setChecked(true);
    SeCoverageDays->setValue(coverageDays);
    // The user's fear is a schedule set on a machine where nothing runs: this says where it must run.
    LbRunsWhile->setText(QStringLiteral("Runs while Kestrix or its service is running on %1.")
                             .arg(host.isEmpty() ? QStringLiteral("this computer") : host));
    m_schedule = Schedule();
    m_window = ScheduleWindow{};
    m_coverageDays = coverageDays;
    CbEnableScheduleClick();
}

void TFrmSchedule::CbEnableScheduleClick()
{
    const bool on = CbEnableSchedule->isChecked();
    EdMinute->setEnabled(on);
    CmbHour->setEnabled(on);
    for (QCheckBox *day : CbDays)
        day->setEnabled(on);
    CbWindow->setEnabled(on);
    const bool window = on && CbWindow->isChecked();
    SeWindowHours->setEnabled(window);
    SeWindowMinutes->setEnabled(window);
    RbLetFinish->setEnabled(window);
    RbStopAtEnd->setEnabled(window);
}

void TFrmSchedule::accept()
{
    const std::optional<Schedule> chosen =
        scheduleFromForm(CbEnableSchedule->isChecked(), EdMinute->text(), CmbHour->currentIndex());
    if (!chosen) {
        prompts::error(this, QStringLiteral("The minute must be a whole number from 0 to 59."));
        EdMinute->setFocus();
        EdMinute->selectAll();
        return;
    }
    ScheduleWindow window;
    window.days = 0;
    for (int day = 1; day <= 7; ++day) {
        if (CbDays[size_t(day - 1)]->isChecked())
            window.days |= dayBit(day);
    }
    if (chosen->kind() != Schedule::Kind::None) {
        if (window.days == 0) {
            prompts::error(this, QStringLiteral("Choose at least one day for the tasklist to run on."));
            CbDays[0]->setFocus();
            return;
        }
        if (CbWindow->isChecked()) {
            window.minutes = SeWindowHours->value() * 60 + SeWindowMinutes->value();
            window.stopAtEnd = RbStopAtEnd->isChecked();
            const int most = maxWindowMinutes(*chosen);
            if (window.minutes <= 0 || window.minutes > most) {
                prompts::error(this, QStringLiteral("The window must be longer than 0 and at most %1: the next run "
                                                    "would start inside it.")
                                         .arg(windowLengthText(most)));
                SeWindowHours->setFocus();
                return;
            }
        }
    } else {
        // No schedule: nothing of the window is kept.
        window = ScheduleWindow{};
    }
    m_schedule = *chosen;
    m_window = window;
    m_coverageDays = SeCoverageDays->value();
    QDialog::accept();
}

void TFrmSchedule::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    CbEnableSchedule->setFocus();
}
