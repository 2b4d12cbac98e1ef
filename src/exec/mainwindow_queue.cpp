// The run queue of the main window.
#include "app/mainwindow.h"

#include <QAction>
#include <QTreeWidget>

void TFrmVeltrane::setUpQueue() {}

void TFrmVeltrane::AcRunTaskExecute() {}

void TFrmVeltrane::AcRunTasklistExecute() {}

int TFrmVeltrane::FindRunningTask(int, int) const
{
    return -1;
}

void TFrmVeltrane::TimerTaskSchedulerTimer() {}

void TFrmVeltrane::customEvent(QEvent *event)
{
    QMainWindow::customEvent(event);
}

void TFrmVeltrane::WMTaskNotify(int) {}

void TFrmVeltrane::UpdateRunningActions()
{
    AcDelWaitingTask->setEnabled(false);
    AcTerminateRunningtask->setEnabled(false);
}

void TFrmVeltrane::lvrunningtaskSelectItem(bool) {}

void TFrmVeltrane::AcDelWaitingTaskExecute() {}

void TFrmVeltrane::CollectSelectedRunningTasks() {}

void TFrmVeltrane::AcTerminateRunningtaskExecute() {}

void TFrmVeltrane::stopRunsForClose() {}
