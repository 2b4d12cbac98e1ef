#include "runstate.h"

TSelectedListitem SelectedItems;
int runningrow = 0;
int runningtaskid = 0;
int runningtasklistid = 0;
int percentcount = 0;

void resetRunState()
{
    SelectedItems.clear();
    runningrow = 0;
    runningtaskid = 0;
    runningtasklistid = 0;
    percentcount = 0;
}
