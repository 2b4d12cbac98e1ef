#include "core/exec/dbvlanguage.h"

namespace {
const QString NlsLang = QStringLiteral("NLS_LANG");
} // namespace

QString englishNlsLang(const QString &nlsLang)
{
    // The language ends where the territory or the character set begins;
    // language and territory names may hold blanks ("UNITED KINGDOM").
    qsizetype end = 0;
    while (end < nlsLang.size() && nlsLang.at(end) != u'_' && nlsLang.at(end) != u'.')
        ++end;
    return QStringLiteral("AMERICAN") + nlsLang.mid(end);
}

QProcessEnvironment dbverifyEnvironment(QProcessEnvironment environment)
{
    if (environment.contains(NlsLang))
        environment.insert(NlsLang, englishNlsLang(environment.value(NlsLang)));
    return environment;
}
