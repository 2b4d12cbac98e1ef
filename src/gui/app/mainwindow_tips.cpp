// The tips window: from the Tools menu, and when the window becomes active.
#include "gui/app/mainwindow.h"

#include "gui/tips/tipsform.h"

#include <cstdio>
#include <exception>

void TFrmVeltrane::showTips()
{
    if (!FrmTips) {
        FrmTips = new TFrmTips(m_settings, this);
        connect(FrmTips, &TFrmTips::acknowledged, this, [this] { tipspending = false; });
    }
    FrmTips->show();
    FrmTips->raise();
}

void TFrmVeltrane::Tips1Click()
{
    showTips();
    FrmTips->activateWindow();
}

void TFrmVeltrane::FormActivate()
{
    if (!m_settings.values().tipsatstartup || !tipspending || m_closed)
        return;
    // Raised, not activated, when already shown: a click into this window
    // must still reach this window.
    try {
        showTips();
    } catch (const std::exception &error) {
        // The tips are a courtesy: the window works on without them.
        std::fprintf(stderr, "kestrix: tips window: %s\n", error.what());
    }
}
