#include "core/tips/tiptexts.h"

// Hints 0 and 3 hold double blanks; they are kept as written.
const std::array<QString, TipCount> tiptexts = {
    QStringLiteral("Kestrix can be used against data files from earlier Oracle releases,  but it must be executed "
                   "from the ORACLE_HOME environment in which it is installed - you CANNOT just copy the executable "
                   "about."),
    QStringLiteral("Kestrix opens files in a read only mode and so cannot change the contents of the file being "
                   "checked."),
    QStringLiteral("On NT systems DBV cannot be used against files which are currently opened by an instance."),
    QStringLiteral("As Kestrix performs checks at a block level it cannot detect problems  such as INDEX versus TABLE "
                   "mismatches which can be detected by the  ANALYZE TABLE .. VALIDATE STRUCTURE CASCADE command"),
    QStringLiteral("This utility can ONLY be used against DATA files. It CANNOT be used to verify redo log files nor "
                   "control files"),
    QStringLiteral("Kestrix may not be able to scan datafiles larger than 2Gb and may report \"DBV-100\"."),
    QStringLiteral("DBV from 8.1.6 onwards may report spurious errors for rollback segment blocks if the database has "
                   "been migrated from Oracle7."),
    QStringLiteral("Kestrix only checks a block in isolation - it does not know if the block is part of an existing "
                   "object or not"),
    QStringLiteral("If the utility reports any pages to be Marked Corrupt or Failing then re-run the command to see if "
                   "the problem is transient or not. If there are still corruptions reported then contact your local "
                   "support centre for advice."),
};

int nextTipNumber(int tipsnumber)
{
    const int next = tipsnumber + 1;
    return next > TipCount - 1 || next < 0 ? 0 : next;
}
