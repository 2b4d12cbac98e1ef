#include "gui/store/taskdialog.h"

#include "core/common/texttrim.h"
#include "core/oracle/datafileheader.h"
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
    LbBlocksizeWarning = new QLabel(GroupBox1);
    LbBlocksizeWarning->setObjectName(QStringLiteral("LbBlocksizeWarning"));
    LbBlocksizeWarning->setTextFormat(Qt::PlainText);
    LbBlocksizeWarning->setStyleSheet(QStringLiteral("color: #a00c24;"));
    // Its line is kept, so that the dialog does not change size as one types.
    LbBlocksizeWarning->setMinimumHeight(LbBlocksizeWarning->fontMetrics().lineSpacing());
    fields->addRow(QString(), LbBlocksizeWarning);
    connect(Edblocksize, &QLineEdit::textChanged, this, &TFrmTask::updateBlocksizeWarning);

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
    // Read before the text is set, which updates the warning.
    m_fileBlockSize = datafileBlockSize(filename);
    Edblocksize->setText(QString::number(blocksize));
    updateBlocksizeWarning();
}

void TFrmTask::updateBlocksizeWarning()
{
    const bool differs = m_fileBlockSize && blocksize() != *m_fileBlockSize;
    LbBlocksizeWarning->setText(differs ? QStringLiteral("The file says %1.").arg(*m_fileBlockSize) : QString());
    LbBlocksizeWarning->setToolTip(differs ? QStringLiteral("Block 0 of the file names block size %1; dbverify "
                                                            "refuses to check it at any other.")
                                                 .arg(*m_fileBlockSize)
                                           : QString());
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
