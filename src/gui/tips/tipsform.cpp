/*
 * Shows one hint at a time and stores the user's choices at once. The constructor only builds and
 * connects the controls; showEvent calls FormShow each time the window appears, and that reads the
 * settings into them. Next changes the stored number and then calls FormShow again, so the window
 * keeps no position of its own and the settings decide which hint is seen.
 */
#include "gui/tips/tipsform.h"

#include "core/settings/settings.h"
#include "core/tips/tiptexts.h"
#include "gui/common/smallimages.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

TFrmTips::TFrmTips(Settings &settings, QWidget *parent) : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("FrmTips"));
    setWindowTitle(QStringLiteral("Tip of the day"));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(programIcon().pixmap(33, 33));
    Image1->setFixedSize(33, 33);

    Label1 = new QLabel(QStringLiteral("Do you know..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont face(QStringLiteral("Times New Roman"));
    face.setStyleHint(QFont::Serif);
    face.setPixelSize(15);
    Label1->setFont(face);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::NoFrame);
    Panel1->setFixedSize(393, 137);
    RichEdit1 = new QTextEdit(Panel1);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setReadOnly(true);
    RichEdit1->setAcceptRichText(false);
    RichEdit1->setFrameStyle(QFrame::NoFrame);
    RichEdit1->setEnabled(false);
    // Disabled so that it takes no focus, but the hint must read as text, not greyed out.
    QPalette palette = RichEdit1->palette();
    // Copies the active colours over the disabled ones for the text and its background; the other
    // roles keep their disabled look.
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::Base, QPalette::WindowText})
        palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
    RichEdit1->setPalette(palette);
    auto *panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(RichEdit1);

    CheckBox1 = new QCheckBox(QStringLiteral("Show tips at startup"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_ArrowRight), QStringLiteral("&Next"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));

    auto *heading = new QHBoxLayout;
    heading->addWidget(Image1);
    heading->addWidget(Label1, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(CheckBox1);
    bottom->addStretch(1);
    bottom->addWidget(BitBtn2);
    bottom->addWidget(BitBtn1);
    // Tight enough that the panel keeps its 393 x 137 in a client area of 414 x 215.
    auto *layout = new QVBoxLayout(this);
    // In width 414 - 10 - 11 leaves exactly 393 for the panel. In height 215 less 12 of margins, 8
    // of spacing and 137 of panel leaves 58 for the heading and the button row.
    layout->setContentsMargins(10, 6, 11, 6);
    layout->setSpacing(4);
    layout->addLayout(heading);
    layout->addWidget(Panel1, 1);
    layout->addLayout(bottom);
    setFixedSize(ClientSize);

    connect(BitBtn2, &QPushButton::clicked, this, &TFrmTips::BitBtn2Click);
    // clicked comes only from the user, unlike toggled, so the setChecked in FormShow does not
    // write the setting back.
    connect(CheckBox1, &QCheckBox::clicked, this, &TFrmTips::CheckBox1Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TFrmTips::BitBtn1Click);
}

void TFrmTips::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
    BitBtn2->setFocus();
}

void TFrmTips::FormShow()
{
    const SettingsValues &settings = m_settings.values();
    CheckBox1->setChecked(settings.tipsatstartup);
    // Loading keeps tipsnumber in range; a stray value shows the first hint.
    const int index = settings.tipsnumber >= 0 && settings.tipsnumber < TipCount ? settings.tipsnumber : 0;
    RichEdit1->setPlainText(tiptexts[std::size_t(index)]);
}

void TFrmTips::BitBtn2Click()
{
    // The number must move on before FormShow reads it, or the same hint would show again.
    m_settings.change([](SettingsValues &values) { values.tipsnumber = nextTipNumber(values.tipsnumber); });
    FormShow();
}

void TFrmTips::CheckBox1Click()
{
    const bool atStartup = CheckBox1->isChecked();
    m_settings.change([atStartup](SettingsValues &values) { values.tipsatstartup = atStartup; });
}

void TFrmTips::BitBtn1Click()
{
    // Only OK emits this; the close box hides the window without passing here.
    emit acknowledged();
    hide();
}
