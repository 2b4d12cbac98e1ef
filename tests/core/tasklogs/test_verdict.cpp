// The verdict read from a run's captured output, its texts and its stored
// form, and the bad blocks read from the same output.
#include "core/blocks/blockranges.h"
#include "core/blocks/logblocks.h"
#include "core/common/verdict.h"

#include <QRandomGenerator>
#include <QTest>

#include <limits>

namespace {

// The output's opening, up to and including the line that announces the file. The raw string
// begins and ends with a newline, so rows can append further lines directly. Rows about a run that
// failed before verification started keep only the part in front of "DBVERIFY - Verification
// starting".
const QByteArray Banner = R"(
DBVERIFY: Release 8.1.7.4.0 - Production on Mon Jun 2 09:15:44 2003

DBVERIFY - Verification starting : FILE = /u02/oradata/prod/users01.dbf
)";

// A finished summary with each failing, corrupt and influx count at zero; the page counts add up,
// 9120 + 2010 + 310 + 1360 = 12800. Other rows turn it into a bad one by replacing a label with
// its exact run of spaces, so changing the alignment here makes those replacements match nothing.
const QByteArray Summary8i = R"(

DBVERIFY - Verification complete

Total Pages Examined         : 12800
Total Pages Processed (Data) : 9120
Total Pages Failing   (Data) : 0
Total Pages Processed (Index): 2010
Total Pages Failing   (Index): 0
Total Pages Processed (Other): 310
Total Pages Empty            : 1360
Total Pages Marked Corrupt   : 0
Total Pages Influx           : 0
)";

// What the project's stand-in prints, byte for byte apart from the date.
const QByteArray StandIn = "\nDBVERIFY: Release 8.1.7.0.0 - Production on Tue Mar 04 10:12:01 2025\n\n"
                           "Synthetic DBVERIFY stand-in for tests and demos.\n\n"
                           "DBVERIFY - Verification starting : FILE = /data/demo01.dbf\n"
                           "Page 17 is marked corrupt\n"
                           "Corrupt block relative dba: 0x00400011 (file 1, block 17)\n"
                           "Page 500 is marked corrupt\n"
                           "Corrupt block relative dba: 0x004001f4 (file 1, block 500)\n"
                           "\n\nDBVERIFY - Verification complete\n\n"
                           "Total Pages Examined         : 4000\n"
                           "Total Pages Processed (Data) : 3600\n"
                           "Total Pages Failing   (Data) : 0\n"
                           "Total Pages Processed (Index): 0\n"
                           "Total Pages Failing   (Index): 0\n"
                           "Total Pages Processed (Other): 0\n"
                           "Total Pages Processed (Seg)  : 0\n"
                           "Total Pages Failing   (Seg)  : 0\n"
                           "Total Pages Empty            : 398\n"
                           "Total Pages Marked Corrupt   : 2\n"
                           "Total Pages Influx           : 0\n"
                           "Highest block SCN            : 9876 (0.9876)\n";

// The longer form, with segment and encryption counts and lines that follow the influx count.
// "Total Pages Examined For Encryption: 0" matters: the rows expecting Clean from this text fail
// if that line is mistaken for the count of examined pages, since zero examined pages is an error.
const QByteArray Summary19c = R"(

DBVERIFY - Verification complete

Total Pages Examined         : 65536
Total Pages Processed (Data) : 40211
Total Pages Failing   (Data) : 0
Total Pages Processed (Index): 11020
Total Pages Failing   (Index): 0
Total Pages Processed (Other): 2954
Total Pages Processed (Seg)  : 1
Total Pages Failing   (Seg)  : 0
Total Pages Empty            : 11350
Total Pages Marked Corrupt   : 0
Total Pages Influx           : 0
Total Pages Encrypted        : 0
Total Pages Examined For Encryption: 0
Highest block SCN            : 1234 (0.1234)
)";

// dbverify's summary in Simplified Chinese, as NLS_LANG "SIMPLIFIED CHINESE_CHINA.AL32UTF8" prints it.
const QByteArray ChineseBanner = "\nDBVERIFY: Release 19.0.0.0.0 - Production on Fri Jan 10 08:00:00 2025\n\n"
                                 "DBVERIFY - \xe5\xbc\x80\xe5\xa7\x8b\xe9\xaa\x8c\xe8\xaf\x81 : " // 开始验证
                                 "FILE = /u02/oradata/prod/users01.dbf\n";
// The bytes are written as hex escapes, so the text does not depend on the encoding the source is
// read in. A hex escape swallows every hex digit that follows it, so a digit or a letter a to f
// directly behind one needs a split literal. The number of spaces before each colon also matters,
// because rows use it to pick out one line for replacement.
const QByteArray ChineseSummary =
    "\n\nDBVERIFY - \xe9\xaa\x8c\xe8\xaf\x81\xe5\xae\x8c\xe6\x88\x90\n\n"                        // 验证完成
    "\xe6\xa3\x80\xe6\x9f\xa5\xe7\x9a\x84\xe9\xa1\xb5\xe6\x80\xbb\xe6\x95\xb0         : 65536\n"         // 检查的页总数
    "\xe5\xa4\x84\xe7\x90\x86\xe7\x9a\x84\xe9\xa1\xb5\xe6\x80\xbb\xe6\x95\xb0 (\xe6\x95\xb0\xe6\x8d\xae) : 40211\n" // 处理的页总数 (数据)
    "\xe5\xa4\xb1\xe8\xb4\xa5\xe7\x9a\x84\xe9\xa1\xb5\xe6\x80\xbb\xe6\x95\xb0 (\xe6\x95\xb0\xe6\x8d\xae) : 0\n"     // 失败的页总数 (数据)
    "\xe5\xa4\xb1\xe8\xb4\xa5\xe7\x9a\x84\xe9\xa1\xb5\xe6\x80\xbb\xe6\x95\xb0 (\xe7\xb4\xa2\xe5\xbc\x95): 0\n"      // 失败的页总数 (索引)
    "\xe5\xa4\xb1\xe8\xb4\xa5\xe7\x9a\x84\xe9\xa1\xb5\xe6\x80\xbb\xe6\x95\xb0 (\xe5\x85\xb6\xe4\xbb\x96): 0\n"      // 失败的页总数 (其他)
    "\xe5\xa4\x84\xe7\x90\x86\xe7\x9a\x84\xe6\x80\xbb\xe9\xa1\xb5\xe6\x95\xb0 (\xe6\xae\xb5)  : 1\n"            // 处理的总页数 (段)
    "\xe5\xa4\xb1\xe8\xb4\xa5\xe7\x9a\x84\xe6\x80\xbb\xe9\xa1\xb5\xe6\x95\xb0 (\xe6\xae\xb5)  : 0\n"            // 失败的总页数 (段)
    "\xe7\xa9\xba\xe7\x9a\x84\xe9\xa1\xb5\xe6\x80\xbb\xe6\x95\xb0            : 11350\n"                       // 空的页总数
    "\xe6\xa0\x87\xe8\xae\xb0\xe4\xb8\xba\xe6\x8d\x9f\xe5\x9d\x8f\xe7\x9a\x84\xe6\x80\xbb\xe9\xa1\xb5\xe6\x95\xb0   : 0\n" // 标记为损坏的总页数
    "\xe6\xb5\x81\xe5\x85\xa5\xe7\x9a\x84\xe9\xa1\xb5\xe6\x80\xbb\xe6\x95\xb0           : 0\n"               // 流入的页总数
    "\xe5\x8a\xa0\xe5\xaf\x86\xe7\x9a\x84\xe6\x80\xbb\xe9\xa1\xb5\xe6\x95\xb0        : 0\n"                   // 加密的总页数
    "\xe6\x9c\x80\xe9\xab\x98\xe5\x9d\x97 SCN            : 1234 (0.1234)\n";                                     // 最高块 SCN

// The same words in GBK, as NLS_LANG "..._CHINA.ZHS16GBK" (Chinese Windows) prints them.
const QByteArray ChineseGbk = "DBVERIFY - \xbf\xaa\xca\xbc\xd1\xe9\xd6\xa4 : FILE = D:\\ORADATA\\USERS01.DBF\r\n" // 开始验证
                              "\xd2\xb3 10 \xc1\xf7\xc8\xeb - \xba\xdc\xbf\xc9\xc4\xdc\xca\xc7\xbd\xe9\xd6\xca\xcb\xf0\xbb\xb5\r\n" // 页 10 流入 - 很可能是介质损坏
                              "\r\nDBVERIFY - \xd1\xe9\xd6\xa4\xcd\xea\xb3\xc9\r\n"                             // 验证完成
                              "\xbc\xec\xb2\xe9\xb5\xc4\xd2\xb3\xd7\xdc\xca\xfd : 640\r\n"                     // 检查的页总数
                              "\xb1\xea\xbc\xc7\xce\xaa\xcb\xf0\xbb\xb5\xb5\xc4\xd7\xdc\xd2\xb3\xca\xfd : 0\r\n" // 标记为损坏的总页数
                              "\xc1\xf7\xc8\xeb\xb5\xc4\xd2\xb3\xd7\xdc\xca\xfd\xa3\xba" "1\r\n";                // 流入的页总数：

// 页 N 标记为损坏 / 页 N 流入 - 很可能是介质损坏, in UTF-8.
QByteArray chinesePage(int page, bool influx)
{
    // The parentheses around the choice are needed: + binds tighter than ?:, so without them the
    // text joined so far would become the condition. Both endings finish with the same word for
    // "corrupt", as the English lines do, so an influx line cannot be told from a corrupt one by
    // that word alone.
    return "\xe9\xa1\xb5 " + QByteArray::number(page)
           + (influx ? " \xe6\xb5\x81\xe5\x85\xa5 - \xe5\xbe\x88\xe5\x8f\xaf\xe8\x83\xbd\xe6\x98\xaf"
                       "\xe4\xbb\x8b\xe8\xb4\xa8\xe6\x8d\x9f\xe5\x9d\x8f\n"
                     : " \xe6\xa0\x87\xe8\xae\xb0\xe4\xb8\xba\xe6\x8d\x9f\xe5\x9d\x8f\n");
}

// The text comes in by value, so the shared constants stay as they are. It must hold bare "\n"
// line ends: a text that already has "\r\n" would come out with "\r\r\n".
QByteArray withLineEnds(QByteArray text, const char *eol)
{
    return text.replace("\n", eol);
}

// Changes every occurrence, so the search text has to be long enough to fit one line of the
// summary only. When nothing matches, the text comes back unchanged and without any warning, and
// the row then tests the unedited summary.
QByteArray replaced(QByteArray text, const char *before, const char *after)
{
    return text.replace(before, after);
}

// The notes the launcher appends after the output.
const QByteArray Terminated = "\r\n Terminated!";
// Ends in the same words as Terminated, so the size limit has to be recognized ahead of the plain
// termination. The rows expect "CutAtLimit" and not "Terminated" for it.
const QByteArray CutAtLimit = "\r\n log file is too big,break!\r\n Terminated!";
const QByteArray Crashed = "\r\n The dbverify program crashed!";

} // namespace

// Qt Test runs each private slot as a test. Where a slot has a partner with the suffix _data, that
// partner runs first and the test is repeated for each row it added; the last three slots have no
// partner and run once, looping over their own inputs. Nothing is kept in the object between
// tests. Q_OBJECT needs the moc include at the end of the file.
class TestVerdict : public QObject {
    Q_OBJECT

private slots:
    void fromOutput_data();
    void fromOutput();
    void storedRoundTrip_data();
    void storedRoundTrip();
    void texts_data();
    void texts();
    void fileBlockSize_data();
    void fileBlockSize();
    void blocks_data();
    void blocks();
    void cutShortIsNeverClean();
    void hugeOutput();
    void survivesAnyBytes();
};

// Each row is a complete captured output followed by what the verdict must store and show for it.
// The values after a row's name have to follow the order and types of the columns.
// storedRoundTrip() uses the same table, so a row added here is also checked for surviving
// storage.
void TestVerdict::fromOutput_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("code");
    QTest::addColumn<qint64>("badPages");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("text");

    // The column holds plain int because it is compared with the stored code, and a scoped enum
    // does not convert by itself. These casts follow the enum; the numeric values themselves are
    // pinned in texts_data().
    const int clean = int(Verdict::Kind::Clean);
    const int corrupt = int(Verdict::Kind::Corrupt);
    const int influx = int(Verdict::Kind::Influx);
    const int error = int(Verdict::Kind::Error);
    const int incomplete = int(Verdict::Kind::Incomplete);
    // Typed on purpose: Qt Test checks the type of each value against its column, and a bare 0
    // would be an int where a qint64 is expected. The counts below are wrapped in qint64() for the
    // same reason.
    const qint64 none = 0;

    QTest::newRow("clean, 8i summary") << Banner + Summary8i << clean << none << QString() << "Clean";
    QTest::newRow("clean, 19c summary, CR LF") << withLineEnds(Banner + Summary19c, "\r\n") << clean << none
                                               << QString() << "Clean";
    // With only "\r" left, the text holds no line feed at all, so a reader that splits at "\n"
    // would see one single line and find no summary.
    QTest::newRow("clean, CR only") << withLineEnds(Banner + Summary19c, "\r") << clean << none << QString()
                                    << "Clean";
    // Besides case, tabs and tight colons, this row has no count of examined pages. That still
    // reads as clean: only a count that is present and zero means nothing was checked.
    QTest::newRow("clean, labels in other case and spacing")
        << Banner + "DBVERIFY - VERIFICATION COMPLETE\nTOTAL PAGES FAILING(DATA):0\n\tTotal Pages Marked Corrupt:0\n"
                    "total pages influx :0\n"
        << clean << none << QString() << "Clean";
    // The note says the process was ended, but the summary had already been read to its last
    // count, so the finished result outweighs the note.
    QTest::newRow("clean after the end was terminated") << Banner + Summary8i + Terminated << clean << none
                                                        << QString() << "Clean";

    // Each bad page appears twice here, in a page line and in an address line, and the summary
    // gives 2 as well. The result must be 2 and not 4 or 6, so the sources confirm each other and
    // are not added up.
    QTest::newRow("stand-in, corrupt pages") << StandIn << corrupt << qint64(2) << "17,500" << "2 corrupt pages";
    // One page line against a summary of 12: the larger number becomes the count, while the detail
    // lists only the page that was named. Count and list may therefore differ in length.
    QTest::newRow("summary counts more than the lines show")
        << Banner + "Page 51897 is marked corrupt\n"
           + replaced(Summary8i, "Marked Corrupt   : 0", "Marked Corrupt   : 12")
        << corrupt << qint64(12) << "51897" << "12 corrupt pages";
    // The two failing counts, 1 for data and 1 for index, add up to the same two pages the lines
    // name. "failed with check code" counts as corrupt just as "marked corrupt" does.
    QTest::newRow("failing with check codes")
        << Banner + "Page 23 failed with check code 6110\nPage 24 failed with check code 6401\n"
           + replaced(replaced(Summary19c, "Failing   (Data) : 0", "Failing   (Data) : 1"), "Failing   (Index): 0",
                      "Failing   (Index): 1")
        << corrupt << qint64(2) << "23,24" << "2 corrupt pages";
    // No page lines here, so the number comes from the summary alone: 2 failing data pages + 1
    // failing segment page + 3 marked corrupt = 6. The detail stays empty because no page is
    // named.
    QTest::newRow("failing counts add to marked corrupt")
        << Banner + replaced(replaced(replaced(Summary19c, "Failing   (Data) : 0", "Failing   (Data) : 2"),
                                      "Failing   (Seg)  : 0", "Failing   (Seg)  : 1"),
                             "Marked Corrupt   : 0", "Marked Corrupt   : 3")
        << corrupt << qint64(6) << QString() << "6 corrupt pages";
    // Six different pages are named: 17, 500, 501, 502, 3999 and 4000. Page 17 comes twice and
    // counts once, the dots before "Page 502" do not hide it, and the half-written last line still
    // counts. The detail stops after five, so 4000 is in the number but not in the list.
    QTest::newRow("page lines only, summary cut off; repeats once, first five")
        << Banner + "Page 17 is marked corrupt\n***\nPage 500 is marked corrupt\nPage 17 is marked corrupt\n"
                    "Page 501 is marked corrupt\n..Page 502 is marked corrupt\nPage 3999 is marked corrupt\n"
                    "Page 4000 is marked corr"
           + CutAtLimit
        << corrupt << qint64(6) << "17,500,501,502,3999" << "6 corrupt pages";
    // The summary's labels cannot be read in this language, so the two page lines supply the
    // count. The same kind of summary without page lines gives an unknown, incomplete result
    // further down.
    QTest::newRow("localized summary after bad-page lines")
        << Banner + "Page 7 is marked corrupt\nPage 9 is marked corrupt\n\nDBVERIFY - Verification complete\n\n"
                    "Nombre total de pages examinées : 64\nNombre total de pages marquées corrompues : 2\n"
        << corrupt << qint64(2) << "7,9" << "2 corrupt pages";
    // A DBV- message about a block that is already marked is a finding, not a failure of the run,
    // so it gives one corrupt page instead of an error. It also outweighs the termination. The
    // detail is empty because the message gives an address and no page number.
    QTest::newRow("block already marked corrupt, then terminated")
        << Banner + "DBV-00200: Block, DBA 4194321, already marked corrupt\n" + Terminated << corrupt << qint64(1)
        << QString() << "1 corrupt page";
    // Corrupt outranks influx, and count and list then hold the corrupt page alone; page 3 is left
    // out of both. The summary's zero does not cancel what the page line said.
    QTest::newRow("corrupt and influx") << Banner + "Page 3 is influx - most likely media corrupt\n"
                                                   "Page 4 is marked corrupt\n" + Summary8i
                                        << corrupt << qint64(1) << "4" << "1 corrupt page";
    // 2^64 must not wrap to 0 and read as clean.
    QTest::newRow("count too large for any integer")
        << Banner + replaced(Summary8i, "Marked Corrupt   : 0", "Marked Corrupt   : 18446744073709551616")
        << corrupt << std::numeric_limits<qint64>::max() << QString() << "9223372036854775807 corrupt pages";
    // 1 + 9223372036854775807 is one more than a qint64 can hold. The sum has to stop at the
    // maximum, because a wrapped sum would turn negative and could pass for no bad pages.
    QTest::newRow("counts adding up past any integer")
        << Banner
               + replaced(replaced(Summary8i, "Marked Corrupt   : 0", "Marked Corrupt   : 1"),
                          "Failing   (Data) : 0", "Failing   (Data) : 9223372036854775807")
        << corrupt << std::numeric_limits<qint64>::max() << QString() << "9223372036854775807 corrupt pages";

    // The lines contain the word "corrupt" in "most likely media corrupt", yet they must count as
    // influx only. The expected kind is influx with two pages, not corrupt.
    QTest::newRow("influx lines") << Banner + "Page 51896 is influx - most likely media corrupt\n"
                                              "Page 51899 is influx - most likely media corrupt\n"
                                       + replaced(Summary8i, "Influx           : 0", "Influx           : 2")
                                  << influx << qint64(2) << "51896,51899" << "2 influx pages";
    // No line names the page, so the count comes from the summary and the detail is empty. The
    // text also has to use the singular for 1.
    QTest::newRow("influx in the summary only") << Banner + replaced(Summary19c, "Influx           : 0",
                                                                     "Influx           : 1")
                                                << influx << qint64(1) << QString() << "1 influx page";

    // The banner is cut off before the line that announces the file, as this error comes before
    // verification starts. The whole message goes into the detail, and the short text is its code
    // alone.
    QTest::newRow("DBV-00100") << Banner.first(Banner.indexOf("DBVERIFY - Verification starting"))
                                      + "DBV-00100: Specified FILE (/u02/oradata/prod/users01.dbf) not accessible\n"
                               << error << none
                               << "DBV-00100: Specified FILE (/u02/oradata/prod/users01.dbf) not accessible"
                               << "DBV-00100";
    // The message ends in "\r\n" and the expected detail does not, so the line end must be
    // stripped before the message is stored.
    QTest::newRow("DBV-00102 during verification")
        << Banner + "DBV-00102: File I/O error on FILE (/u02/oradata/prod/users01.dbf) during verification read "
                    "operation (-2)\r\n"
        << error << none
        << "DBV-00102: File I/O error on FILE (/u02/oradata/prod/users01.dbf) during verification read operation (-2)"
        << "DBV-00102";
    QTest::newRow("DBV-00103") << QByteArray("\nDBVERIFY: Release 19.0.0.0.0 - Production on Fri Jan 10 08:00:00 2025\n"
                                             "\nDBV-00103: Specified BLOCKSIZE (8192) differs from actual (16384)\n")
                               << error << none << "DBV-00103: Specified BLOCKSIZE (8192) differs from actual (16384)"
                               << "DBV-00103";
    // A read error does not stop dbverify: the summary that follows counts only what it could read.
    QTest::newRow("DBV-00102, then verification complete")
        << Banner + "DBV-00102: File I/O error on FILE (/u02/oradata/prod/users01.dbf) during verification read "
                    "operation (-2)\n" + Summary8i
        << error << none
        << "DBV-00102: File I/O error on FILE (/u02/oradata/prod/users01.dbf) during verification read operation (-2)"
        << "DBV-00102";
    // All the bad counts are zero and the summary is complete, so only the examined count keeps
    // this from reading as clean. The other page counts are left as they were, which shows that
    // they are not consulted instead.
    QTest::newRow("nothing examined")
        << Banner + replaced(Summary19c, "Examined         : 65536", "Examined         : 0") << error << none
        << "Nothing checked: dbverify examined 0 pages" << "Nothing checked";
    // The summary reports zero corrupt pages, but the message names a bad block, so the result is
    // one corrupt page. Compare the row before the last one: DBV-00102 with the same summary is an
    // error, so the message's code decides which way it goes.
    QTest::newRow("block already marked corrupt, complete run")
        << Banner + "DBV-00201: Block, DBA 4194321, marked corrupt for invalid redo application\n" + Summary8i
        << corrupt << qint64(1) << QString() << "1 corrupt page";
    // A file in ASM: dbverify logs in to an instance to read it.
    QTest::newRow("DBV-00112") << Banner.first(Banner.indexOf("DBVERIFY - Verification starting"))
                                      + "DBV-00112: USERID incorrectly specified\n"
                               << error << none << "DBV-00112: USERID incorrectly specified"
                               << "DBV-00112";
    QTest::newRow("ORA- of the login") << Banner.first(Banner.indexOf("DBVERIFY - Verification starting"))
                                              + "ORA-01017: invalid username/password; logon denied\n"
                                       << error << none << "ORA-01017: invalid username/password; logon denied"
                                       << "ORA-01017";
    // Only the line with the ORA- code is kept; the process and session lines after it must not
    // end up in the detail.
    QTest::newRow("ORA- of an instance that is down")
        << Banner.first(Banner.indexOf("DBVERIFY - Verification starting"))
               + "ORA-01034: ORACLE not available\nProcess ID: 0\nSession ID: 0 Serial number: 0\n"
        << error << none << "ORA-01034: ORACLE not available"
        << "ORA-01034";
    // The output starts directly with the message, without a banner, and ends with the termination
    // note. The error explains more than the note does, so it wins.
    QTest::newRow("DBV error, then terminated") << "DBV-00001: Illegal command line argument x" + Terminated
                                                << error << none << "DBV-00001: Illegal command line argument x"
                                                << "DBV-00001";

    QTest::newRow("Chinese, clean") << ChineseBanner + ChineseSummary << clean << none << QString() << "Clean";
    // The search text is the last character of the label, three spaces and ": 0". Only the line
    // for pages marked corrupt has exactly three spaces there, so only its count becomes 2.
    // Address lines repeat pages 17 and 500 in English and must not raise the count.
    QTest::newRow("Chinese, corrupt, address lines in English")
        << ChineseBanner + chinesePage(17, false) + "Corrupt block relative dba: 0x00400011 (file 1, block 17)\n"
               + chinesePage(500, false) + "Corrupt block relative dba: 0x004001f4 (file 1, block 500)\n"
               + replaced(ChineseSummary, "\xe6\x95\xb0   : 0", "\xe6\x95\xb0   : 2")
        << corrupt << qint64(2) << "17,500" << "2 corrupt pages";
    // A page line in English stands between Chinese texts, so both languages must be understood in
    // one output. The search text fits only the failing data count, as the processed data count
    // starts with a 4. One line and a count of 1 describe the same page, so the result is 1.
    QTest::newRow("Chinese, English page line, failing count")
        << ChineseBanner + "Page 23 failed with check code 6110\n"
               + replaced(ChineseSummary, "\xe6\x8d\xae) : 0", "\xe6\x8d\xae) : 1")
        << corrupt << qint64(1) << "23" << "1 corrupt page";
    // Eleven spaces before the colon single out the influx count; the line for pages marked
    // corrupt has three.
    QTest::newRow("Chinese, influx")
        << ChineseBanner + chinesePage(10, true)
               + replaced(ChineseSummary, "\xe6\x95\xb0           : 0", "\xe6\x95\xb0           : 1")
        << influx << qint64(1) << "10" << "1 influx page";
    // These labels have other bytes than the UTF-8 ones, and the influx label ends in a full-width
    // colon, which is two bytes in GBK. The page line also contains the word for "corrupt" and
    // still has to be influx.
    QTest::newRow("Chinese in GBK, influx") << ChineseGbk << influx << qint64(1) << "10" << "1 influx page";
    QTest::newRow("Chinese, nothing examined")
        << ChineseBanner + replaced(ChineseSummary, ": 65536", ": 0") << error << none
        << "Nothing checked: dbverify examined 0 pages" << "Nothing checked";

    QTest::newRow("terminated") << Banner + Terminated << incomplete << none << "Terminated" << "Terminated";
    // Both notes are present, and the closing of the window is the real cause, so "Closed" must
    // win over "Terminated".
    QTest::newRow("stopped as the window closed") << Banner + Terminated + "\r\n Stopped when Kestrix was closed.\r\n"
                                                  << incomplete << none << "Closed"
                                                  << "Stopped at close";
    // The same cause with the output split in two: the first section was ended, the second was not
    // begun. Its "Not checked" line mentions a termination too, and still the whole result is
    // "Closed".
    QTest::newRow("sections, stopped as the window closed")
        << "Section 1 of 2: blocks 1 to 10\r\n" + Banner + Terminated + "\r\n Stopped when Kestrix was closed.\r\n"
               + "Section 2 of 2: blocks 11 to 20\r\n Not checked: the check was terminated\r\n"
                 " Stopped when Kestrix was closed.\r\n"
        << incomplete << none << "Closed"
        << "Stopped at close";
    // The long run of letters has no line end of its own; the note is found because it starts with
    // one.
    QTest::newRow("cut at the limit") << Banner + QByteArray(10000, 'a') + CutAtLimit << incomplete << none
                                      << "CutAtLimit" << "Cut at size limit";
    QTest::newRow("crashed") << Banner + Crashed << incomplete << none << "Crashed" << "Crashed";
    // The limit is kept with the cause.
    QTest::newRow("timed out") << Banner + "\r\n Timed out after 90m!" << incomplete << none << "timed out after 90m"
                               << "Timed out after 90m";
    // The section past the limit ended the other one; its cause is the check's.
    QTest::newRow("sections, one timed out")
        << "Section 1 of 2: blocks 1 to 10\r\n" + Banner + Terminated + "\r\nSection 2 of 2: blocks 11 to 20\r\n"
               + Banner + "\r\n Timed out after 90m!"
        << incomplete << none << "timed out after 90m"
        << "Timed out after 90m";
    // Everything before the influx line is there and all its counts are zero, but the last count
    // is not. That is not enough for clean, so the termination note supplies the result.
    QTest::newRow("summary cut before its last count")
        << Banner + Summary8i.first(Summary8i.indexOf("Total Pages Influx")) + Terminated << incomplete << none
        << "Terminated" << "Terminated";
    // A check that can never run is an error, never just incomplete.
    QTest::newRow("could not execute") << QByteArray("Could not execute command line!\r\nNo such file or directory")
                                       << error << none
                                       << "Not started: the dbverify program could not be run (No such file or "
                                          "directory)"
                                       << "Not started";
    // The first line only tells which program was being run; the reason is on the second line and
    // is what the detail keeps after "Not started: ". The row above has its reason on the second
    // line as well, but there it goes in parentheses behind a fixed sentence.
    QTest::newRow("could not prepare") << QByteArray("Error while running /opt/oracle/bin/dbv\r\n"
                                                     "The dbverify program /opt/oracle/bin/dbv does not exist.\r\n")
                                       << error << none
                                       << "Not started: The dbverify program /opt/oracle/bin/dbv does not exist."
                                       << "Not started";
    QTest::newRow("empty") << QByteArray() << incomplete << none << "Unknown" << "Incomplete";
    // The length must be given because the data begins with a zero byte; without it the
    // constructor would stop there and make an empty array. The 15 covers fourteen written bytes
    // and the literal's closing zero.
    QTest::newRow("garbage") << QByteArray("\0\xff\xfe\x01PK\x03\x04\0\0\r\r\n\x80", 15) << incomplete << none
                             << "Unknown" << "Incomplete";
    // The line saying that verification is complete proves nothing by itself: without counts there
    // is no result to read.
    QTest::newRow("complete without a summary") << Banner + "\nDBVERIFY - Verification complete\n" << incomplete
                                                << none << "Unknown" << "Incomplete";
    QTest::newRow("complete, localized summary") << Banner + "\nDBVERIFY - Verification complete\n\n"
                                                             "Nombre total de pages examinées : 64\n"
                                                 << incomplete << none << "Unknown" << "Incomplete";
    // The words stand in the announced path and not in a line of dbverify's own, so they must not
    // count as the end of the run, even though both counts that follow are zero.
    QTest::newRow("the words in a file name")
        << QByteArray("DBVERIFY - Verification starting : FILE = /tmp/Verification complete\n"
                      "Total Pages Marked Corrupt : 0\nTotal Pages Influx : 0\n")
        << incomplete << none << "Unknown" << "Incomplete";
}

// Parses the row's output once and compares the three values that would be stored, then the short
// text made from them. The bad page count holds influx pages when the kind is influx, and is zero
// for errors and incomplete runs.
void TestVerdict::fromOutput()
{
    QFETCH(QByteArray, output);
    QFETCH(int, code);
    QFETCH(qint64, badPages);
    QFETCH(QString, detail);
    QFETCH(QString, text);

    const Verdict v = Verdict::fromOutput(output);
    QCOMPARE(v.storedCode(), code);
    QCOMPARE(v.storedBadPages(), badPages);
    QCOMPARE(v.storedDetail(), detail);
    QCOMPARE(v.text(), text);
}

// The columns that the round trip does not fetch are simply left unread.
void TestVerdict::storedRoundTrip_data()
{
    fromOutput_data();
}

// Code, count and detail are all that is handed to fromStored(), never the output. Everything
// shown later must therefore follow from those three, and a verdict that kept something else from
// parsing would differ here. The detail is compared once more at the end, so storing a restored
// verdict again changes nothing.
void TestVerdict::storedRoundTrip()
{
    QFETCH(QByteArray, output);
    const Verdict parsed = Verdict::fromOutput(output);
    const Verdict stored = Verdict::fromStored(parsed.storedCode(), parsed.storedBadPages(), parsed.storedDetail());
    QCOMPARE(stored.kind(), parsed.kind());
    QCOMPARE(stored.cause(), parsed.cause());
    QCOMPARE(stored.pages(), parsed.pages());
    QCOMPARE(stored.text(), parsed.text());
    QCOMPARE(stored.description(), parsed.description());
    QCOMPARE(stored.monitoringExitCode(), parsed.monitoringExitCode());
    QCOMPARE(stored.storedDetail(), parsed.storedDetail());
}

// These rows skip parsing and start from stored values, written as plain numbers. They also fix
// the exit codes for monitoring: 0 for clean, 1 for influx, 2 for both corrupt and error, 3 for
// incomplete.
void TestVerdict::texts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<qint64>("badPages");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<Verdict::Kind>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("word");

    // The codes are stored: these rows pin them.
    QTest::newRow("clean") << 1 << qint64(0) << QString() << Verdict::Kind::Clean << "Clean"
                           << "Verification complete; no corrupt pages" << 0 << "clean";
    // The stored list is plain numbers, and the description folds neighbours together: 500,501,502
    // becomes 500-502. Five pages are counted and five are listed, so no ellipsis follows.
    QTest::newRow("corrupt, all listed") << 2 << qint64(5) << "17,500,501,502,3999" << Verdict::Kind::Corrupt
                                         << "5 corrupt pages"
                                         << "5 corrupt pages: 17, 500-502, 3999" << 2 << "corrupt";
    // 40 pages are counted but only two are listed, so the description ends in an ellipsis to show
    // that the list is not the whole.
    QTest::newRow("corrupt, more than listed") << 2 << qint64(40) << "17,500" << Verdict::Kind::Corrupt
                                               << "40 corrupt pages" << "40 corrupt pages: 17, 500, …" << 2 << "corrupt";
    QTest::newRow("corrupt, one") << 2 << qint64(1) << "7" << Verdict::Kind::Corrupt << "1 corrupt page"
                                  << "1 corrupt page: 7" << 2 << "corrupt";
    QTest::newRow("influx") << 3 << qint64(3) << QString() << Verdict::Kind::Influx << "3 influx pages"
                            << "Pages in flux; run the check again" << 1 << "influx";
    QTest::newRow("influx, listed") << 3 << qint64(1) << "51896" << Verdict::Kind::Influx << "1 influx page"
                                    << "Pages in flux: 51896; run the check again" << 1 << "influx";
    QTest::newRow("error")
        << 4 << qint64(0)
        << "DBV-00102: File I/O error on FILE (/u02/users01.dbf) during "
           "verification read operation (-2)"
        << Verdict::Kind::Error << "DBV-00102"
        << "DBV-00102: File I/O error on FILE (/u02/users01.dbf) during verification read operation (-2)" << 2
        << "error";
    // The size comes from the last parentheses of the message and is added behind it. The short
    // text stays the code alone.
    QTest::newRow("wrong block size names the file's")
        << 4 << qint64(0) << "DBV-00103: Specified BLOCKSIZE (8192) differs from actual (16384)" << Verdict::Kind::Error
        << "DBV-00103"
        << "DBV-00103: Specified BLOCKSIZE (8192) differs from actual (16384); the file says 16384" << 2 << "error";
    // For an incomplete run the detail is a fixed word and not a sentence; the text and the
    // description are both looked up from it. Renaming the word would break verdicts already
    // stored.
    QTest::newRow("incomplete, cut") << 5 << qint64(0) << "CutAtLimit" << Verdict::Kind::Incomplete
                                     << "Cut at size limit"
                                     << "The output passed the size limit and the check was stopped" << 3 << "incomplete";
    QTest::newRow("not started") << 4 << qint64(0) << "Not started: The block size of /u02/users01.dbf is 0."
                                 << Verdict::Kind::Error << "Not started"
                                 << "Not started: The block size of /u02/users01.dbf is 0." << 2 << "error";
    QTest::newRow("nothing checked") << 4 << qint64(0) << "Nothing checked: dbverify examined 0 pages"
                                     << Verdict::Kind::Error << "Nothing checked"
                                     << "Nothing checked: dbverify examined 0 pages" << 2 << "error";
    // Stored so by older versions.
    QTest::newRow("incomplete, not started") << 5 << qint64(0) << "NotStarted" << Verdict::Kind::Incomplete
                                             << "Not started" << "The dbverify program could not be started" << 3 << "incomplete";
    // A code outside the known ones must not fail or pass for a good result. It becomes
    // incomplete, and the count of 3 and the page 17 stored with it do not show up in the text or
    // the description.
    QTest::newRow("unknown code") << 99 << qint64(3) << "17" << Verdict::Kind::Incomplete << "Incomplete"
                                  << "The check did not complete, or its output could not be read" << 3 << "incomplete";
}

// Restores a verdict from the row's three stored values and checks each way it is presented,
// including word(), which no other test here covers.
void TestVerdict::texts()
{
    QFETCH(int, code);
    QFETCH(qint64, badPages);
    QFETCH(QString, detail);
    QFETCH(Verdict::Kind, kind);
    QFETCH(QString, text);
    QFETCH(QString, description);
    QFETCH(int, exitCode);
    QFETCH(QString, word);

    const Verdict v = Verdict::fromStored(code, badPages, detail);
    QCOMPARE(v.kind(), kind);
    QCOMPARE(v.text(), text);
    QCOMPARE(v.description(), description);
    QCOMPARE(v.monitoringExitCode(), exitCode);
    QCOMPARE(v.word(), word);
}

void TestVerdict::fileBlockSize_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("size"); // 0: none

    QTest::newRow("DBV-00103") << QByteArray("DBV-00103: Specified BLOCKSIZE (8192) differs from actual (16384)\n")
                               << 16384;
    // Each section repeats the same message. One size has to come out of it, 4096, the actual size
    // and not the specified 32768.
    QTest::newRow("DBV-00103 in sections")
        << QByteArray("Section 1 of 2: blocks 1 to 10\r\nDBV-00103: Specified BLOCKSIZE (32768) differs from actual "
                      "(4096)\r\nSection 2 of 2: blocks 11 to 20\r\nDBV-00103: Specified BLOCKSIZE (32768) differs "
                      "from actual (4096)\r\n")
        << 4096;
    // As an older stand-in stored it.
    QTest::newRow("no size named") << QByteArray("DBV-00103: Specified BLOCKSIZE (8192) differs from actual (file size "
                                                 "20000 is not a multiple of it)\n")
                                   << 0;
    // 3000 is a number in the right place but not a power of two, so it must not be offered as a
    // block size.
    QTest::newRow("not a block size") << QByteArray(
        "DBV-00103: Specified BLOCKSIZE (8192) differs from actual (3000)\n")
                                      << 0;
    // A valid size in parentheses does not count when the message has another code; only DBV-00103
    // speaks of the file's block size.
    QTest::newRow("another error") << QByteArray("DBV-00100: Specified FILE (/u02/16384) not accessible (16384)\n")
                                   << 0;
    QTest::newRow("clean") << Banner + Summary8i << 0;
}

// What a one-click fix of the task's block size takes, from output and from
// the stored verdict alike.
void TestVerdict::fileBlockSize()
{
    QFETCH(QByteArray, output);
    QFETCH(int, size);
    const Verdict parsed = Verdict::fromOutput(output);
    const Verdict stored = Verdict::fromStored(parsed.storedCode(), parsed.storedBadPages(), parsed.storedDetail());
    // Turns the table's 0 into an empty optional, which differs from an optional that holds 0.
    const std::optional<int> expected = size ? std::optional<int>(size) : std::nullopt;
    QCOMPARE(parsed.fileBlockSize(), expected);
    QCOMPARE(stored.fileBlockSize(), expected);
    // The hint in the description must appear exactly when a size was found. For a row without
    // one, the ending looked for is "; the file says 0", which must not be there.
    QCOMPARE(parsed.description().endsWith(QStringLiteral("; the file says %1").arg(size)), size != 0);
}

// Expected blocks are written as text with neighbours folded into ranges. The verified column is
// separate from the bad blocks: a run can name corrupt blocks and still have checked the whole
// file to its end.
void TestVerdict::blocks_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("corrupt");
    QTest::addColumn<QString>("influx");
    QTest::addColumn<QString>("verified"); // the ranges checked to the end; "1-" for the whole file

    const QString none;
    const QString whole = QStringLiteral("1-");
    QTest::newRow("clean") << Banner + Summary8i << none << none << whole;
    QTest::newRow("stand-in, page and address lines") << StandIn << "17, 500" << none << whole;
    QTest::newRow("failing with check codes")
        << Banner + "Page 23 failed with check code 6110\nPage 24 failed with check code 6401\n" + Summary19c << "23-24"
        << none << whole;
    // The cut line still names its page; a cut run verified nothing.
    QTest::newRow("cut at the limit")
        << Banner
               + "Page 17 is marked corrupt\nPage 500 is marked corrupt\nPage 17 is marked corrupt\n"
                 "Page 501 is marked corrupt\n..Page 502 is marked corrupt\nPage 3999 is marked corr"
               + CutAtLimit
        << "17, 500-502, 3999" << none << none;
    // The message gives an address whose lower 22 bits are the block: 4194321 - 4194304 = 17. The
    // run was terminated, so no range counts as verified.
    QTest::newRow("DBV-00200, terminated")
        << Banner + "DBV-00200: Block, DBA 4194321, already marked corrupt\n" + Terminated << "17" << none << none;
    // The address has a higher file number this time: 71303179 = 17 * 4194304 + 11, which leaves
    // block 11. The run completed, so the whole file counts as verified.
    QTest::newRow("DBV-00201, complete")
        << Banner + "DBV-00201: Block, DBA 71303179, marked corrupt for invalid redo application\n" + Summary8i << "11"
        << none << whole;
    QTest::newRow("corrupt and influx") << Banner
                                               + "Page 3 is influx - most likely media corrupt\n"
                                                 "Page 4 is marked corrupt\n"
                                               + Summary8i
                                        << "4"
                                        << "3" << whole;
    // dbv names an influx block's address too: that makes it no corrupt one.
    QTest::newRow("influx with its address line")
        << Banner
               + "Page 51896 is influx - most likely media corrupt\n"
                 "Corrupt block relative dba: 0x0100cab8 (file 4, block 51896)\n"
                 "Fractured block found during dbv: \n"
                 "Page 51899 is influx - most likely media corrupt\n"
               + replaced(Summary8i, "Influx           : 0", "Influx           : 2")
        << none << "51896, 51899" << whole;
    // Without a page line in front of it that says influx, an address line is enough to name a
    // corrupt block. There is no summary, so nothing is verified.
    QTest::newRow("an address line alone") << Banner + "Corrupt block relative dba: 0x01000011 (file 4, block 17)\n"
                                           << "17" << none << none;
    QTest::newRow("Chinese, corrupt, address lines in English")
        << ChineseBanner + chinesePage(17, false) + "Corrupt block relative dba: 0x00400011 (file 1, block 17)\n"
               + chinesePage(500, false) + "Corrupt block relative dba: 0x004001f4 (file 1, block 500)\n"
               + replaced(ChineseSummary, "\xe6\x95\xb0   : 0", "\xe6\x95\xb0   : 2")
        << "17, 500" << none << whole;
    QTest::newRow("Chinese in GBK, influx") << ChineseGbk << none << "10" << whole;
    // The summary is complete, but some blocks could not be read and the output does not tell
    // which. No range may be called verified.
    QTest::newRow("DBV-00102, then complete")
        << Banner
               + "DBV-00102: File I/O error on FILE (/u02/oradata/prod/users01.dbf) during verification read "
                 "operation (-2)\n"
               + Summary8i
        << none << none << none;
    QTest::newRow("nothing examined") << Banner
                                             + replaced(Summary19c, "Examined         : 65536", "Examined         : 0")
                                      << none << none << none;
    // The first line says the program did not run, so the page line after it must not be taken for
    // a finding.
    QTest::newRow("could not execute") << QByteArray("Could not execute command line!\r\nPage 5 is marked corrupt")
                                       << none << none << none;
    // The two sections touch, 1 to 10 and 11 to 20, and join into one range. It ends at 20 and not
    // at the open end of the file, because the section headers state their last block.
    QTest::newRow("sections of a whole file")
        << "Section 1 of 2: blocks 1 to 10\r\n" + Banner + Summary8i + "\r\nSection 2 of 2: blocks 11 to 20\r\n"
               + Banner + "Page 15 is marked corrupt\n" + Summary8i
        << "15" << none << "1-20";
    // The first section keeps its result although the second was not checked, so verified ranges
    // are decided section by section.
    QTest::newRow("sections, the second not checked")
        << "Section 1 of 2: blocks 1 to 10\r\n" + Banner + "Page 4 is marked corrupt\n" + Summary8i
               + "\r\nSection 2 of 2: blocks 11 to 20\r\n Not checked: the check was terminated\r\n"
        << "4" << none << "1-10";
    // The sections neither begin at block 1 nor touch each other, which marks the run as a recheck
    // of chosen blocks. Block 17 is bad and yet lies in a verified range, since that range was
    // checked to its end.
    QTest::newRow("sections of the bad blocks alone")
        << "Section 1 of 2: blocks 17 to 17\r\n" + Banner + "Page 17 is marked corrupt\n" + Summary8i
               + "\r\nSection 2 of 2: blocks 500 to 502\r\n" + Banner + Summary8i
        << "17" << none << "17, 500-502";
}

// What the register of bad blocks keeps of a run: the blocks it names, and
// the ranges in which it found every other block good.
void TestVerdict::blocks()
{
    // Corrupt and influx blocks are read from the same result and compared as text, so order and
    // folding are checked along with the numbers.
    QFETCH(QByteArray, output);
    QFETCH(QString, corrupt);
    QFETCH(QString, influx);
    QFETCH(QString, verified);
    const LogBlocks blocks = readLogBlocks(output);
    QCOMPARE(blocksText(blocks.blocksOf(BlockKind::Corrupt)), corrupt);
    QCOMPARE(blocksText(blocks.blocksOf(BlockKind::Influx)), influx);
    QList<BlockRange> ranges = blocks.verified;
    QString verifiedText = rangesText(ranges);
    // An open range is written with its first block and a bare dash, to match the "1-" of the
    // table; ToFileEnd is a marker and not a block number to print.
    if (ranges.size() == 1 && ranges.first().last == ToFileEnd)
        verifiedText = QStringLiteral("%1-").arg(ranges.first().first);
    QCOMPARE(verifiedText, verified);
    // A task of its own start and end block: the run checked those alone.
    if (verified == QLatin1String("1-"))
        QCOMPARE(withinTask(blocks.verified, 40, 90), (QList<BlockRange>{{40, 90}}));
    // Sections that are not the whole file in order are a check of chosen blocks.
    QCOMPARE(blocks.recheck, QByteArray(QTest::currentDataTag()).contains("bad blocks alone"));
}

// Output can be cut anywhere; only a summary read to its last count is clean.
void TestVerdict::cutShortIsNeverClean()
{
    const QByteArray clean = withLineEnds(Banner + Summary8i, "\r\n");
    // The line is 32 characters up to its digit: 18 for the label, 11 spaces and 3 for ": 0". The
    // line end behind it is not needed, so the result is clean from the digit on.
    const qsizetype summaryEnd = clean.indexOf("Total Pages Influx           : 0") + 32;
    // Runs from the empty output to the complete one, both included.
    for (qsizetype size = 0; size <= clean.size(); ++size) {
        const Verdict v = Verdict::fromOutput(clean.first(size));
        // Compares two conditions for equality, so it fails both when a shorter cut reads as clean
        // and when a long enough one does not.
        QVERIFY2((v.kind() == Verdict::Kind::Clean) == (size >= summaryEnd), clean.first(size).constData());
    }
    // This output has corrupt pages, so no cut of it may be clean, neither the full text nor one
    // that ends before the first bad page.
    for (qsizetype size = 0; size <= StandIn.size(); ++size)
        QVERIFY2(Verdict::fromOutput(StandIn.first(size)).kind() != Verdict::Kind::Clean,
                 StandIn.first(size).constData());
    const QByteArray chinese = ChineseBanner + ChineseSummary;
    // Counted in bytes: 3 for the label's last character, 11 spaces and 3 for ": 0" make 17. The
    // encryption and SCN lines that follow are not needed for a clean result.
    const qsizetype chineseEnd = chinese.indexOf("\xe6\x95\xb0           : 0") + 17;
    for (qsizetype size = 0; size <= chinese.size(); ++size) {
        const Verdict v = Verdict::fromOutput(chinese.first(size));
        QVERIFY2((v.kind() == Verdict::Kind::Clean) == (size >= chineseEnd), chinese.first(size).constData());
    }
}

void TestVerdict::hugeOutput()
{
    // Every page is counted once however many there are and however often they repeat.
    QByteArray pages = Banner;
    // Page 100000 is named again after every other line, which makes 200000 lines for 100000
    // different pages. Counting lines would give twice the right number, and a slow search for
    // repeats would show in the running time.
    for (int page = 100000; page > 0; --page)
        pages += "Page " + QByteArray::number(page) + " is marked corrupt\nPage 100000 is marked corrupt\n";
    const Verdict corrupt = Verdict::fromOutput(pages);
    QCOMPARE(corrupt.badPages(), qint64(100000));
    // The pages come in falling order, so this shows that the detail keeps the first five as they
    // appeared and does not sort them.
    QCOMPARE(corrupt.storedDetail(), QStringLiteral("100000,99999,99998,99997,99996"));

    // A message line without end keeps only its start.
    const QByteArray runaway = "DBV-00100: Specified FILE (" + QByteArray(4 << 20, 'x');
    // The line goes on for four million characters with no end. The code must still be recognized
    // at its start, and the detail must stay under 1000 characters so that a stored verdict
    // remains small.
    const Verdict error = Verdict::fromOutput(runaway);
    QCOMPARE(error.text(), QStringLiteral("DBV-00100"));
    QVERIFY(error.storedDetail().startsWith(QStringLiteral("DBV-00100: Specified FILE (xxx")));
    QVERIFY(error.storedDetail().size() < 1000);
}

// Whatever the bytes, a verdict comes back and survives storage.
void TestVerdict::survivesAnyBytes()
{
    // The seed is fixed, so each run tries the same inputs and a failure can be repeated.
    QRandomGenerator random(20250304);
    const QByteArray real = StandIn + Summary19c + CutAtLimit;
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes;
        // Even rounds use pure noise of 0 to 199 bytes. Odd rounds cut realistic output at a
        // random place and change a few bytes, which gets much further into the parsing than noise
        // does.
        if (round % 2 == 0) {
            bytes.resize(random.bounded(200));
            for (char &c : bytes)
                c = char(random.bounded(256));
        } else {
            // bounded() excludes its upper limit, so the + 1 lets the complete text come up as
            // well.
            bytes = real.first(random.bounded(int(real.size()) + 1));
            // Overwrites up to seven bytes with characters that matter to parsing: zero, line
            // ends, colon, digit, space and dash. The test for empty is needed because there is no
            // position to pick in an empty array. The literal holds seven characters before its
            // closing zero, hence bounded(7).
            for (int flips = random.bounded(8); flips > 0 && !bytes.isEmpty(); --flips)
                bytes[random.bounded(int(bytes.size()))] = "\0\r\n:9 -"[random.bounded(7)];
        }
        const Verdict v = Verdict::fromOutput(bytes);
        const Verdict stored = Verdict::fromStored(v.storedCode(), v.storedBadPages(), v.storedDetail());
        QCOMPARE(stored.description(), v.description());
        // The four exit codes are 0 to 3, and even unreadable output must map to one of them.
        QVERIFY(v.monitoringExitCode() >= 0 && v.monitoringExitCode() <= 3);
    }
}

// Makes a main() without an application object, as these tests work on byte arrays and strings and
// need no event loop. The moc output is included after it because the class is declared in this
// source file and not in a header.
QTEST_APPLESS_MAIN(TestVerdict)
#include "test_verdict.moc"
