#include "gui/app/problemnotice.h"

#include "gui/common/smallimages.h"

#include <QSystemTrayIcon>

ProblemNotice::ProblemNotice(QObject *parent) : QObject(parent) {}

bool ProblemNotice::show(const QString &title, const QString &text)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(programIcon(), this);
        m_tray->setObjectName(QStringLiteral("TrayNotice"));
        m_tray->setToolTip(QStringLiteral("Kestrix for Oracle"));
        connect(m_tray, &QSystemTrayIcon::messageClicked, this, &ProblemNotice::clicked);
        connect(m_tray, &QSystemTrayIcon::activated, this, &ProblemNotice::clicked);
    }
    m_tray->show();
    m_tray->showMessage(title, text, QSystemTrayIcon::Critical, 15000);
    return true;
}
