#pragma once

#include <QString>

// The version of Kestrix, as the build and the package give it ("1.0").
QString kestrixVersion();
