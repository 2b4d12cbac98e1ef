#include "splash.h"

#include "gui/app/producttitle.h"

#include <QLabel>
#include <QVBoxLayout>

TFrmSplash::TFrmSplash(QWidget *parent) : QFrame(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FrmSplash"));
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto *inner = new QFrame(this);
    inner->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto *layout = new QVBoxLayout(inner);
    layout->addWidget(makeProductHeader(inner));
    auto *label = new QLabel(QStringLiteral("Starting,please wait..."), inner);
    label->setIndent(40);
    layout->addWidget(label);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->addWidget(inner);
    setMinimumSize(293, 82);
}
