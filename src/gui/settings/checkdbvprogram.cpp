/*
 * Shows an error box that fits the result of checkDbvProgramPath() and passes that result on as a
 * number.
 */
#include "gui/settings/checkdbvprogram.h"

#include "gui/common/prompt.h"
#include "core/settings/dbvprogram.h"

int CheckDbvProgram(QWidget *parent, const QString &path)
{
    const DbvProgramCheck result = checkDbvProgramPath(path);
    switch (result) {
    case DbvProgramCheck::Ok:
        break;
    case DbvProgramCheck::Missing:
        prompts::error(parent, path + QStringLiteral(" not exists"));
        break;
    case DbvProgramCheck::NotDbverify:
        prompts::error(parent, path + QStringLiteral(" is not a dbverify program"));
        break;
    case DbvProgramCheck::NotExecutable:
        prompts::error(parent, path + QStringLiteral(" cannot be run: it is not an executable program"));
        break;
    }
    // The enumerators' own values become the return code, so DbvProgramCheck has to keep the
    // numbers the header promises.
    return static_cast<int>(result);
}
