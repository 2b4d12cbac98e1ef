#pragma once

#include <QElapsedTimer>
#include <QFrame>

class QLabel;

// Shown while the program starts.
class TFrmSplash : public QFrame {
public:
    explicit TFrmSplash(QWidget *parent = nullptr);

    // Says how far an upgrade of the store has come, and shows it at once.
    void showUpgrade(const QString &what, qint64 done, qint64 total);

private:
    QLabel *m_text = nullptr;
    QElapsedTimer m_shown;
};
