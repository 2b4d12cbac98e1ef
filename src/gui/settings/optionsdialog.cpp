#include "gui/settings/optionsdialog.h"

#include "core/common/errors.h"
#include "core/common/paths.h"
#include "core/common/texttrim.h"
#include "core/exec/alertprogram.h"
#include "core/settings/blocksize.h"
#include "core/settings/datasize.h"
#include "core/settings/settings.h"
#include "core/store/store.h"
#include "core/store/storeaddress.h"
#include "gui/common/prompt.h"
#include "gui/settings/checkdbvprogram.h"

#include <QApplication>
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
#include <QScopeGuard>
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
QSpinBox *upDown(const char *name, const char *editName, int maximum, int minimum = 0)
{
    auto *box = named<QSpinBox>(name);
    box->setRange(minimum, maximum);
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

// Why the typed store cannot be used; empty when it can.
QString storeAddressProblem(const QString &typed)
{
    if (typed.isEmpty())
        return {};
    if (!StoreAddress::isPostgres(typed))
        return QStringLiteral("The store is either empty, for kestrix.db, or a PostgreSQL address: "
                              "postgresql://user@host:port/dbname");
    try {
        StoreAddress::parse(typed);
    } catch (const KestrixError &error) {
        return error.message();
    }
    return {};
}

} // namespace

TFrmOptions::TFrmOptions(const Settings &settings, QWidget *parent) : QDialog(parent), m_settings(settings)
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
    connect(m_alertProgramBrowse, &QToolButton::clicked, this, &TFrmOptions::chooseAlertProgram);
    connect(m_testStore, &QPushButton::clicked, this, &TFrmOptions::testStore);
    connect(m_keepLogDays, &QSpinBox::valueChanged, this,
            [this](int days) { m_keepCorruptLogs->setEnabled(days > 0); });

    FormCreate();
    // Connected after filling, so the handler runs on the person's clicks.
    connect(CbEnablelog, &QCheckBox::toggled, this, &TFrmOptions::CbEnablelogClick);
}

void TFrmOptions::showDbvProgram()
{
    PgeOptions->setCurrentWidget(TabSystem);
    EdDbvfilename->setFocus();
    EdDbvfilename->selectAll();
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

    m_storeGroup = named<QGroupBox>("GroupBoxStore", QStringLiteral("Store"), TabSystem);
    m_store = named<QLineEdit>("EdStore", m_storeGroup);
    m_store->setPlaceholderText(QStringLiteral("kestrix.db"));
    m_testStore = named<QPushButton>("BtTestStore", QStringLiteral("Test connection"), m_storeGroup);
    auto *storeNote = new QLabel(QStringLiteral("Empty for kestrix.db, or a store shared by several hosts:\n"
                                                "postgresql://user@host:port/dbname\n"
                                                "The password is read from ~/.pgpass, the server's CA from\n"
                                                "~/.postgresql/root.crt. Used from the next start."),
                                 m_storeGroup);
    storeNote->setEnabled(false);
    auto *storeLayout = new QGridLayout(m_storeGroup);
    storeLayout->addWidget(m_store, 0, 0);
    storeLayout->addWidget(m_testStore, 0, 1);
    storeLayout->addWidget(storeNote, 1, 0, 1, 2);

    auto *page = new QVBoxLayout(TabSystem);
    page->addWidget(GroupBox1);
    page->addWidget(GroupBox2);
    page->addWidget(buildChecksGroup());
    page->addWidget(m_storeGroup);
    page->addStretch();
    PgeOptions->addTab(TabSystem, QStringLiteral("System"));
}

QGroupBox *TFrmOptions::buildChecksGroup()
{
    m_checksGroup = named<QGroupBox>("checksGroup", QStringLiteral("Checks"), TabSystem);
    m_parallelChecks = upDown("parallelChecks", "parallelChecksEdit", SettingsValues::MaxParallelChecks, 1);
    m_sectionSize = named<QLineEdit>("sectionSize", m_checksGroup);
    m_sectionSize->setPlaceholderText(QStringLiteral("0"));
    m_sectionSize->setMaximumWidth(m_sectionSize->fontMetrics().horizontalAdvance(QStringLiteral("0000000M")));
    m_sectionSize->setToolTip(QStringLiteral("A datafile larger than this is checked in sections of about this "
                                             "size, several at once. 0 checks every file in one piece."));
    m_lowPriority = named<QCheckBox>("lowPriority", QStringLiteral("Run checks at low priority"), m_checksGroup);
    m_lowPriority->setToolTip(QStringLiteral("dbverify gets the processor and the disks only when the database "
                                             "does not need them."));
    m_checkLimit = upDown("UdChecklimitminutes", "EdChecklimitminutes", SettingsValues::MaxCheckLimitMinutes);
    m_checkLimit->setToolTip(QStringLiteral("A check still running after this long is stopped, stored as timed out "
                                            "and raises the alert."));

    auto *parallel = new QHBoxLayout;
    parallel->addWidget(new QLabel(QStringLiteral("Run up to"), m_checksGroup));
    parallel->addWidget(m_parallelChecks);
    parallel->addWidget(new QLabel(QStringLiteral("checks at once"), m_checksGroup));
    parallel->addStretch();
    auto *section = new QHBoxLayout;
    section->addWidget(new QLabel(QStringLiteral("Section size"), m_checksGroup));
    section->addWidget(m_sectionSize);
    section->addWidget(new QLabel(QStringLiteral("(0 = never; for example 512M or 2G)"), m_checksGroup));
    section->addStretch();
    auto *limit = new QHBoxLayout;
    limit->addWidget(new QLabel(QStringLiteral("Stop a check after"), m_checksGroup));
    limit->addWidget(m_checkLimit);
    limit->addWidget(new QLabel(QStringLiteral("minutes (0 = no limit)"), m_checksGroup));
    limit->addStretch();
    auto *checks = new QVBoxLayout(m_checksGroup);
    checks->addLayout(parallel);
    checks->addLayout(section);
    checks->addLayout(limit);
    checks->addWidget(m_lowPriority);
    return m_checksGroup;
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
    m_resultsPage = named<QWidget>("TabResults");

    m_alertGroup = named<QGroupBox>("alertGroup", QStringLiteral("On corruption, run"), m_resultsPage);
    m_alertProgram = named<QLineEdit>("EdAlertprogram", m_alertGroup);
    m_alertProgram->setPlaceholderText(QStringLiteral("No program"));
    m_alertProgramBrowse = named<QToolButton>("alertProgramBrowse", m_alertGroup);
    m_alertProgramBrowse->setText(QStringLiteral("Open"));
    auto *note = new QLabel(QStringLiteral("Started when a check finds corrupt pages or stops with an error, with the "
                                           "datafile and the result as its arguments and KESTRIX_FILE, "
                                           "KESTRIX_VERDICT and KESTRIX_LOG in its environment."),
                            m_alertGroup);
    note->setWordWrap(true);
    auto *program = new QGridLayout(m_alertGroup);
    program->addWidget(m_alertProgram, 0, 0);
    program->addWidget(m_alertProgramBrowse, 0, 1);
    program->addWidget(note, 1, 0, 1, 2);

    m_logsGroup = named<QGroupBox>("logsGroup", QStringLiteral("Task logs"), m_resultsPage);
    m_keepLogDays = upDown("UdKeeplogdays", "EdKeeplogdays", 36500);
    m_keepLogDays->setSpecialValueText(QStringLiteral("0 (keep all)"));
    m_keepCorruptLogs =
        named<QCheckBox>("CbKeepcorruptlogs", QStringLiteral("but keep logs that found corruption"), m_logsGroup);
    auto *days = new QHBoxLayout;
    days->addWidget(new QLabel(QStringLiteral("Keep task logs for"), m_logsGroup));
    days->addWidget(m_keepLogDays);
    days->addWidget(new QLabel(QStringLiteral("days"), m_logsGroup));
    days->addStretch();
    auto *logs = new QVBoxLayout(m_logsGroup);
    logs->addLayout(days);
    logs->addWidget(m_keepCorruptLogs);

    m_overviewGroup = named<QGroupBox>("overviewGroup", QStringLiteral("Overview"), m_resultsPage);
    m_overdueDays = upDown("UdCheckoverduedays", "EdCheckoverduedays", MaxOverdueDays, MinOverdueDays);
    auto *overdue = new QHBoxLayout(m_overviewGroup);
    overdue->addWidget(new QLabel(QStringLiteral("A check is overdue after"), m_overviewGroup));
    overdue->addWidget(m_overdueDays);
    overdue->addWidget(new QLabel(QStringLiteral("days"), m_overviewGroup));
    overdue->addStretch();

    m_blocksGroup = named<QGroupBox>("blocksGroup", QStringLiteral("Bad blocks"), m_resultsPage);
    m_blockLookupMinutes =
        upDown("UdBlocklookupminutes", "EdBlocklookupminutes", SettingsValues::MaxBlockLookupMinutes, 1);
    auto *lookup = new QHBoxLayout(m_blocksGroup);
    lookup->addWidget(new QLabel(QStringLiteral("Stop asking the database what they belong to after"), m_blocksGroup));
    lookup->addWidget(m_blockLookupMinutes);
    lookup->addWidget(new QLabel(QStringLiteral("minutes"), m_blocksGroup));
    lookup->addStretch();

    auto *page = new QVBoxLayout(m_resultsPage);
    page->addWidget(m_alertGroup);
    page->addWidget(m_logsGroup);
    page->addWidget(m_overviewGroup);
    page->addWidget(m_blocksGroup);
    page->addStretch();
    PgeOptions->addTab(m_resultsPage, QStringLiteral("Results"));
}

void TFrmOptions::FormCreate()
{
    const SettingsValues &s = m_settings.values();
    PgeOptions->setCurrentWidget(TabSystem);
    Cmblogfiletype->setCurrentIndex(0);

    EdDbvfilename->setText(s.dbvfilename);
    EdStartblock->setText(QString::number(s.startblock));
    EdEndblock->setText(QString::number(s.endblock));
    EdBlocksize->setText(QString::number(s.blocksize));
    m_parallelChecks->setValue(s.parallelchecks);
    m_sectionSize->setText(megabytesText(s.sectionsizemb));
    m_lowPriority->setChecked(s.lowpriority);
    m_checkLimit->setValue(s.checklimitminutes);
    // The arrows keep the value within their range; the edit shows the result.
    UdMinute->setValue(s.logfileminute);
    UdHour->setValue(s.logfilehour);

    // A stored type the list does not offer selects nothing.
    const int typeIndex = s.logfiletype - 1;
    Cmblogfiletype->setCurrentIndex(typeIndex >= 0 && typeIndex < Cmblogfiletype->count() ? typeIndex : -1);

    CbEnablelog->setChecked(s.enablelog);
    Edlogdir->setText(s.logdir);
    CbEnablelogClick();

    m_alertProgram->setText(s.alertprogram);
    m_keepLogDays->setValue(s.keeplogdays);
    m_keepCorruptLogs->setChecked(s.keepcorruptlogs);
    m_keepCorruptLogs->setEnabled(m_keepLogDays->value() > 0);
    m_overdueDays->setValue(s.checkoverduedays);
    m_blockLookupMinutes->setValue(s.blocklookupminutes);
    m_store->setText(s.store);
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
    if (m_settings.values().logeveryhour)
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
    SettingsValues typed = m_settings.values();
    applyOptions(input(), typed);
    if (!isValidBlockSize(typed.blocksize)) {
        prompts::error(this, blockSizeRule());
        PgeOptions->setCurrentWidget(TabSystem);
        EdBlocksize->setFocus();
        EdBlocksize->selectAll();
        return;
    }
    if (!sectionSizeMegabytes(input().sectionsize)) {
        prompts::error(this, QStringLiteral("The section size must be 0 (never) or at least 1 MB, written as a number "
                                            "with a unit: 512M, 2G."));
        PgeOptions->setCurrentWidget(TabSystem);
        m_sectionSize->setFocus();
        m_sectionSize->selectAll();
        return;
    }
    if (const QString problem = storeAddressProblem(typed.store); !problem.isEmpty()) {
        prompts::error(this, problem);
        PgeOptions->setCurrentWidget(TabSystem);
        m_store->setFocus();
        return;
    }
    // Found out now, not on the night the program is needed.
    if (!typed.alertprogram.isEmpty() && resolveAlertProgram(typed.alertprogram).isEmpty()) {
        prompts::error(this, QStringLiteral("The program %1 does not exist or cannot be run.")
                                 .arg(QDir::toNativeSeparators(typed.alertprogram)));
        PgeOptions->setCurrentWidget(m_resultsPage);
        m_alertProgram->setFocus();
        m_alertProgram->selectAll();
        return;
    }
    QDialog::accept();
}

void TFrmOptions::chooseAlertProgram()
{
    const QFileInfo current(m_alertProgram->text().trimmed());
    const QString startDir =
        !current.filePath().isEmpty() && current.absoluteDir().exists() ? current.absolutePath() : QString();
    const QString chosen = Prompt::instance().openFileName(this, QStringLiteral("Open"), startDir, QString());
    if (!chosen.isEmpty())
        m_alertProgram->setText(QDir::toNativeSeparators(chosen));
}

void TFrmOptions::testStore()
{
    const QString typed = trimTyped(m_store->text());
    if (const QString problem = storeAddressProblem(typed); !problem.isEmpty()) {
        prompts::error(this, problem);
        return;
    }
    QString text;
    bool connected = false;
    {
        // Connecting may take until the server's timeout.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        try {
            const QString address = chosenStore(typed);
            ConnectionProtection protection;
            const int version = Store::inspect(address, &protection);
            const QString shown = StoreAddress::parse(address).display();
            text = StoreAddress::isPostgres(address)
                       ? QStringLiteral("Connected to the store %1 (store version %2): %3.")
                             .arg(shown)
                             .arg(version)
                             .arg(protection.local && protection.level != ConnectionProtection::Level::Verified
                                      ? protection.text() + QStringLiteral(", on this machine")
                                      : protection.text())
                       : QStringLiteral("Connected to the store %1 (store version %2).")
                             .arg(QDir::toNativeSeparators(shown))
                             .arg(version);
            if (protection.exposed())
                text += QLatin1Char(' ') + protection.risk();
            if (version < SchemaPlan::current().version)
                text += QStringLiteral(" Kestrix brings it to version %1 when it starts with it.")
                            .arg(SchemaPlan::current().version);
            connected = true;
        } catch (const KestrixError &error) {
            text = error.message();
        }
    }
    if (connected)
        prompts::information(this, text);
    else
        prompts::error(this, text);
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
    in.alertprogram = m_alertProgram->text();
    in.keeplogdays = m_keepLogDays->value();
    in.keepcorruptlogs = m_keepCorruptLogs->isChecked();
    in.parallelchecks = m_parallelChecks->value();
    // Left empty it is the 0 it shows.
    in.sectionsize = m_sectionSize->text().trimmed().isEmpty() ? QStringLiteral("0") : m_sectionSize->text();
    in.lowpriority = m_lowPriority->isChecked();
    in.checklimitminutes = m_checkLimit->value();
    in.checkoverduedays = m_overdueDays->value();
    in.blocklookupminutes = m_blockLookupMinutes->value();
    in.store = m_store->text();
    return in;
}
