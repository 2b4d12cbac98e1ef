#include "core/settings/blocksize.h"

bool isValidBlockSize(int blocksize)
{
    return blocksize >= 2048 && blocksize <= 32768 && (blocksize & (blocksize - 1)) == 0;
}

QString blockSizeRule()
{
    return QStringLiteral("The block size must be 2048, 4096, 8192, 16384 or 32768 bytes.");
}
