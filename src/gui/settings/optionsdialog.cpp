#include "gui/settings/optionsdialog.h"

#include "core/common/paths.h"
#include "core/exec/alertprogram.h"
#include "core/settings/blocksize.h"
#include "gui/common/prompt.h"
#include "core/common/texttrim.h"
#include "gui/settings/checkdbvprogram.h"
#include "core/settings/settingsvalues.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

template <typename T, typename... Args> T *named(const char *name, Args &&...args)
{
    T *widget = new T(std::forward<Args>(args)...);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// An edit with up and down arrows; its edit part carries its own name so that
// both halves can be found like the separate controls they stand for.
QSpinBox *upDown(const char *name, const char *editName, int maximum)
{
    auto *box = named<QSpinBox>(name);
    box->setRange(0, maximum);
    box->setWrapping(false);
    if (auto *edit = box->findChild<QLineEdit *>())
        edit->setObjectName(QLatin1String(editName));
    return box;
}

QString programFilter()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Executable file(*.exe) (*.exe);;All files(*.*) (*)");
#else
    return QStringLiteral("Dbverify program (dbv dbverf80 dbverf73);;All files (*)");
#endif
}

} // namespace

TFrmOptions::TFrmOptions(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmOptions"));
    setWindowTitle(QStringLiteral("Options"));

    PgeOptions = named<QTabWidget>("PgeOptions", this);
    PgeOptions->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 75px; }"));
    buildSystemPage();
    buildLogPage();
    buildResultsPage();

    BtOk = named<QPushButton>("BtOk", QStringLiteral("OK"), this);
    BtOk->setDefault(true);
    BtCancel = named<QPushButton>("BtCancel", QStringLiteral("Cancel"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtOk);
    buttons->addWidget(BtCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PgeOptions);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(BtOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(SpeedButton1, &QToolButton::clicked, this, &TFrmOptions::SpeedButton1Click);
    connect(SbChange, &QToolButton::clicked, this, &TFrmOptions::SbChangeClick);
    connect(SbAlertprogram, &QToolButton::clicked, this, &TFrmOptions::SbAlertprogramClick);
    connect(UdKeeplogdays, &QSpinBox::valueChanged, this,
            [this](int days) { CbKeepcorruptlogs->setEnabled(days > 0); });

    FormCreate();
    // Connected after filling, so the handler runs on the person's clicks.
    connect(CbEnablelog, &QCheckBox::toggled, this, &TFrmOptions::CbEnablelogClick);
}

void TFrmOptions::buildSystemPage()
{
    TabSystem = named<QWidget>("TabSystem");

    GroupBox1 = named<QGroupBox>("GroupBox1", QStringLiteral("Dbverify Program"), TabSystem);
    EdDbvfilename = named<QLineEdit>("EdDbvfilename", GroupBox1);
    EdDbvfilename->setMinimumWidth(280);
    SpeedButton1 = named<QToolButton>("SpeedButton1", GroupBox1);
    SpeedButton1->setText(QStringLiteral("Open"));
    auto *program = new QHBoxLayout(GroupBox1);
    program->addWidget(EdDbvfilename);
    program->addWidget(SpeedButton1);

    GroupBox2 = named<QGroupBox>("GroupBox2", QStringLiteral("Dbverify Parameters"), TabSystem);
    EdStartblock = named<QLineEdit>("EdStartblock", GroupBox2);
    EdEndblock = named<QLineEdit>("EdEndblock", GroupBox2);
    EdBlocksize = named<QLineEdit>("EdBlocksize", GroupBox2);
    auto *parameters = new QFormLayout(GroupBox2);
    parameters->addRow(QStringLiteral("Start block"), EdStartblock);
    parameters->addRow(QStringLiteral("End block"), EdEndblock);
    parameters->addRow(QStringLiteral("Blocksize"), EdBlocksize);

    auto *page = new QVBoxLayout(TabSystem);
    page->addWidget(GroupBox1);
    page->addWidget(GroupBox2);
    page->addStretch();
    PgeOptions->addTab(TabSystem, QStringLiteral("System"));
}

void TFrmOptions::buildLogPage()
{
    TabLog = named<QWidget>("TabLog");

    CbEnablelog = named<QCheckBox>("CbEnablelog", QStringLiteral("Generate logfile"), TabLog);

    GroupBox3 = named<QGroupBox>("GroupBox3", QStringLiteral("Logfile Directory"), TabLog);
    Edlogdir = named<QLineEdit>("Edlogdir", GroupBox3);
    SbChange = named<QToolButton>("SbChange", GroupBox3);
    SbChange->setText(QStringLiteral("Change"));
    auto *directory = new QHBoxLayout(GroupBox3);
    directory->addWidget(Edlogdir);
    directory->addWidget(SbChange);

    // The two radio buttons share this frame as parent and exclude each other.
    RadioGroup1 = named<QGroupBox>("RadioGroup1", QStringLiteral("Generate logfile"), TabLog);
    RbGenerateEveryhour = named<QRadioButton>("RbGenerateEveryhour", QStringLiteral("Every hour      minute"), RadioGroup1);
    UdMinute = upDown("UdMinute", "EdMinute", 59);
    RbGenerateeveryday = named<QRadioButton>("RbGenerateeveryday", QStringLiteral("Every day        hour"), RadioGroup1);
    UdHour = upDown("UdHour", "EdHour", 23);
    auto *period = new QGridLayout(RadioGroup1);
    period->addWidget(RbGenerateEveryhour, 0, 0);
    period->addWidget(UdMinute, 0, 1);
    period->addWidget(RbGenerateeveryday, 1, 0);
    period->addWidget(UdHour, 1, 1);
    period->setColumnStretch(2, 1);

    Cmblogfiletype = named<QComboBox>("Cmblogfiletype", TabLog);
    Cmblogfiletype->addItems({QStringLiteral("Text"), QStringLiteral("Html")});
    auto *type = new QHBoxLayout;
    type->addWidget(new QLabel(QStringLiteral("Log file type:"), TabLog));
    type->addWidget(Cmblogfiletype);
    type->addStretch();

    auto *page = new QVBoxLayout(TabLog);
    page->addWidget(CbEnablelog);
    page->addWidget(GroupBox3);
    page->addWidget(RadioGroup1);
    page->addLayout(type);
    page->addStretch();
    PgeOptions->addTab(TabLog, QStringLiteral("Log"));
}

void TFrmOptions::buildResultsPage()
{
    TabResults = named<QWidget>("TabResults");

    GroupBox4 = named<QGroupBox>("GroupBox4", QStringLiteral("On corruption, run"), TabResults);
    EdAlertprogram = named<QLineEdit>("EdAlertprogram", GroupBox4);
    EdAlertprogram->setPlaceholderText(QStringLiteral("No program"));
    SbAlertprogram = named<QToolButton>("SbAlertprogram", GroupBox4);
    SbAlertprogram->setText(QStringLiteral("Open"));
    auto *note = new QLabel(QStringLiteral("Started when a check finds corrupt pages or stops with an error, with the "
                                           "datafile and the result as its arguments and KESTRIX_FILE, "
                                           "KESTRIX_VERDICT and KESTRIX_LOG in its environment."),
                            GroupBox4);
    note->setWordWrap(true);
    auto *program = new QGridLayout(GroupBox4);
    program->addWidget(EdAlertprogram, 0, 0);
    program->addWidget(SbAlertprogram, 0, 1);
    program->addWidget(note, 1, 0, 1, 2);

    GroupBox5 = named<QGroupBox>("GroupBox5", QStringLiteral("Task logs"), TabResults);
    UdKeeplogdays = upDown("UdKeeplogdays", "EdKeeplogdays", 36500);
    UdKeeplogdays->setSpecialValueText(QStringLiteral("0 (keep all)"));
    CbKeepcorruptlogs =
        named<QCheckBox>("CbKeepcorruptlogs", QStringLiteral("but keep logs that found corruption"), GroupBox5);
    auto *days = new QHBoxLayout;
    days->addWidget(new QLabel(QStringLiteral("Keep task logs for"), GroupBox5));
    days->addWidget(UdKeeplogdays);
    days->addWidget(new QLabel(QStringLiteral("days"), GroupBox5));
    days->addStretch();
    auto *logs = new QVBoxLayout(GroupBox5);
    logs->addLayout(days);
    logs->addWidget(CbKeepcorruptlogs);

    GroupBox6 = named<QGroupBox>("GroupBox6", QStringLiteral("Overview"), TabResults);
    UdCheckoverduedays = upDown("UdCheckoverduedays", "EdCheckoverduedays", MaxOverdueDays);
    UdCheckoverduedays->setMinimum(MinOverdueDays);
    auto *overdue = new QHBoxLayout(GroupBox6);
    overdue->addWidget(new QLabel(QStringLiteral("A check is overdue after"), GroupBox6));
    overdue->addWidget(UdCheckoverduedays);
    overdue->addWidget(new QLabel(QStringLiteral("days"), GroupBox6));
    overdue->addStretch();

    auto *page = new QVBoxLayout(TabResults);
    page->addWidget(GroupBox4);
    page->addWidget(GroupBox5);
    page->addWidget(GroupBox6);
    page->addStretch();
    PgeOptions->addTab(TabResults, QStringLiteral("Results"));
}

void TFrmOptions::FormCreate()
{
    const SettingsValues &s = appSettings;
    PgeOptions->setCurrentWidget(TabSystem);
    Cmblogfiletype->setCurrentIndex(0);

    EdDbvfilename->setText(s.dbvfilename);
    EdStartblock->setText(QString::number(s.startblock));
    EdEndblock->setText(QString::number(s.endblock));
    EdBlocksize->setText(QString::number(s.blocksize));
    // The arrows keep the value within their range; the edit shows the result.
    UdMinute->setValue(s.logfileminute);
    UdHour->setValue(s.logfilehour);

    // A stored type the list does not offer selects nothing.
    const int typeIndex = s.logfiletype - 1;
    Cmblogfiletype->setCurrentIndex(typeIndex >= 0 && typeIndex < Cmblogfiletype->count() ? typeIndex : -1);

    CbEnablelog->setChecked(s.enablelog);
    Edlogdir->setText(s.logdir);
    CbEnablelogClick();

    EdAlertprogram->setText(s.alertprogram);
    UdKeeplogdays->setValue(s.keeplogdays);
    CbKeepcorruptlogs->setChecked(s.keepcorruptlogs);
    CbKeepcorruptlogs->setEnabled(UdKeeplogdays->value() > 0);
    UdCheckoverduedays->setValue(s.checkoverduedays);
}

void TFrmOptions::CbEnablelogClick()
{
    const bool on = CbEnablelog->isChecked();
    const QList<QWidget *> controls{SbChange, Edlogdir, RbGenerateEveryhour, RbGenerateeveryday,
                                    UdHour, UdMinute, Cmblogfiletype};
    for (QWidget *control : controls)
        control->setEnabled(on);

    // Back to the stored period at every click; "every day" unless the stored
    // period is hourly.
    if (appSettings.logeveryhour)
        RbGenerateEveryhour->setChecked(true);
    else
        RbGenerateeveryday->setChecked(true);
}

void TFrmOptions::SbChangeClick()
{
    const QString chosen = Prompt::instance().existingDirectory(this, QStringLiteral("Select Directory"),
                                                                QDir::toNativeSeparators(Paths::defaultLogDir()));
    if (!chosen.isEmpty())
        Edlogdir->setText(QDir::toNativeSeparators(chosen));
}

void TFrmOptions::SpeedButton1Click()
{
    const QFileInfo current(programPath());
    const QString startDir =
        !current.filePath().isEmpty() && current.absoluteDir().exists() ? current.absolutePath() : QString();
    const QString chosen = Prompt::instance().openFileName(this, QStringLiteral("Open"), startDir, programFilter());
    if (chosen.isEmpty())
        return;
    const QString path = QDir::toNativeSeparators(chosen);
    if (CheckDbvProgram(this, path) == 0)
        EdDbvfilename->setText(path);
}

void TFrmOptions::accept()
{
    SettingsValues typed = appSettings;
    applyOptions(input(), typed);
    if (!isValidBlockSize(typed.blocksize)) {
        prompts::error(this, blockSizeRule());
        PgeOptions->setCurrentWidget(TabSystem);
        EdBlocksize->setFocus();
        EdBlocksize->selectAll();
        return;
    }
    // Found out now, not on the night the program is needed.
    if (!typed.alertprogram.isEmpty() && resolveAlertProgram(typed.alertprogram).isEmpty()) {
        prompts::error(this, QStringLiteral("The program %1 does not exist or cannot be run.")
                                 .arg(QDir::toNativeSeparators(typed.alertprogram)));
        PgeOptions->setCurrentWidget(TabResults);
        EdAlertprogram->setFocus();
        EdAlertprogram->selectAll();
        return;
    }
    QDialog::accept();
}

void TFrmOptions::SbAlertprogramClick()
{
    const QFileInfo current(EdAlertprogram->text().trimmed());
    const QString startDir =
        !current.filePath().isEmpty() && current.absoluteDir().exists() ? current.absolutePath() : QString();
    const QString chosen = Prompt::instance().openFileName(this, QStringLiteral("Open"), startDir, QString());
    if (!chosen.isEmpty())
        EdAlertprogram->setText(QDir::toNativeSeparators(chosen));
}

QString TFrmOptions::programPath() const
{
    return trimTyped(EdDbvfilename->text());
}

OptionsInput TFrmOptions::input() const
{
    OptionsInput in;
    in.logdir = Edlogdir->text();
    in.startblock = EdStartblock->text();
    in.endblock = EdEndblock->text();
    in.blocksize = EdBlocksize->text();
    in.enablelog = CbEnablelog->isChecked();
    in.everyHour = RbGenerateEveryhour->isChecked();
    in.everyDay = RbGenerateeveryday->isChecked();
    in.logfiletypeIndex = Cmblogfiletype->currentIndex();
    in.logfileminute = UdMinute->value();
    in.logfilehour = UdHour->value();
    in.alertprogram = EdAlertprogram->text();
    in.keeplogdays = UdKeeplogdays->value();
    in.keepcorruptlogs = CbKeepcorruptlogs->isChecked();
    in.checkoverduedays = UdCheckoverduedays->value();
    return in;
}
