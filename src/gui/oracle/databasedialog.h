#pragma once

// Add Database: which instance (its SID from this machine's list, its Oracle
// home), how Kestrix logs in, and a test read of it before its tasklist is made.

#include "core/oracle/datafilerefresher.h"
#include "core/oracle/oracleaccess.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TFrmDatabase : public QDialog {
    Q_OBJECT

public:
    TFrmDatabase(DatafileRefresher &refresher, const OracleAccess &access, QWidget *parent = nullptr);

    // Empty fields, the instances this machine knows, and the host the
    // database's rows get.
    void fill(const QString &host);
    // The database as the fields give it.
    OracleDatabaseRow database() const;
    // What the instance answered to the test read of the database as it is
    // now; none until that read succeeded.
    std::optional<DatabaseInfo> answer() const;

    void BtTestClick();
    void BtOkClick();

private:
    // What keeps the fields from making a login; empty when nothing does.
    QString fieldProblem() const;
    void CbSidChange(int index);
    void loginChanged();
    void fieldsChanged();
    // Keeps the password and reads the instance; afterwards accepts on success.
    void startRead(bool acceptAfter);
    void answered(quint64 probe, const DatabaseInfo &info, const QString &error);
    void showResult(const QString &text, bool failed);

    DatafileRefresher &m_refresher;
    const OracleAccess &m_access;
    QString m_host;
    QList<InstanceChoice> m_instances;
    quint64 m_probe = 0; // the read under way; 0 for none
    bool m_acceptAfterRead = false;
    // The database that was read and what it answered.
    std::optional<OracleDatabaseRow> m_read;
    std::optional<DatabaseInfo> m_answer;

    QLineEdit *EdDatabaseName = nullptr;
    QComboBox *CbSid = nullptr;
    QLineEdit *EdOracleHome = nullptr;
    QRadioButton *RbOsAuthentication = nullptr;
    QRadioButton *RbWalletAlias = nullptr;
    QRadioButton *RbPassword = nullptr;
    QLineEdit *EdAlias = nullptr;
    QLineEdit *EdUser = nullptr;
    QLineEdit *EdPassword = nullptr;
    QPushButton *BtTest = nullptr;
    QLabel *LbTestResult = nullptr;
    QPushButton *BtOk = nullptr;
    QPushButton *BtCancel = nullptr;
    bool m_nameTyped = false;
    bool m_refocus = false;
    bool m_filling = false;
};
