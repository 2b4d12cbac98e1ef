#include "runstate.h"

TSelectedListitem SelectedItems;

void resetRunState()
{
    SelectedItems.clear();
}
