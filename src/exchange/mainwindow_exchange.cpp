// Export and import of tasklists; they come with their own work.
#include "app/mainwindow.h"

void TFrmVeltrane::Export1Click() {}

void TFrmVeltrane::Import1Click() {}
