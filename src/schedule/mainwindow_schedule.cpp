// Tasklist schedules and the minute timer; they come with their own work.
#include "app/mainwindow.h"

void TFrmVeltrane::AcModifyScheduleExecute() {}

void TFrmVeltrane::TimerTasklistScheduleTimer() {}
