#include "splash.h"

#include "gui/app/producttitle.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

TFrmSplash::TFrmSplash(QWidget *parent) : QFrame(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FrmSplash"));
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto *inner = new QFrame(this);
    inner->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto *layout = new QVBoxLayout(inner);
    layout->addWidget(makeProductHeader(inner));
    m_text = new QLabel(QStringLiteral("Starting,please wait..."), inner);
    m_text->setObjectName(QStringLiteral("LbSplashText"));
    m_text->setIndent(40);
    layout->addWidget(m_text);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->addWidget(inner);
    setMinimumSize(293, 82);
}

void TFrmSplash::showUpgrade(const QString &what, qint64 done, qint64 total)
{
    // Redrawn a few times a second: no more is seen, and each costs a pass of the event loop.
    if (m_shown.isValid() && m_shown.elapsed() < 100 && done < total)
        return;
    m_shown.start();
    const int percent = total > 0 ? int(std::min<qint64>(100, done * 100 / total)) : 0;
    m_text->setText(QStringLiteral("Upgrading the store: %1... %2%").arg(what).arg(percent));
    const QPoint center = geometry().center();
    adjustSize();
    move(center - rect().center());
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
