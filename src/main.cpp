/*
 * Creates and names the Qt application, then returns runKestrix()'s result as exit code.
 */
#include "gui/app/startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("zizudove"));
    QApplication::setApplicationName(QStringLiteral("Kestrix"));
    return runKestrix();
}
