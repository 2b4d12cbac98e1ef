#pragma once

#include <QString>

// Block sizes an Oracle datafile can have: a power of two from 2048 to 32768.
bool isValidBlockSize(int blocksize);
// The message that names them, for a refused value.
QString blockSizeRule();
