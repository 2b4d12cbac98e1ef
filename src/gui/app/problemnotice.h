#pragma once

#include <QObject>
#include <QString>

class QSystemTrayIcon;

// A desktop notification through the system tray, where there is one. The
// tray icon appears with the first notification and stays for the session.
class ProblemNotice : public QObject {
    Q_OBJECT

public:
    explicit ProblemNotice(QObject *parent = nullptr);

    // Shows the notification; false when no tray is available (the caller
    // then relies on the status bar).
    bool show(const QString &title, const QString &text);

signals:
    // The person clicked the notification.
    void clicked();

private:
    QSystemTrayIcon *m_tray = nullptr;
};
