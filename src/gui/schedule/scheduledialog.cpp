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
#include <QPushButton>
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

    QHBoxLayout *buttons = okCancelRow(this, BtOk, BtCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LbTasklist);
    layout->addWidget(CbEnableSchedule);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(CbEnableSchedule, &QCheckBox::clicked, this, &TFrmSchedule::CbEnableScheduleClick);
    CbEnableScheduleClick();
}

void TFrmSchedule::fill(const QString &tasklistName, const QString &scheduletable)
{
    setPlainLabel(LbTasklist, tasklistName);
    const ScheduleForm form = scheduleForm(parseScheduleTable(scheduletable));
    CbEnableSchedule->setChecked(form.enabled);
    UdMinute->setPosition(form.minute);
    CmbHour->setCurrentIndex(form.hourIndex);
    m_schedule = Schedule();
    CbEnableScheduleClick();
}

void TFrmSchedule::CbEnableScheduleClick()
{
    const bool on = CbEnableSchedule->isChecked();
    EdMinute->setEnabled(on);
    CmbHour->setEnabled(on);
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
    m_schedule = *chosen;
    QDialog::accept();
}

void TFrmSchedule::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    CbEnableSchedule->setFocus();
}
