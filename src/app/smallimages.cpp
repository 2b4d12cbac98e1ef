/*
 * Builds icons from SVG files in the Qt resources, registering those resources once, before the
 * first path is used.
 */
#include "smallimages.h"

// The images live in a static library, whose resources must be registered.
static void initResources()
{
    // This macro declares a function, so Qt requires it outside any namespace.
    Q_INIT_RESOURCE(kestrix);
}

namespace {
void ensureResources()
{
    static const bool done = (initResources(), true);
    Q_UNUSED(done);
}

QString imagePath(SmallImage image)
{
    ensureResources();
    // Indexed by the SmallImage value, so the order must match the enum.
    static const char *const names[] = {"root", "tasklist", "tasklist-selected", "task", "tasklog", "running"};
    return QStringLiteral(":/icons/%1.svg").arg(QLatin1String(names[image]));
}
} // namespace

QIcon smallImage(SmallImage image)
{
    return QIcon(imagePath(image));
}

QIcon tasklistNodeIcon()
{
    QIcon icon;
    icon.addFile(imagePath(ImgTasklist), QSize(), QIcon::Normal);
    icon.addFile(imagePath(ImgTasklistSelected), QSize(), QIcon::Selected);
    return icon;
}

QIcon programIcon()
{
    ensureResources();
    return QIcon(QStringLiteral(":/icons/kestrix.svg"));
}
