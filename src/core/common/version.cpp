#include "version.h"

QString kestrixVersion()
{
    return QStringLiteral(KESTRIX_VERSION);
}
