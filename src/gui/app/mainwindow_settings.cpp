// Loading and saving the settings with the window's size and dividers, and
// the Options dialog.
#include "gui/app/mainwindow.h"

#include "core/common/errors.h"
#include "core/settings/dbvprogram.h"
#include "core/settings/settingsstore.h"
#include "gui/app/windowstate.h"
#include "gui/common/prompt.h"
#include "gui/history/historypanel.h"
#include "gui/overview/overviewpanel.h"
#include "gui/settings/checkdbvprogram.h"
#include "gui/settings/optionsdialog.h"
#include "gui/store/tasklisttreepanel.h"
#include "gui/tasklogs/tasklogpanel.h"

#include <QSplitter>

#include <cstdio>

void TFrmVeltrane::LoadSettings(const QSettings &store)
{
    m_settings.replace(loadSettings(store));

    const WindowState state = loadWindowState(store);
    if (!state.geometry.isEmpty())
        restoreGeometry(state.geometry);
    // Earlier versions kept the default width too, which was no choice.
    if (state.treeWidth > 0 && state.treeWidth != DefaultTreeWidth) {
        m_tree->setFixedWidth(state.treeWidth);
        m_treeWidthChosen = true;
    }
    m_tasksSplit = state.tasksSplit;
    m_logsSplit = state.logsSplit;
    if (m_tasksShown)
        restoreTasksSplit();
    m_history->restoreSplitState(state.historySplit);
    m_overview->setOverdueDays(m_settings.values().checkoverduedays);
    m_overview->setSectionSizeMb(m_settings.values().sectionsizemb);
}

void TFrmVeltrane::checkDbvProgramSetting()
{
    const QString program = m_settings.values().dbvfilename;
    QString problem;
    switch (checkDbvProgramPath(program)) {
    case DbvProgramCheck::Ok: break;
    case DbvProgramCheck::Missing:
        // A bare name is looked for beside Kestrix and on PATH.
        if (program.isEmpty())
            problem = QStringLiteral("No dbverify program is set.");
        else if (!program.contains(QLatin1Char('/')) && !program.contains(QLatin1Char('\\')))
            problem = QStringLiteral("No dbverify program was found: %1 is neither in Kestrix's folder nor on PATH.")
                          .arg(program);
        else
            problem = QStringLiteral("No dbverify program was found: %1 does not exist.").arg(program);
        break;
    case DbvProgramCheck::NotDbverify: problem = QStringLiteral("%1 is not a dbverify program.").arg(program); break;
    case DbvProgramCheck::NotExecutable:
        problem =
            QStringLiteral("The dbverify program %1 cannot be run: it is not an executable program.").arg(program);
        break;
    }
    m_overview->setProgramProblem(problem);
}

void TFrmVeltrane::restoreTasksSplit()
{
    if (!m_tasksSplit.isEmpty())
        Splitter3->restoreState(m_tasksSplit);
    if (!m_logsSplit.isEmpty())
        m_taskLogs->splitter()->restoreState(m_logsSplit);
}

void TFrmVeltrane::SaveSettings()
{
    try {
        const std::unique_ptr<QSettings> store = openSettingsStore();
        // A width the pane was given other than by fitting its names is kept.
        const bool chosen = m_treeWidthChosen || m_tree->width() != m_fittedTreeWidth;
        const int keptTreeWidth = chosen ? m_tree->width() : 0;
        saveWindowState(*store,
                        {saveGeometry(), keptTreeWidth, m_tasksShown ? Splitter3->saveState() : m_tasksSplit,
                         m_tasksShown ? m_taskLogs->splitter()->saveState() : m_logsSplit, m_history->splitState()});
        saveSettings(*store, m_settings.values());
    } catch (const KestrixError &error) {
        std::fprintf(stderr, "kestrix: %s\n", qPrintable(error.message()));
        prompts::error(this, QStringLiteral(
                                 "Save to Registry error, check if you have enough privilege to write to registry."));
    }
}

void TFrmVeltrane::MnuOptionsClick()
{
    runOptions(false);
}

void TFrmVeltrane::showDbvProgramOptions()
{
    runOptions(true);
}

void TFrmVeltrane::runOptions(bool dbvProgram)
{
    TFrmOptions dialog(m_settings, this);
    if (dbvProgram)
        dialog.showDbvProgram();
    if (dialog.exec() != QDialog::Accepted)
        return;
    SettingsValues values = m_settings.values();
    // A program that fails its check keeps the old one; the rest still applies.
    const QString program = dialog.programPath();
    if (CheckDbvProgram(this, program) == 0)
        values.dbvfilename = program;
    applyOptions(dialog.input(), values);
    const QString storeBefore = m_settings.values().store;
    m_settings.replace(values);
    // kestrix-run and the service read the file: they follow at once, not
    // when the window closes.
    SaveSettings();
    // The program may have been put in place meanwhile, at the same path.
    checkDbvProgramSetting();
    if (values.store != storeBefore)
        prompts::information(this, QStringLiteral("Kestrix uses the store %1 from its next start.")
                                       .arg(values.store.isEmpty() ? QStringLiteral("kestrix.db") : values.store));
}
