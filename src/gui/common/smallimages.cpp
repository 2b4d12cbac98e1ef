/*
 * Loads the program's SVG icons from the compiled-in resources, registering these before the first
 * path is used. The shared icons are built on first call and then handed out as cheap copies.
 */
#include "gui/common/smallimages.h"

// The images live in a static library, whose resources must be registered.
static void initResources()
{
    // Qt's macro cannot be used inside a namespace, so this function stays outside the unnamed
    // one.
    Q_INIT_RESOURCE(kestrix);
}

namespace {
void ensureResources()
{
    // A static local is initialised once, so repeated calls cost nothing.
    static const bool done = (initResources(), true);
    Q_UNUSED(done);
}

QString imagePath(SmallImage image)
{
    ensureResources();
    // The order must follow SmallImage: ImgTask is 3 and picks "task", giving ":/icons/task.svg".
    static const char *const names[] = {"root", "tasklist", "tasklist-selected", "task", "tasklog", "running"};
    return QStringLiteral(":/icons/%1.svg").arg(QLatin1String(names[image]));
}
} // namespace

QIcon smallImage(SmallImage image)
{
    // One icon each, shared by every row: lists of thousands fill fast.
    static const QIcon icons[] = {
        QIcon(imagePath(ImgRoot)), QIcon(imagePath(ImgTasklist)), QIcon(imagePath(ImgTasklistSelected)),
        QIcon(imagePath(ImgTask)), QIcon(imagePath(ImgTasklog)),  QIcon(imagePath(ImgRunning))};
    return icons[image];
}

QIcon tasklistNodeIcon()
{
    static const QIcon icon = [] {
        QIcon both;
        both.addFile(imagePath(ImgTasklist), QSize(), QIcon::Normal);
        both.addFile(imagePath(ImgTasklistSelected), QSize(), QIcon::Selected);
        return both;
    }();
    return icon;
}

QIcon programIcon()
{
    ensureResources();
    return QIcon(QStringLiteral(":/icons/kestrix.svg"));
}

QIcon verdictIcon(Verdict::Kind kind)
{
    ensureResources();
    static const QIcon icons[] = {
        QIcon(QStringLiteral(":/icons/verdict-clean.svg")), QIcon(QStringLiteral(":/icons/verdict-corrupt.svg")),
        QIcon(QStringLiteral(":/icons/verdict-influx.svg")), QIcon(QStringLiteral(":/icons/verdict-error.svg")),
        QIcon(QStringLiteral(":/icons/verdict-incomplete.svg"))};
    // Counted from Clean, so the table must follow the order of the enum. A kind outside its five
    // entries gets the incomplete picture.
    const int index = int(kind) - int(Verdict::Kind::Clean);
    return index >= 0 && index < 5 ? icons[index] : icons[4];
}
