#pragma once

#include <QProcessEnvironment>
#include <QString>

// dbverify prints its messages in the language of NLS_LANG
// (LANGUAGE_TERRITORY.CHARSET, every part optional). Kestrix reads English
// best, so its runs ask for AMERICAN and keep the territory and the character
// set: file names in the output still decode as the DBA's setting says.

// The value with its language part AMERICAN: "SIMPLIFIED CHINESE_CHINA.AL32UTF8"
// gives "AMERICAN_CHINA.AL32UTF8", ".AL32UTF8" gives "AMERICAN.AL32UTF8".
QString englishNlsLang(const QString &nlsLang);

// The environment of a dbverify run: environment with NLS_LANG, when it is
// set, asking for English. An unset NLS_LANG stays unset.
QProcessEnvironment dbverifyEnvironment(QProcessEnvironment environment);
