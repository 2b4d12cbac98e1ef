// The tips window; it comes with its own work.
#include "app/mainwindow.h"

void TFrmVeltrane::Tips1Click() {}
