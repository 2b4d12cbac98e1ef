#include "gui/oracle/databasedialog.h"

#include "core/common/errors.h"
#include "core/common/texttrim.h"
#include "gui/common/dialogbuttons.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
QLineEdit *makeEdit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

QRadioButton *makeRadio(QWidget *parent, const char *name, const QString &text)
{
    auto *radio = new QRadioButton(text, parent);
    radio->setObjectName(QLatin1String(name));
    return radio;
}

// Whether two databases are read alike: the same instance and login.
bool sameRead(const OracleDatabaseRow &a, const OracleDatabaseRow &b)
{
    return a.oracleHome == b.oracleHome && a.sid == b.sid && a.login.method == b.login.method
           && a.login.alias == b.login.alias && a.login.user == b.login.user;
}

// The tasklist is named "<name> datafiles", within a tasklist title's 30 characters.
constexpr int MaxNameLength = 20;
} // namespace

TFrmDatabase::TFrmDatabase(DatafileRefresher &refresher, const OracleAccess &access, QWidget *parent)
    : QDialog(parent), m_refresher(refresher), m_access(access)
{
    setObjectName(QStringLiteral("FrmDatabase"));
    setWindowTitle(QStringLiteral("Add Database"));

    EdDatabaseName = makeEdit(this, "EdDatabaseName");
    EdDatabaseName->setMaxLength(MaxNameLength);
    EdDatabaseName->setToolTip(QStringLiteral("The name Kestrix shows; its tasklist is \"<name> datafiles\""));
    CbSid = new QComboBox(this);
    CbSid->setObjectName(QStringLiteral("CbSid"));
    CbSid->setEditable(true);
    CbSid->setMinimumWidth(220);
    CbSid->setToolTip(QStringLiteral("The instances of /etc/oratab; another SID may be typed"));
    EdOracleHome = makeEdit(this, "EdOracleHome");
    EdOracleHome->setToolTip(QStringLiteral("sqlplus and dbv are run from this home's bin folder"));

    auto *login = new QGroupBox(QStringLiteral("Log in with"), this);
    login->setObjectName(QStringLiteral("GbLogin"));
    RbOsAuthentication =
        makeRadio(login, "RbOsAuthentication", QStringLiteral("OS authentication (/ AS SYSDBA, for a member of dba)"));
    RbWalletAlias =
        makeRadio(login, "RbWalletAlias", QStringLiteral("A wallet alias (/@ALIAS): Kestrix holds no secret"));
    RbPassword = makeRadio(login, "RbPassword", QStringLiteral("A user whose password is kept in the system keyring"));
    auto *methods = new QButtonGroup(this);
    for (QRadioButton *radio : {RbOsAuthentication, RbWalletAlias, RbPassword})
        methods->addButton(radio);
    EdAlias = makeEdit(login, "EdAlias");
    EdUser = makeEdit(login, "EdUser");
    EdPassword = makeEdit(login, "EdPassword");
    EdPassword->setEchoMode(QLineEdit::Password);
    EdPassword->setPlaceholderText(QStringLiteral("empty: the one kept already"));
    auto *loginFields = new QFormLayout;
    loginFields->addRow(QStringLiteral("Alias:"), EdAlias);
    loginFields->addRow(QStringLiteral("User:"), EdUser);
    loginFields->addRow(QStringLiteral("Password:"), EdPassword);
    auto *loginLayout = new QVBoxLayout(login);
    loginLayout->addWidget(RbOsAuthentication);
    loginLayout->addWidget(RbWalletAlias);
    loginLayout->addWidget(RbPassword);
    loginLayout->addLayout(loginFields);

    BtTest = new QPushButton(QStringLiteral("&Test"), this);
    BtTest->setObjectName(QStringLiteral("BtTest"));
    BtTest->setAutoDefault(false);
    LbTestResult = new QLabel(this);
    LbTestResult->setObjectName(QStringLiteral("LbTestResult"));
    LbTestResult->setTextFormat(Qt::PlainText);
    LbTestResult->setWordWrap(true);
    LbTestResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LbTestResult->setMinimumWidth(380);
    auto *test = new QHBoxLayout;
    test->addWidget(BtTest, 0, Qt::AlignTop);
    test->addWidget(LbTestResult, 1);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("SID:"), CbSid);
    form->addRow(QStringLiteral("Oracle home:"), EdOracleHome);
    form->addRow(QStringLiteral("Name:"), EdDatabaseName);
    QHBoxLayout *buttons = okCancelRow(this, BtOk, BtCancel);
    // OK reads the database first when the test has not.
    disconnect(BtOk, &QPushButton::clicked, this, &QDialog::accept);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(login);
    layout->addLayout(test);
    layout->addLayout(buttons);

    connect(BtTest, &QPushButton::clicked, this, &TFrmDatabase::BtTestClick);
    connect(BtOk, &QPushButton::clicked, this, &TFrmDatabase::BtOkClick);
    connect(CbSid, &QComboBox::currentIndexChanged, this, &TFrmDatabase::CbSidChange);
    connect(CbSid, &QComboBox::currentTextChanged, this, [this](const QString &sid) {
        if (!m_nameTyped && !m_filling)
            EdDatabaseName->setText(sid.trimmed().left(MaxNameLength));
        fieldsChanged();
    });
    connect(EdDatabaseName, &QLineEdit::textEdited, this, [this] { m_nameTyped = true; });
    for (QRadioButton *radio : {RbOsAuthentication, RbWalletAlias, RbPassword})
        connect(radio, &QRadioButton::toggled, this, &TFrmDatabase::loginChanged);
    for (QLineEdit *edit : {EdOracleHome, EdAlias, EdUser})
        connect(edit, &QLineEdit::textChanged, this, &TFrmDatabase::fieldsChanged);
    connect(&m_refresher, &DatafileRefresher::answered, this, &TFrmDatabase::answered);
}

void TFrmDatabase::fill(const QString &host)
{
    m_filling = true;
    m_host = host;
    m_probe = 0;
    m_acceptAfterRead = false;
    m_read.reset();
    m_answer.reset();
    m_nameTyped = false;
    m_instances = m_access.instances ? m_access.instances() : QList<InstanceChoice>();
    CbSid->clear();
    for (const InstanceChoice &instance : std::as_const(m_instances))
        CbSid->addItem(instance.sid);
    CbSid->setCurrentIndex(m_instances.isEmpty() ? -1 : 0);
    EdOracleHome->setText(m_instances.isEmpty() ? QString() : m_instances.first().oracleHome);
    EdDatabaseName->setText(m_instances.isEmpty() ? QString() : m_instances.first().sid.left(MaxNameLength));
    RbOsAuthentication->setChecked(true);
    for (QLineEdit *edit : {EdAlias, EdUser, EdPassword})
        edit->clear();
    LbTestResult->clear();
    BtTest->setEnabled(true);
    m_filling = false;
    loginChanged();
}

OracleDatabaseRow TFrmDatabase::database() const
{
    OracleDatabaseRow row;
    row.host = m_host;
    row.name = trimTyped(EdDatabaseName->text());
    row.sid = CbSid->currentText().trimmed();
    row.oracleHome = EdOracleHome->text().trimmed();
    if (RbWalletAlias->isChecked()) {
        row.login.method = LoginMethod::WalletAlias;
        row.login.alias = EdAlias->text().trimmed();
    } else if (RbPassword->isChecked()) {
        row.login.method = LoginMethod::Password;
        row.login.alias = EdAlias->text().trimmed();
        row.login.user = EdUser->text().trimmed();
    }
    return row;
}

std::optional<DatabaseInfo> TFrmDatabase::answer() const
{
    if (!m_read || !m_answer || !sameRead(*m_read, database()))
        return std::nullopt;
    return m_answer;
}

QString TFrmDatabase::fieldProblem() const
{
    const OracleDatabaseRow row = database();
    if (row.sid.isEmpty())
        return QStringLiteral("Choose or type the SID of the instance.");
    if (row.name.isEmpty())
        return QStringLiteral("Give the database a name.");
    if (row.login.method == LoginMethod::WalletAlias && row.login.alias.isEmpty())
        return QStringLiteral("Give the wallet alias: the connect identifier of the wallet's entry.");
    if (row.login.method == LoginMethod::Password && row.login.user.isEmpty())
        return QStringLiteral("Give the user to log in as.");
    return {};
}

void TFrmDatabase::CbSidChange(int index)
{
    if (index >= 0 && index < m_instances.size())
        EdOracleHome->setText(m_instances.at(index).oracleHome);
}

void TFrmDatabase::loginChanged()
{
    const bool alias = !RbOsAuthentication->isChecked();
    const bool password = RbPassword->isChecked();
    EdAlias->setEnabled(alias);
    EdUser->setEnabled(password);
    EdPassword->setEnabled(password);
    EdAlias->setPlaceholderText(!alias     ? QString()
                                : password ? QStringLiteral("empty: the local instance")
                                           : QStringLiteral("the alias of the wallet's entry"));
    fieldsChanged();
}

void TFrmDatabase::fieldsChanged()
{
    // What was read for other fields no longer answers for these.
    if (!m_filling && m_answer && !answer())
        LbTestResult->clear();
}

void TFrmDatabase::BtTestClick()
{
    startRead(false);
}

void TFrmDatabase::BtOkClick()
{
    if (m_probe != 0) {
        // The read under way decides.
        m_acceptAfterRead = true;
        return;
    }
    if (answer())
        accept();
    else
        startRead(true);
}

void TFrmDatabase::startRead(bool acceptAfter)
{
    if (const QString problem = fieldProblem(); !problem.isEmpty()) {
        showResult(problem, true);
        return;
    }
    const OracleDatabaseRow row = database();
    if (row.login.method == LoginMethod::Password && !EdPassword->text().isEmpty()) {
        try {
            m_access.keepPassword(row, EdPassword->text());
        } catch (const KestrixError &error) {
            showResult(QStringLiteral("The password could not be kept: %1 A wallet alias needs no keyring.")
                           .arg(error.message()),
                       true);
            return;
        }
        // Kept now; the field would otherwise hold it until the next Add Database.
        EdPassword->clear();
    }
    m_read = row;
    m_answer.reset();
    m_acceptAfterRead = acceptAfter;
    // The focus stays where it was, lest Enter press another button.
    m_refocus = BtTest->hasFocus();
    BtTest->setEnabled(false);
    showResult(QStringLiteral("Reading %1 through sqlplus...").arg(row.sid), false);
    m_probe = m_refresher.probe(row);
}

void TFrmDatabase::answered(quint64 probe, const DatabaseInfo &info, const QString &error)
{
    if (probe == 0 || probe != m_probe)
        return;
    m_probe = 0;
    BtTest->setEnabled(true);
    if (m_refocus)
        BtTest->setFocus();
    if (!error.isEmpty()) {
        m_acceptAfterRead = false;
        showResult(error, true);
        return;
    }
    m_answer = info;
    showResult(info.summary(), false);
    if (m_acceptAfterRead && isVisible() && answer())
        accept();
}

void TFrmDatabase::showResult(const QString &text, bool failed)
{
    LbTestResult->setText(text);
    LbTestResult->setStyleSheet(failed ? QStringLiteral("color: #a00c24;") : QString());
    LbTestResult->setProperty("failed", failed);
}
