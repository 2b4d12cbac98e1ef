#include "core/settings/settingsstore.h"

#include "core/common/errors.h"
#include "core/common/filewrite.h"
#include "core/common/paths.h"
#include "core/settings/oraclehome.h"

#include <QDir>

namespace {

const QString KeyDbvfilename = QStringLiteral("dbvfilename");
const QString KeyLogdir = QStringLiteral("logdir");
const QString KeyStartblock = QStringLiteral("startblock");
const QString KeyEndblock = QStringLiteral("endblock");
const QString KeyBlocksize = QStringLiteral("blocksize");
const QString KeyLogfileminute = QStringLiteral("logfileminute");
const QString KeyLogfilehour = QStringLiteral("logfilehour");
const QString KeyLogfiletype = QStringLiteral("logfiletype");
const QString KeyGeneratelogfile = QStringLiteral("generatelogfile");
const QString KeyVersion = QStringLiteral("version");
const QString KeyTipsnumber = QStringLiteral("tipsnumber");
const QString KeyTipsatstartup = QStringLiteral("tipsatstartup");
const QString KeyAlertprogram = QStringLiteral("alertprogram");
const QString KeyKeeplogdays = QStringLiteral("keeplogdays");
const QString KeyKeepcorruptlogs = QStringLiteral("keepcorruptlogs");
const QString KeyParallelchecks = QStringLiteral("parallelchecks");
const QString KeySectionsizemb = QStringLiteral("sectionsizemb");
const QString KeyLowpriority = QStringLiteral("lowpriority");
const QString KeyChecklimitminutes = QStringLiteral("checklimitminutes");
const QString KeyCheckoverduedays = QStringLiteral("checkoverduedays");
const QString KeyBlocklookupminutes = QStringLiteral("blocklookupminutes");
const QString KeyStore = QStringLiteral("store");

// Reads values of one store, or none when the store could not be read.
class Reader {
public:
    explicit Reader(const QSettings &store) : m_store(store), m_usable(store.status() == QSettings::NoError) {}

    bool has(const QString &key) const { return m_usable && m_store.contains(key); }

    QString text(const QString &key) const
    {
        const QVariant value = m_store.value(key);
        if (value.typeId() != QMetaType::QString)
            throw KestrixError(QStringLiteral("the setting %1 is not text").arg(key));
        return value.toString();
    }

    // The registry gives integers; a settings file gives decimal text.
    int integer(const QString &key, int fallback) const
    {
        if (!has(key))
            return fallback;
        const QVariant value = m_store.value(key);
        if (value.typeId() == QMetaType::Int)
            return value.toInt();
        bool ok = false;
        const int result = value.typeId() == QMetaType::QString ? value.toString().toInt(&ok, 10) : 0;
        if (!ok)
            throw KestrixError(QStringLiteral("the setting %1 is not a 32-bit integer: \"%2\"")
                                   .arg(key, value.toStringList().join(QLatin1Char(','))));
        return result;
    }

private:
    const QSettings &m_store;
    bool m_usable;
};

} // namespace

std::unique_ptr<QSettings> openSettingsStore()
{
    const QString file = Paths::settingsFile();
    if (!file.isEmpty())
        return std::make_unique<QSettings>(file, QSettings::IniFormat);
#ifdef Q_OS_WIN
    const QSettings::Scope scope = QSettings::SystemScope;
#else
    const QSettings::Scope scope = QSettings::UserScope;
#endif
    auto store = std::make_unique<QSettings>(QSettings::NativeFormat, scope, QStringLiteral("zizudove"),
                                             QStringLiteral("Kestrix"));
    // Only the program's own key counts, never an organisation-wide file.
    store->setFallbacksEnabled(false);
    return store;
}

SettingsValues loadSettings(const QSettings &store)
{
    const Reader reader(store);
    SettingsValues values;

    values.dbvfilename = reader.has(KeyDbvfilename) ? reader.text(KeyDbvfilename) : findDbvProgram();
    values.logdir = reader.has(KeyLogdir) ? reader.text(KeyLogdir) : QDir::toNativeSeparators(Paths::defaultLogDir());

    values.startblock = reader.integer(KeyStartblock, values.startblock);
    values.endblock = reader.integer(KeyEndblock, values.endblock);
    values.blocksize = reader.integer(KeyBlocksize, values.blocksize);
    values.logfileminute = reader.integer(KeyLogfileminute, values.logfileminute);
    values.logfilehour = reader.integer(KeyLogfilehour, values.logfilehour);
    // Out of range they would make no log file at all, with nothing said.
    if (values.logfileminute < 0 || values.logfileminute > 59)
        values.logfileminute = 0;
    if (values.logfilehour < 0 || values.logfilehour > 23)
        values.logfilehour = 0;
    values.logfiletype = reader.integer(KeyLogfiletype, values.logfiletype);
    values.tipsnumber = reader.integer(KeyTipsnumber, values.tipsnumber);
    if (values.tipsnumber < 0 || values.tipsnumber > 8)
        values.tipsnumber = 0;

    values.tipsatstartup = reader.integer(KeyTipsatstartup, values.tipsatstartup ? 1 : 0) != 0;
    decodeGenerateLogFile(reader.integer(KeyGeneratelogfile, 0), values);

    values.alertprogram = reader.has(KeyAlertprogram) ? reader.text(KeyAlertprogram) : QString();
    values.keeplogdays = reader.integer(KeyKeeplogdays, values.keeplogdays);
    // A negative number of days keeps everything, as 0 does.
    if (values.keeplogdays < 0)
        values.keeplogdays = 0;
    values.keepcorruptlogs = reader.integer(KeyKeepcorruptlogs, values.keepcorruptlogs ? 1 : 0) != 0;

    values.parallelchecks = reader.integer(KeyParallelchecks, values.parallelchecks);
    if (values.parallelchecks < 1 || values.parallelchecks > SettingsValues::MaxParallelChecks)
        values.parallelchecks = 1;
    values.sectionsizemb = reader.integer(KeySectionsizemb, values.sectionsizemb);
    if (values.sectionsizemb < 0)
        values.sectionsizemb = 0;
    values.lowpriority = reader.integer(KeyLowpriority, values.lowpriority ? 1 : 0) != 0;
    values.checklimitminutes = reader.integer(KeyChecklimitminutes, values.checklimitminutes);
    if (values.checklimitminutes < 0 || values.checklimitminutes > SettingsValues::MaxCheckLimitMinutes)
        values.checklimitminutes = 0;
    values.checkoverduedays = reader.integer(KeyCheckoverduedays, values.checkoverduedays);
    if (values.checkoverduedays < MinOverdueDays || values.checkoverduedays > MaxOverdueDays)
        values.checkoverduedays = SettingsValues().checkoverduedays;
    values.blocklookupminutes = reader.integer(KeyBlocklookupminutes, values.blocklookupminutes);
    if (values.blocklookupminutes < 1 || values.blocklookupminutes > SettingsValues::MaxBlockLookupMinutes)
        values.blocklookupminutes = SettingsValues().blocklookupminutes;
    values.store = readStoreSetting(store);
    return values;
}

QString readStoreSetting(const QSettings &store)
{
    const Reader reader(store);
    return reader.has(KeyStore) ? reader.text(KeyStore).trimmed() : QString();
}

bool namesDbvProgram(const QSettings &store)
{
    return Reader(store).has(KeyDbvfilename);
}

void saveSettings(QSettings &store, const SettingsValues &values)
{
    store.setValue(KeyDbvfilename, values.dbvfilename);
    store.setValue(KeyLogdir, values.logdir);
    store.setValue(KeyStartblock, values.startblock);
    store.setValue(KeyEndblock, values.endblock);
    store.setValue(KeyBlocksize, values.blocksize);
    store.setValue(KeyLogfileminute, values.logfileminute);
    store.setValue(KeyLogfilehour, values.logfilehour);
    store.setValue(KeyLogfiletype, values.logfiletype);
    store.setValue(KeyGeneratelogfile, encodeGenerateLogFile(values));
    store.setValue(KeyVersion, QStringLiteral("100"));
    store.setValue(KeyTipsnumber, values.tipsnumber);
    // Booleans are kept as the integers 0 and 1, never as "true"/"false".
    store.setValue(KeyTipsatstartup, values.tipsatstartup ? 1 : 0);
    store.setValue(KeyAlertprogram, values.alertprogram);
    store.setValue(KeyKeeplogdays, values.keeplogdays);
    store.setValue(KeyKeepcorruptlogs, values.keepcorruptlogs ? 1 : 0);
    store.setValue(KeyParallelchecks, values.parallelchecks);
    store.setValue(KeySectionsizemb, values.sectionsizemb);
    store.setValue(KeyLowpriority, values.lowpriority ? 1 : 0);
    store.setValue(KeyChecklimitminutes, values.checklimitminutes);
    store.setValue(KeyCheckoverduedays, values.checkoverduedays);
    store.setValue(KeyBlocklookupminutes, values.blocklookupminutes);
    // Only a store elsewhere is named: the settings of a kestrix.db user stay as they were.
    if (values.store.isEmpty())
        store.remove(KeyStore);
    else
        store.setValue(KeyStore, values.store);
    store.sync();
    // A format error only says the old file was damaged; it has been rewritten.
    if (store.status() != QSettings::AccessError)
        return;
    QString message = QStringLiteral("cannot write the settings to %1").arg(store.fileName());
    // QSettings does not say why; a file of about the same size beside it does.
#ifdef Q_OS_WIN
    const bool inFile = store.format() != QSettings::NativeFormat; // not the registry
#else
    const bool inFile = true;
#endif
    if (inFile) {
        qint64 size = 0;
        for (const QString &key : store.allKeys())
            size += key.size() + store.value(key).toString().toUtf8().size() + 2;
        const QString reason = writeProblemBeside(store.fileName(), size);
        if (!reason.isEmpty())
            message += QStringLiteral(": ") + reason;
    }
    throw KestrixError(message);
}

int encodeGenerateLogFile(const SettingsValues &values)
{
    if (!values.enablelog)
        return 0;
    if (values.logeveryday)
        return 2;
    return values.logeveryhour ? 1 : 0;
}

void decodeGenerateLogFile(int code, SettingsValues &values)
{
    values.enablelog = code == 1 || code == 2;
    values.logeveryhour = code == 1;
    values.logeveryday = code == 2;
}
