#include "gui/store/taskdialog.h"

#include "core/common/texttrim.h"
#include "core/settings/blocksize.h"
#include "core/settings/settings.h"
#include "core/store/tasks.h"
#include "gui/common/dialogbuttons.h"
#include "gui/common/plaintext.h"
#include "gui/common/prompt.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QLineEdit *makeEdit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}
} // namespace

TFrmTask::TFrmTask(const Settings &settings, QWidget *parent) : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("FrmTask"));
    setWindowTitle(QStringLiteral("Parameters"));

    LbFilename = new QLabel(this);
    LbFilename->setObjectName(QStringLiteral("LbFilename"));
    QFont font(QStringLiteral("Times New Roman"));
    font.setPixelSize(13);
    LbFilename->setFont(font);
    LbFilename->setStyleSheet(QStringLiteral("color: purple;"));
    LbFilename->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path must not stretch the dialog; the tooltip shows it whole.
    LbFilename->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    GroupBox1 = new QGroupBox(QStringLiteral("Parameters"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    Edstartblock = makeEdit(GroupBox1, "Edstartblock");
    EdEndblock = makeEdit(GroupBox1, "EdEndblock");
    Edblocksize = makeEdit(GroupBox1, "Edblocksize");
    auto *fields = new QFormLayout(GroupBox1);
    fields->addRow(QStringLiteral("Start block"), Edstartblock);
    fields->addRow(QStringLiteral("End Block"), EdEndblock);
    fields->addRow(QStringLiteral("BlockSize"), Edblocksize);

    QHBoxLayout *buttons = okCancelRow(this, BtOk, BtCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LbFilename);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);


    setFixedSize(qMax(360, sizeHint().width()), sizeHint().height());
}

void TFrmTask::fill(const QString &filename, int startblock, int endblock, int blocksize)
{
    setPlainLabel(LbFilename, filename);
    LbFilename->setToolTip(plainToolTip(filename));
    Edstartblock->setText(QString::number(startblock));
    EdEndblock->setText(QString::number(endblock));
    Edblocksize->setText(QString::number(blocksize));
}

int TFrmTask::startblock() const
{
    return typedInt(Edstartblock->text(), m_settings.values().startblock);
}

int TFrmTask::endblock() const
{
    return clampedEndBlock(startblock(), typedInt(EdEndblock->text(), m_settings.values().endblock));
}

int TFrmTask::blocksize() const
{
    return typedInt(Edblocksize->text(), m_settings.values().blocksize);
}

void TFrmTask::accept()
{
    // A negative block would be left out of the parameter file, and the
    // check would quietly cover the whole file.
    for (QLineEdit *edit : {Edstartblock, EdEndblock}) {
        if (typedInt(edit->text(), 0) < 0) {
            prompts::error(this, QStringLiteral("The start block and the end block cannot be negative."));
            edit->setFocus();
            edit->selectAll();
            return;
        }
    }
    if (!isValidBlockSize(blocksize())) {
        prompts::error(this, blockSizeRule());
        Edblocksize->setFocus();
        Edblocksize->selectAll();
        return;
    }
    QDialog::accept();
}

void TFrmTask::FormActivate()
{
    Edstartblock->setFocus();
    Edstartblock->selectAll();
}

void TFrmTask::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormActivate();
}
