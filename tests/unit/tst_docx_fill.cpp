/*
 * Fills, checks and analyses DOCX packages built in memory by DocxBuilder, and compares the
 * resulting XML, entry names and bytes with exact expectations. Tests of the fill also hand their
 * output to keep(), which writes it to a temporary directory together with the text and picture
 * count a reader should find; checksTemplatesOnUpload stores its own files in opened_. The last
 * two slots read those files back through an independent reader, one batch per list. Qt Test runs
 * slots in the order of declaration, so these two have to come after the slots that store files,
 * and they skip when their list is empty, as happens when a single test is run alone.
 */
#include "common/docx_builder.h"
#include "services/docx/docx_analysis.h"
#include "services/docx/docx_fill.h"
#include "services/zip_archive.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <QtConcurrent>
#include <functional>

using namespace velmora;
using namespace velmora::docx;
using velmora::test::DocxBuilder;

namespace
{

// Entry name of the main body, which partText reads when no other part is named.
const QString kDoc = QStringLiteral("word/document.xml");

// One run holding one text element. The text goes in as raw markup, so a caller has to escape
// special characters itself, and no xml:space attribute is written; where an expected string shows
// that attribute, the fill has added it.
QString r(const QString& text)
{
    return QStringLiteral("<w:r><w:t>") + text + QStringLiteral("</w:t></w:r>");
}
// Takes finished run markup, not plain text. Several calls joined with + give several paragraphs.
QString p(const QString& runs)
{
    return QStringLiteral("<w:p>") + runs + QStringLiteral("</w:p>");
}

// Unpacks the archive anew on each call. Decoding replaces invalid UTF-8 with U+FFFD, so a test
// that cares about exact bytes has to compare ZipArchive entries instead.
QString partText(const QByteArray& docx, const QString& name = kDoc)
{
    return QString::fromUtf8(ZipArchive::read(docx).entry(name));
}

// Parses the whole text and writes to error on failure only. The reader processes namespaces by
// default, so a prefix that no enclosing element declares counts as an error just like an unclosed
// tag.
bool wellFormed(const QString& xml, QString* error)
{
    QXmlStreamReader reader(xml);
    // atEnd() also becomes true after an error, so malformed input ends the loop instead of
    // spinning in it.
    while (!reader.atEnd())
        reader.readNext();
    // The offset counts characters of the text passed in, so it can be looked up directly in the
    // XML that a failure message prints.
    if (reader.hasError())
        *error = reader.errorString() + QStringLiteral(" at ") +
                 QString::number(reader.characterOffset());
    return !reader.hasError();
}

// Most significant byte first: 1000 is 0x3E8 and becomes 00 00 03 E8. Each char() cast keeps just
// the low eight bits of the shifted value.
void appendBe32(QByteArray& b, quint32 v)
{
    b.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

// The start of a PNG file: signature and header chunk carrying the pixel size.
QByteArray pngHeader(quint32 width, quint32 height)
{
    // These are 16 bytes, which puts the width at offsets 16 to 19 and the height at 20 to 23. The
    // truncated row in pictureSize_data depends on these positions.
    QByteArray b = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    appendBe32(b, width);
    appendBe32(b, height);
    // The chunk's checksum is left at zero and no pixel data follows, so the result suits code
    // that reads the size but not an image decoder.
    b.append(QByteArray::fromHex("0802000000") + QByteArray(4, '\0'));
    return b;
}

// The start of a JPEG file: an APP0 segment, then a start-of-frame of the given kind.
QByteArray jpegHeader(quint16 width, quint16 height, quint8 frameMarker = 0xC0)
{
    // The fixed start is 20 bytes long. After the marker and three more bytes the height stands at
    // offsets 25 and 26 and the width at 27 and 28, so cutting the data to 30 bytes still leaves
    // both sizes in it.
    QByteArray b = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000");
    b.append(char(0xFF)).append(char(frameMarker)).append(QByteArray::fromHex("001108"));
    // JPEG stores the height before the width, the reverse of PNG. For 1000 by 500 the bytes are
    // 01 F4 03 E8.
    b.append(char(height >> 8)).append(char(height)).append(char(width >> 8)).append(char(width));
    b.append(QByteArray::fromHex("03012200021101031101ffd9"));
    return b;
}

// Relationship type for pictures, put into both template and expected XML. As a plain char array
// it is wrapped in QLatin1String at its uses so that arg() can take it.
const char* kImageRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

} // namespace

// One object serves the whole run, so the members below carry over from slot to slot and from data
// row to data row. A slot whose name ends in _data supplies the rows, and Qt Test then calls the
// slot of the same name without that ending once for each row.
class TestDocxFill : public QObject
{
    Q_OBJECT

    struct OracleCheck {
        // Doubles as the key under which the reader's result is looked up, so no two checks may
        // share a path.
        QString path;
        // Substrings to look for in the text the reader extracts, not in the XML; escaping and run
        // boundaries therefore play no part here.
        QStringList present;
        // Substrings that must not turn up in that same extracted text. An empty list checks
        // nothing.
        QStringList absent;
        // A negative count means that the number of pictures is not compared.
        int pictures = -1;
    };
    // Removed together with the test object, so the files written by early slots still exist when
    // the last ones read them.
    QTemporaryDir dir_;
    // Grows by one entry for each successful keep(); its size also numbers the next file.
    QList<OracleCheck> checks_;
    // Unlike an entry in checks_, one here may expect the reader to fail.
    QList<QPair<QString, bool>> opened_; // filled file, whether the reader must open it

    // Files handed to the independent reader at the end of the run.
    void keep(const QByteArray& filled, const QStringList& present, const QStringList& absent,
              int pictures = -1)
    {
        // The first file is filled_0.docx, the next filled_1.docx. The name stays unique because
        // the append below follows each successful write.
        const QString path = dir_.filePath(QStringLiteral("filled_%1.docx").arg(checks_.size()));
        // On failure QVERIFY returns from keep() alone, not from the calling test. The failure is
        // recorded and the append is skipped, so the reader is not asked for a file that was not
        // written.
        QVERIFY(test::writeFile(path, filled));
        checks_.append({path, present, absent, pictures});
    }

private slots:
    void fillsText_data();
    void fillsText();
    void headersFootersAndOtherParts();
    void pictureSize_data();
    void pictureSize();
    void pictureRunAndNumbering();
    void textBesidePicture_data();
    void textBesidePicture();
    void missingBookkeepingParts_data();
    void missingBookkeepingParts();
    void pictureOccurrences();
    void picturesInUnusualTemplates();
    void selfClosedRelationshipsRoot();
    void picturesInHeaderAndFooter();
    void rejectsBadTemplates_data();
    void rejectsBadTemplates();
    void rejectsZipBomb();
    void refusesOversizedPart();
    void checksTemplatesOnUpload_data();
    void checksTemplatesOnUpload();
    void concurrentCallsAgree();
    void safeFilenames_data();
    void safeFilenames();
    // A new test that calls keep() or appends to opened_ belongs above this line; declared further
    // down, its files would be stored but not read back.
    void independentReaderAgrees();
    void readerAgreesWithTheCheck();
};

// Each row gives paragraph markup, the values, XML fragments that must or must not occur in the
// filled body, and text for the reader. The fragments are literal, so they also pin down which run
// receives a value and which attributes are added.
void TestDocxFill::fillsText_data()
{
    QTest::addColumn<QString>("body");
    // An ordered list of pairs, not a map: the two rows with colliding keys hold the same pairs in
    // opposite order and expect different results.
    QTest::addColumn<OrderedValues>("values");
    QTest::addColumn<QStringList>("xmlPresent");
    QTest::addColumn<QStringList>("xmlAbsent");
    // Not checked against the XML in fillsText but passed to keep(), so a wrong string here shows
    // up as a failure of independentReaderAgrees.
    QTest::addColumn<QStringList>("textPresent");

    const OrderedValues name{{QStringLiteral("HoTen"), QStringLiteral("Nguyễn Văn A")}};
    // The bare key without guillemets. Finding it anywhere in the filled body means that part of
    // the placeholder was left behind.
    const QString nameAbsent = QStringLiteral("HoTen");

    // The new text neither starts nor ends with a blank, so its element must stay free of an
    // xml:space attribute.
    QTest::newRow("simple placeholder in one text element")
        << p(r(QStringLiteral("Họ tên: «HoTen»"))) << name
        << QStringList{QStringLiteral("<w:t>Họ tên: Nguyễn Văn A</w:t>")} << QStringList{nameAbsent}
        << QStringList{QStringLiteral("Họ tên: Nguyễn Văn A")};
    // The value goes to the text element lying wholly between the guillemets and so takes on its
    // bold type. The two outer runs are not removed; they stay with empty text elements.
    QTest::newRow("placeholder split over three runs")
        << p(QStringLiteral("<w:r><w:t>«</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>HoTen</w:t>"
                            "</w:r><w:r><w:t>»</w:t></w:r>"))
        << name
        << QStringList{QStringLiteral("<w:r><w:t></w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>"
                                      "Nguyễn Văn A</w:t></w:r><w:r><w:t></w:t></w:r>")}
        << QStringList{nameAbsent, QStringLiteral("«"), QStringLiteral("»")}
        << QStringList{QStringLiteral("Nguyễn Văn A")};
    // Of "Ông «Ho", "Te" and "n» đến" just "Te" lies wholly between the guillemets, so it becomes
    // the value while its neighbours keep what stands outside the placeholder. The absent strings
    // include the angle bracket so that they match a leftover half of the key at the edge of an
    // element.
    QTest::newRow("split key with letters beside the guillemets")
        << p(QStringLiteral("<w:r><w:t xml:space=\"preserve\">Ông «Ho</w:t></w:r><w:r><w:t>Te"
                            "</w:t></w:r><w:r><w:t xml:space=\"preserve\">n» đến</w:t></w:r>"))
        << name
        << QStringList{QStringLiteral(
               "<w:t xml:space=\"preserve\">Ông </w:t></w:r><w:r><w:t>Nguyễn Văn A</w:t></w:r>"
               "<w:r><w:t xml:space=\"preserve\"> đến</w:t></w:r>")}
        << QStringList{QStringLiteral("Ho<"), QStringLiteral(">n")}
        << QStringList{QStringLiteral("Ông Nguyễn Văn A đến")};
    // Neither element lies wholly between the guillemets, so the value joins the first one the
    // placeholder touches, after "Ông ". The second keeps " đến", which now begins with a blank,
    // and therefore gains xml:space="preserve" to keep that blank from being dropped.
    QTest::newRow("split key with no whole text element")
        << p(QStringLiteral("<w:r><w:t>Ông «Ho</w:t></w:r><w:r><w:rPr><w:i/></w:rPr>"
                            "<w:t>Ten» đến</w:t></w:r>"))
        << name
        << QStringList{QStringLiteral("<w:r><w:t>Ông Nguyễn Văn A</w:t></w:r><w:r><w:rPr><w:i/>"
                                      "</w:rPr><w:t xml:space=\"preserve\"> đến</w:t></w:r>")}
        << QStringList{QStringLiteral("Ten")}
        << QStringList{QStringLiteral("Ông Nguyễn Văn A đến")};
    // Blanks around the key do not take part in the lookup, and they vanish along with the
    // guillemets: the full stop directly follows the value.
    QTest::newRow("spaces inside the guillemets")
        << p(r(QStringLiteral("Ông «  HoTen »."))) << name
        << QStringList{QStringLiteral("<w:t>Ông Nguyễn Văn A.</w:t>")} << QStringList{nameAbsent}
        << QStringList{QStringLiteral("Ông Nguyễn Văn A.")};
    // The result between the separate and end marks is filled and the marks stay, but the
    // instruction goes. If MERGEFIELD stayed, a field update in a word processor could replace the
    // filled-in value.
    QTest::newRow("merge field shows the value, instruction gone")
        << p(QStringLiteral(
               "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
               "xml:space=\"preserve\"> MERGEFIELD HoTen \\* MERGEFORMAT </w:instrText></w:r>"
               "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>«HoTen»</w:t></w:r>"
               "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"))
        << name
        << QStringList{QStringLiteral("<w:t>Nguyễn Văn A</w:t>"),
                       QStringLiteral("<w:fldChar w:fldCharType=\"separate\"/>")}
        << QStringList{QStringLiteral("instrText"), QStringLiteral("MERGEFIELD")}
        << QStringList{QStringLiteral("Nguyễn Văn A")};
    // A key with no entry at all is left readable in the text, while the other placeholder in the
    // same element is still filled. fillsText recognises this row by the remaining «NgayLap».
    QTest::newRow("key without a value stays with its guillemets")
        << p(r(QStringLiteral("Ngày «NgayLap», ông «HoTen»"))) << name
        << QStringList{QStringLiteral("<w:t>Ngày «NgayLap», ông Nguyễn Văn A</w:t>")}
        << QStringList{} << QStringList{QStringLiteral("Ngày «NgayLap», ông Nguyễn Văn A")};
    // An entry with an empty value is not the same as a missing entry: the placeholder goes and a
    // row of dots takes its place.
    QTest::newRow("empty value prints the blank marker")
        << p(r(QStringLiteral("Ngày «NgayLap»")))
        << OrderedValues{{QStringLiteral("NgayLap"), QString()}}
        << QStringList{QStringLiteral("<w:t>Ngày ..........</w:t>")}
        << QStringList{QStringLiteral("NgayLap")} << QStringList{QStringLiteral("Ngày ..........")};
    // The XML must carry entities for all five special characters, quotes included, while the
    // reader must get back the characters as they were typed.
    QTest::newRow("markup characters are escaped")
        << p(r(QStringLiteral("«Ten»")))
        << OrderedValues{{QStringLiteral("Ten"), QStringLiteral("A & B <C> \"q\" 'a'")}}
        << QStringList{QStringLiteral("<w:t>A &amp; B &lt;C&gt; &quot;q&quot; &apos;a&apos;</w:t>")}
        << QStringList{} << QStringList{QStringLiteral("A & B <C> \"q\" 'a'")};
    // Blank and underscore count as equal when a key is looked up; the next row tests the same
    // rule in the other direction.
    QTest::newRow("key with spaces filled from underscore key")
        << p(r(QStringLiteral("«Ho ten»")))
        << OrderedValues{{QStringLiteral("Ho_ten"), QStringLiteral("Trần Thị B")}}
        << QStringList{QStringLiteral("<w:t>Trần Thị B</w:t>")} << QStringList{}
        << QStringList{QStringLiteral("Trần Thị B")};
    QTest::newRow("key with underscores filled from spaced key")
        << p(r(QStringLiteral("«Ho_ten»")))
        << OrderedValues{{QStringLiteral("Ho ten"), QStringLiteral("Trần Thị B")}}
        << QStringList{QStringLiteral("<w:t>Trần Thị B</w:t>")} << QStringList{}
        << QStringList{QStringLiteral("Trần Thị B")};
    // Both spellings come down to one key, so both placeholders get "Hai", the value of the entry
    // that stands last in the list. Neither placeholder prefers the entry spelled exactly like
    // itself.
    QTest::newRow("colliding keys: later entry wins")
        << p(r(QStringLiteral("«Ho ten»|«Ho_ten»")))
        << OrderedValues{{QStringLiteral("Ho ten"), QStringLiteral("Một")},
                         {QStringLiteral("Ho_ten"), QStringLiteral("Hai")}}
        << QStringList{QStringLiteral("<w:t>Hai|Hai</w:t>")} << QStringList{QStringLiteral("Một")}
        << QStringList{QStringLiteral("Hai|Hai")};
    // The same two pairs in reverse order now give "Một" twice, which shows that position decides
    // and not the spelling of the key.
    QTest::newRow("colliding keys: later entry wins, other order")
        << p(r(QStringLiteral("«Ho ten»|«Ho_ten»")))
        << OrderedValues{{QStringLiteral("Ho_ten"), QStringLiteral("Hai")},
                         {QStringLiteral("Ho ten"), QStringLiteral("Một")}}
        << QStringList{QStringLiteral("<w:t>Một|Một</w:t>")} << QStringList{QStringLiteral("Hai")}
        << QStringList{QStringLiteral("Một|Một")};
    // An element gains xml:space="preserve" when its final text has a blank at an edge, even if it
    // held no placeholder, as with "Tên ". The no-break space and U+FEFF count as blanks too. An
    // element that already has the attribute keeps it unchanged, since a second attribute of the
    // same name would make the XML malformed.
    QTest::newRow("edge spaces are preserved in every text element")
        << p(r(QStringLiteral("Tên ")) + r(QStringLiteral("«HoTen»")) +
             QStringLiteral("<w:r><w:t xml:space=\"default\">«HoTen»</w:t></w:r>") +
             r(QStringLiteral("\u00A0x")) + r(QStringLiteral("x\uFEFF")))
        << OrderedValues{{QStringLiteral("HoTen"), QStringLiteral(" A ")}}
        << QStringList{QStringLiteral("<w:t xml:space=\"preserve\">Tên </w:t>"),
                       QStringLiteral("<w:t xml:space=\"preserve\"> A </w:t>"),
                       QStringLiteral("<w:t xml:space=\"default\"> A </w:t>"),
                       QStringLiteral("<w:t xml:space=\"preserve\">\u00A0x</w:t>"),
                       QStringLiteral("<w:t xml:space=\"preserve\">x\uFEFF</w:t>")}
        << QStringList{QStringLiteral("xml:space=\"default\" xml:space")}
        << QStringList{QStringLiteral("Tên  A ")};
    // \n, \r\n and a lone \r each give one w:br, and a tab gives w:tab. The text element is closed
    // before such a mark and a new one opened after it, inside the same run. The first piece keeps
    // its plain tag, while each later piece carries the preserve attribute even without a blank at
    // its edge.
    QTest::newRow("line feeds and tabs become breaks and tabs")
        << p(r(QStringLiteral("Ghi chú: «GhiChu»")))
        << OrderedValues{{QStringLiteral("GhiChu"), QStringLiteral("a\nb\tc\r\nd\re")}}
        << QStringList{QStringLiteral(
               "<w:t>Ghi chú: a</w:t><w:br/><w:t xml:space=\"preserve\">b"
               "</w:t><w:tab/><w:t xml:space=\"preserve\">c</w:t><w:br/><w:t "
               "xml:space=\"preserve\">d</w:t><w:br/><w:t xml:space=\"preserve\">e</w:t>")}
        << QStringList{QStringLiteral("\n"), QStringLiteral("\t"), QStringLiteral("\r")}
        << QStringList{QStringLiteral("Ghi chú: abcde")};
    // The break has to end up in the middle run that takes the value, so both halves keep that
    // run's properties.
    QTest::newRow("line feed in a placeholder split over runs")
        << p(QStringLiteral("<w:r><w:t>«</w:t></w:r><w:r><w:t>GhiChu</w:t></w:r>"
                            "<w:r><w:t>»</w:t></w:r>"))
        << OrderedValues{{QStringLiteral("GhiChu"), QStringLiteral("a\nb")}}
        << QStringList{QStringLiteral("<w:r><w:t>a</w:t><w:br/><w:t xml:space=\"preserve\">b"
                                      "</w:t></w:r>")}
        << QStringList{QStringLiteral("\n")} << QStringList{QStringLiteral("ab")};
    // Control characters, U+FFFE, U+FFFF and unpaired surrogates cannot be written in XML 1.0, not
    // even as references. 0xD800 is followed by the letter d and 0xDC00 comes after U+FFFE, so
    // neither surrogate forms a pair and both must go, which leaves "abcde".
    QTest::newRow("characters XML forbids are dropped")
        << p(r(QStringLiteral("«GhiChu»")))
        << OrderedValues{{QStringLiteral("GhiChu"), QStringLiteral("a\u0001b\u000Bc\uFFFF") +
                                                        QChar(0xD800) + QStringLiteral("d\uFFFE") +
                                                        QChar(0xDC00) + QStringLiteral("e\u001F")}}
        << QStringList{QStringLiteral("<w:t>abcde</w:t>")} << QStringList{}
        << QStringList{QStringLiteral("abcde")};
    // A complete merge field, whose closing instrText tag is the one that the next row's empty
    // instruction could be wrongly matched with.
    const QString mergeField =
        QStringLiteral("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
                       "xml:space=\"preserve\"> MERGEFIELD HoTen </w:instrText></w:r><w:r>"
                       "<w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>«HoTen»</w:t>"
                       "</w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>");
    // Same structure as the merge field above but with another instruction, so that a fill which
    // strips instructions regardless of their kind is caught.
    const QString pageField =
        QStringLiteral("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
                       "xml:space=\"preserve\"> PAGE </w:instrText></w:r><w:r><w:fldChar "
                       "w:fldCharType=\"separate\"/></w:r><w:r><w:t>1</w:t></w:r><w:r><w:fldChar "
                       "w:fldCharType=\"end\"/></w:r>");
    // If the self-closed instrText were taken for an opening tag, the search for its end would run
    // on to the merge field in the last paragraph and delete the two paragraphs between. Those
    // must survive, while the real MERGEFIELD instruction still goes.
    QTest::newRow("self-closed instruction removes nothing after it")
        << p(QStringLiteral("<w:r><w:instrText/></w:r>")) + p(r(QStringLiteral("Ông «HoTen»"))) +
               p(r(QStringLiteral("Giữ nguyên"))) + p(mergeField)
        << name
        << QStringList{QStringLiteral("<w:instrText/>"),
                       QStringLiteral("<w:t>Ông Nguyễn Văn A</w:t>"),
                       QStringLiteral("<w:t>Giữ nguyên</w:t>")}
        << QStringList{QStringLiteral("MERGEFIELD")}
        << QStringList{QStringLiteral("Ông Nguyễn Văn A"), QStringLiteral("Giữ nguyên")};
    // The instruction must survive so that the page number goes on being computed. The placeholder
    // after it follows a blank, which is why the filled element carries the preserve attribute.
    QTest::newRow("page number field keeps its instruction")
        << p(r(QStringLiteral("Trang ")) + pageField + r(QStringLiteral(" «HoTen»"))) << name
        << QStringList{QStringLiteral("> PAGE </w:instrText>"),
                       QStringLiteral("<w:t xml:space=\"preserve\"> Nguyễn Văn A</w:t>")}
        << QStringList{nameAbsent} << QStringList{QStringLiteral("Nguyễn Văn A")};
    // The wrapper around the merge field goes with both its tags and its run moves up into the
    // paragraph; the NUMPAGES wrapper next to it stays. An end tag left behind would fail the
    // well-formedness check in fillsText.
    QTest::newRow("simple merge field is unwrapped, simple page field kept")
        << p(QStringLiteral("<w:fldSimple w:instr=\" MERGEFIELD HoTen \"><w:r><w:t>«HoTen»"
                            "</w:t></w:r></w:fldSimple><w:fldSimple w:instr=\" NUMPAGES \"><w:r>"
                            "<w:t>3</w:t></w:r></w:fldSimple>"))
        << name
        << QStringList{QStringLiteral("<w:p><w:r><w:t>Nguyễn Văn A</w:t></w:r><w:fldSimple "
                                      "w:instr=\" NUMPAGES \"><w:r><w:t>3</w:t>")}
        << QStringList{QStringLiteral("MERGEFIELD")} << QStringList{QStringLiteral("Nguyễn Văn A")};
    // Values are data: guillemets a value holds are written as they are, never read as a
    // placeholder of their own nor paired with the template's.
    QTest::newRow("value holding a placeholder stays as typed")
        << p(r(QStringLiteral("«A» và «HoTen»")))
        << OrderedValues{{QStringLiteral("A"), QStringLiteral("«HoTen»")},
                         {QStringLiteral("HoTen"), QStringLiteral("Nguyễn Văn A")}}
        << QStringList{QStringLiteral("<w:t>«HoTen» và Nguyễn Văn A</w:t>")} << QStringList{}
        << QStringList{QStringLiteral("«HoTen» và Nguyễn Văn A")};
    // The line feed spreads the value's own guillemets over two text elements, which looks just
    // like a template placeholder split by formatting. It must still be left alone, while the true
    // «HoTen» in the next run is filled.
    QTest::newRow("value holding a placeholder split over runs stays as typed")
        << p(r(QStringLiteral("«A»")) + r(QStringLiteral("«HoTen»")))
        << OrderedValues{{QStringLiteral("A"), QStringLiteral("«Ho\nTen»")},
                         {QStringLiteral("HoTen"), QStringLiteral("Nguyễn Văn A")}}
        << QStringList{QStringLiteral("<w:t>«Ho</w:t><w:br/><w:t xml:space=\"preserve\">Ten»"
                                      "</w:t></w:r><w:r><w:t>Nguyễn Văn A</w:t>")}
        << QStringList{} << QStringList{QStringLiteral("«HoTen»Nguyễn Văn A")};
    // The value ends in « and the next run begins with HoTen», so the joined text reads like a
    // placeholder. HoTen has a value here on purpose: if the two were paired, "Nguyễn Văn A" would
    // appear, and that is the absent string.
    QTest::newRow("guillemet of a value is not paired with the template's")
        << p(r(QStringLiteral("«A»")) + r(QStringLiteral("HoTen» còn lại")))
        << OrderedValues{{QStringLiteral("A"), QStringLiteral("Giá «")},
                         {QStringLiteral("HoTen"), QStringLiteral("Nguyễn Văn A")}}
        << QStringList{QStringLiteral("<w:t>Giá «</w:t></w:r><w:r><w:t>HoTen» còn lại</w:t>")}
        << QStringList{QStringLiteral("Nguyễn Văn A")}
        << QStringList{QStringLiteral("Giá «HoTen» còn lại")};
    // The « in the first paragraph has no partner and must not reach into the next paragraph for
    // one. The surplus » after the real placeholder stays as plain text.
    QTest::newRow("lone guillemet does not swallow what follows")
        << p(r(QStringLiteral("Giá « 5"))) + p(r(QStringLiteral("«HoTen» »"))) << name
        << QStringList{QStringLiteral("<w:t>Giá « 5</w:t>"),
                       QStringLiteral("<w:t>Nguyễn Văn A »</w:t>")}
        << QStringList{} << QStringList{QStringLiteral("Nguyễn Văn A")};
}

// Fills the row's body without any pictures and checks the body XML at once; the text expectations
// wait in checks_ until the reader runs.
void TestDocxFill::fillsText()
{
    QFETCH(QString, body);
    QFETCH(OrderedValues, values);
    QFETCH(QStringList, xmlPresent);
    QFETCH(QStringList, xmlAbsent);
    QFETCH(QStringList, textPresent);

    const QByteArray filled = fillTemplate(DocxBuilder().body(body).build(), values);
    const QString xml = partText(filled);
    QString error;
    // Comes before the fragment checks because a fragment can be found in broken XML just as well.
    QVERIFY2(wellFormed(xml, &error), qPrintable(error + QStringLiteral("\n") + xml));
    for (const QString& s : xmlPresent)
        QVERIFY2(xml.contains(s), qPrintable(QStringLiteral("missing %1 in\n%2").arg(s, xml)));
    for (const QString& s : xmlAbsent)
        QVERIFY2(!xml.contains(s), qPrintable(QStringLiteral("unexpected %1 in\n%2").arg(s, xml)));
    // The independent reader must not see a guillemet where every key had a value (and
    // no value holds one).
    const bool allFilled = !xml.contains(QStringLiteral("«NgayLap»")) &&
                           std::none_of(values.cbegin(), values.cend(), [](const auto& value) {
                               // The second half of the pair is the value, the first the key. For
                               // example "Giá «" makes allFilled false, because the text "«HoTen»"
                               // that results from it is correct there.
                               return value.second.contains(u'«');
                           });
    // The key is searched with one guillemet at a time so that half a placeholder is caught too. A
    // bare guillemet would be too strict: the row with the lone guillemet rightly ends with "Giá «
    // 5" and a spare ».
    keep(filled, textPresent,
         allFilled ? QStringList{QStringLiteral("«HoTen"), QStringLiteral("HoTen»")}
                   : QStringList{});
}

// Fills the body, two headers and a footer in one call, with the template also carrying parts that
// look fillable but have to come through untouched.
void TestDocxFill::headersFootersAndOtherParts()
{
    // Holds «HoTen» as bait: if the fill treated this part like a header, the byte comparison
    // below would fail.
    const QByteArray styles = QByteArrayLiteral("<?xml version=\"1.0\"?><w:styles "
                                                "xmlns:w=\"http://schemas.openxmlformats.org/"
                                                "wordprocessingml/2006/main\">«HoTen»</w:styles>");
    // Besides a placeholder it has a byte that is not valid UTF-8. Were this part decoded, the
    // fill would throw, as rejectsBadTemplates expects for the parts it does read, instead of
    // copying it.
    const QByteArray header4 = QByteArray("<w:hdr>«HoTen» \xff</w:hdr>");
    const QByteArray templ =
        DocxBuilder()
            .body(p(r(QStringLiteral("Thân: «HoTen»"))))
            .header(1, p(r(QStringLiteral("Đầu trang «HoTen»"))))
            .header(2, p(QStringLiteral("<w:r><w:t>«Ngay</w:t></w:r><w:r><w:t>Sinh</w:t></w:r>"
                                        "<w:r><w:t>»</w:t></w:r>")))
            .footer(1,
                    p(r(QStringLiteral("«DiaChi» — trang ")) +
                      QStringLiteral("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r>"
                                     "<w:instrText xml:space=\"preserve\"> PAGE </w:instrText>"
                                     "</w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>") +
                      r(QStringLiteral("7")) +
                      QStringLiteral("<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>")))
            .part(QStringLiteral("customXml/"), {})
            .part(QStringLiteral("word/styles.xml"), styles)
            .part(QStringLiteral("word/header4.xml"), header4)
            .build();
    // The ampersand in DiaChi checks that values are escaped in a footer as they are in the body.
    const OrderedValues values{{QStringLiteral("HoTen"), QStringLiteral("Lê Văn C")},
                               {QStringLiteral("NgaySinh"), QStringLiteral("01/02/1990")},
                               {QStringLiteral("DiaChi"), QStringLiteral("Số 5 & 7")}};
    const QByteArray filled = fillTemplate(templ, values);
    const ZipArchive zip = ZipArchive::read(filled);

    QVERIFY(partText(filled, QStringLiteral("word/header1.xml"))
                .contains(QStringLiteral("<w:t>Đầu trang Lê Văn C</w:t>")));
    // The key is split into «Ngay, Sinh and », so the value goes to the middle run, the one wholly
    // between the guillemets, and the other two stay empty. Headers thus follow the same rule as
    // the body.
    QVERIFY(partText(filled, QStringLiteral("word/header2.xml"))
                .contains(QStringLiteral("<w:t></w:t></w:r><w:r><w:t>01/02/1990</w:t></w:r><w:r>"
                                         "<w:t></w:t>")));
    const QString footer = partText(filled, QStringLiteral("word/footer1.xml"));
    // The text ends with the blank before the page number, so the preserve attribute is added
    // here; without it the blank could be lost.
    QVERIFY(
        footer.contains(QStringLiteral("<w:t xml:space=\"preserve\">Số 5 &amp; 7 — trang </w:t>")));
    // A page number is no merge field: it keeps its instruction and goes on working.
    QVERIFY(footer.contains(QStringLiteral("> PAGE </w:instrText>")));
    // The stored result of the field stays as well, so the footer shows a number until the field
    // is next computed.
    QVERIFY(footer.contains(QStringLiteral("<w:t>7</w:t>")));
    // Parts outside the seven filled ones are copied byte for byte, even when not UTF-8.
    QCOMPARE(zip.entry(QStringLiteral("word/header4.xml")), header4);
    QCOMPARE(zip.entry(QStringLiteral("word/styles.xml")), styles);
    // A name ending in a slash is a directory entry with no content, and the fill leaves it out.
    QVERIFY(!zip.names().contains(QStringLiteral("customXml/")));
    // The pattern keeps names whose last character is not a slash. Apart from directory entries,
    // the filled package must list the same parts in the same order, with nothing added when no
    // picture is given.
    QCOMPARE(zip.names(), ZipArchive::read(templ).names().filter(QRegularExpression("[^/]$")));

    keep(filled,
         {QStringLiteral("Thân: Lê Văn C"), QStringLiteral("Đầu trang Lê Văn C"),
          QStringLiteral("01/02/1990"), QStringLiteral("Số 5 & 7 — trang 7")},
         {QStringLiteral("«")});
}

// Sizes are in EMU, 360000 to the centimetre, so the box of 1080000 by 1440000 is 3 by 4 cm. A
// picture is scaled by the smaller of 1080000/width and 1440000/height, which keeps its
// proportions; when no usable size can be read, it gets the whole box.
void TestDocxFill::pictureSize_data()
{
    QTest::addColumn<QByteArray>("image");
    // Rows may stream plain string literals into this column because Qt Test stores them as
    // QString.
    QTest::addColumn<QString>("ext");
    // The LL suffix in the rows is needed: a streamed value must have exactly the column's type,
    // and qint64 is long long.
    QTest::addColumn<qint64>("cx");
    QTest::addColumn<qint64>("cy");

    // Both factors are 1800, so the picture touches all four sides of the box.
    QTest::newRow("png 600x800 fills the box")
        << pngHeader(600, 800) << "png" << 1080000LL << 1440000LL;
    // The factors are 1080 for the width and 2880 for the height. The smaller one wins and gives a
    // height of 500 × 1080 = 540000.
    QTest::newRow("png 1000x500 is width-bound")
        << pngHeader(1000, 500) << "png" << 1080000LL << 540000LL;
    // The factors are 3600 and 1600, so the height decides and the width becomes 300 × 1600 =
    // 480000.
    QTest::newRow("png 300x900 is height-bound")
        << pngHeader(300, 900) << "png" << 480000LL << 1440000LL;
    // The height comes to 1080000 / 128 = 8437.5. The expected 8438 tells rounding apart from
    // cutting off the fraction, which would give 8437.
    QTest::newRow("png 128x1 rounds half away from zero")
        << pngHeader(128, 1) << "png" << 1080000LL << 8438LL;
    // A width of zero cannot be divided by, so the full box is used instead.
    QTest::newRow("png with a zero side gets the box")
        << pngHeader(0, 50) << "png" << 1080000LL << 1440000LL;
    // Twenty bytes hold the signature and the width but end just before the height, so the size
    // counts as unreadable even though half of it is there.
    QTest::newRow("png shorter than its header gets the box")
        << pngHeader(1000, 500).left(20) << "png" << 1080000LL << 1440000LL;
    // Shows that height and width are taken in JPEG's order. Read the other way round, as 500 by
    // 1000, the picture would come out 720000 wide and 1440000 high.
    QTest::newRow("jpeg baseline 1000x500")
        << jpegHeader(1000, 500) << "jpeg" << 1080000LL << 540000LL;
    // Another start-of-frame marker with the same layout after it, so the size must be found here
    // as well.
    QTest::newRow("jpeg progressive 300x900")
        << jpegHeader(300, 900, 0xC2) << "jpeg" << 480000LL << 1440000LL;
    // In the JPEG standard the marker 0xC4 introduces Huffman tables although it lies among the
    // frame markers. The 30 bytes kept still contain 1000 and 500 at the usual place, so taking it
    // for a frame would give a height of 540000 instead of the full box.
    QTest::newRow("jpeg without a frame header gets the box")
        << jpegHeader(1000, 500, 0xC4).left(30) << "jpeg" << 1080000LL << 1440000LL;
    // GIF stores its size low byte first, so this is 2 by 1 pixels and the factor is 540000. The
    // length is passed explicitly because a QByteArray made from a bare literal ends at the first
    // zero byte.
    QTest::newRow("gif kept a gif, its size read")
        << QByteArray("GIF89a\x02\x00\x01\x00", 10) << "gif" << 1080000LL << 540000LL;
    // A signature that is not recognised falls back to the png extension, and as no size can be
    // read the picture fills the box.
    QTest::newRow("unknown bytes are a png with the box")
        << QByteArray("BM\x01\x00\x01\x00\x00\x00\x00\x00", 10) << "png" << 1080000LL << 1440000LL;
}

// The placeholder is alone in its run and no text values are passed, so the outcome depends on the
// image bytes alone.
void TestDocxFill::pictureSize()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, ext);
    QFETCH(qint64, cx);
    QFETCH(qint64, cy);

    const QByteArray filled =
        fillTemplate(DocxBuilder().body(p(r(QStringLiteral("«AnhChanDung»")))).build(), {},
                     {{QStringLiteral("AnhChanDung"), image}});
    const QString xml = partText(filled);
    QVERIFY2(xml.contains(QStringLiteral("<wp:extent cx=\"%1\" cy=\"%2\"/>").arg(cx).arg(cy)),
             qPrintable(xml));
    // A drawing states its size twice, for the frame and for the picture inside it. Both must
    // agree or the picture would be stretched within its frame.
    QVERIFY(xml.contains(QStringLiteral("<a:ext cx=\"%1\" cy=\"%2\"/>").arg(cx).arg(cy)));
    const ZipArchive zip = ZipArchive::read(filled);
    // The extension can come from the image bytes alone, as the call names no file type. The bytes
    // themselves must be stored unchanged.
    QCOMPARE(zip.entry(QStringLiteral("word/media/image1.") + ext), image);
}

// The template already has nine relationships, two media files and both content types, so the new
// pictures have to continue the numbering without reusing an id or a name.
void TestDocxFill::pictureRunAndNumbering()
{
    QString rels;
    rels += QStringLiteral("<Relationship Id=\"rId1\" Type=\"%1\" Target=\"media/image1.png\"/>"
                           "<Relationship Id=\"rId2\" Type=\"%1\" Target=\"media/image2.jpeg\"/>")
                .arg(QLatin1String(kImageRel));
    // Fills up the ids to rId9, which makes the new ones rId10 and rId11 and so takes the
    // numbering into two digits. One arg() call replaces both places marked %1.
    for (int i = 3; i <= 9; ++i)
        rels +=
            QStringLiteral("<Relationship Id=\"rId%1\" Type=\"http://schemas.openxmlformats.org/"
                           "officeDocument/2006/relationships/hyperlink\" "
                           "Target=\"https://example.org/%1\" TargetMode=\"External\"/>")
                .arg(i);
    const QByteArray templ =
        DocxBuilder()
            .body(p(QStringLiteral(
                      "<w:r><w:rPr><w:b/></w:rPr><w:t>Ảnh: «AnhChanDung» (dán)</w:t></w:r>")) +
                  p(r(QStringLiteral("Trước")) + r(QStringLiteral("«AnhVanTay»"))))
            .extraRelationships(rels)
            .extraContentTypes(
                QStringLiteral("<Default Extension=\"png\" ContentType=\"image/png\"/>"
                               "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"))
            .part(QStringLiteral("word/media/image1.png"), pngHeader(10, 10))
            .part(QStringLiteral("word/media/image2.jpeg"), jpegHeader(10, 10))
            .build();
    // Kept in a variable because the stored media file is compared with it byte for byte below.
    const QByteArray portrait = jpegHeader(300, 900);
    const QByteArray filled = fillTemplate(templ, {},
                                           {{QStringLiteral("AnhChanDung"), pngHeader(1000, 500)},
                                            {QStringLiteral("AnhVanTay"), portrait}});
    const ZipArchive zip = ZipArchive::read(filled);
    const QStringList names = zip.names();
    // One counter runs across the extensions: after image1.png and image2.jpeg come image3.png and
    // image4.jpeg. New media files are added at the end of the archive, in the order in which the
    // pictures were passed.
    QCOMPARE(names.mid(names.size() - 2), (QStringList{QStringLiteral("word/media/image3.png"),
                                                       QStringLiteral("word/media/image4.jpeg")}));
    QCOMPARE(zip.entry(QStringLiteral("word/media/image4.jpeg")), portrait);

    const QString relsXml = partText(filled, QStringLiteral("word/_rels/document.xml.rels"));
    // New relationships go directly before the closing tag, in the order of the pictures.
    QVERIFY(relsXml.endsWith(
        QStringLiteral("<Relationship Id=\"rId10\" Type=\"%1\" Target=\"media/image3.png\"/>"
                       "<Relationship Id=\"rId11\" Type=\"%1\" Target=\"media/image4.jpeg\"/>"
                       "</Relationships>")
            .arg(QLatin1String(kImageRel))));
    const QString types = partText(filled, QStringLiteral("[Content_Types].xml"));
    // The template had declared both extensions, and a package may not declare a default for the
    // same extension twice.
    QCOMPARE(types.count(QStringLiteral("Extension=\"png\"")), 1);
    QCOMPARE(types.count(QStringLiteral("Extension=\"jpeg\"")), 1);

    const QString xml = partText(filled);
    // The inserted run in full, so that any change in its markup is noticed. The drawing prefixes
    // are declared on the elements that use them, so the run does not depend on what the part's
    // root element declares. 1000 by 500 pixels give the extent 1080000 by 540000, and rId10 is
    // the first free relationship id.
    const QString expectedRun = QStringLiteral(
        "<w:r><w:rPr><w:noProof/></w:rPr><w:drawing><wp:inline distT=\"0\" distB=\"0\" "
        "distL=\"0\" distR=\"0\" xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/"
        "wordprocessingDrawing\"><wp:extent cx=\"1080000\" cy=\"540000\"/><wp:effectExtent l=\"0\" "
        "t=\"0\" r=\"0\" b=\"0\"/><wp:docPr id=\"1\" name=\"Picture 1\"/><wp:cNvGraphicFramePr>"
        "<a:graphicFrameLocks xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
        "noChangeAspect=\"1\"/></wp:cNvGraphicFramePr><a:graphic xmlns:a=\"http://schemas."
        "openxmlformats.org/drawingml/2006/main\"><a:graphicData uri=\"http://schemas."
        "openxmlformats.org/drawingml/2006/picture\"><pic:pic xmlns:pic=\"http://schemas."
        "openxmlformats.org/drawingml/2006/picture\"><pic:nvPicPr><pic:cNvPr id=\"1\" "
        "name=\"Picture 1\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip xmlns:r=\"http://"
        "schemas.openxmlformats.org/officeDocument/2006/relationships\" r:embed=\"rId10\"/>"
        "<a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" "
        "y=\"0\"/><a:ext cx=\"1080000\" cy=\"540000\"/></a:xfrm><a:prstGeom prst=\"rect\">"
        "<a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline>"
        "</w:drawing></w:r>");
    QVERIFY2(xml.contains(expectedRun), qPrintable(xml));
    // The run's other text stays on both sides, with its properties; other runs stay.
    QVERIFY2(xml.contains(QStringLiteral("<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Ảnh: </w:t></w:r>"
                                         "<w:r><w:rPr><w:noProof/>")) ||
                 xml.contains(QStringLiteral("<w:p><w:r><w:rPr><w:b/></w:rPr><w:t "
                                             "xml:space=\"preserve\">Ảnh: </w:t></w:r><w:r><w:rPr>"
                                             "<w:noProof/>")),
             qPrintable(xml));
    // The text after the placeholder goes into a new run with a copy of the bold property. It
    // starts with a blank, hence the preserve attribute.
    QVERIFY2(xml.contains(QStringLiteral("</w:drawing></w:r><w:r><w:rPr><w:b/></w:rPr><w:t "
                                         "xml:space=\"preserve\"> (dán)</w:t></w:r></w:p>")),
             qPrintable(xml));
    // «AnhVanTay» was the whole text of its run, so the picture takes the run's place and no empty
    // run is left between it and "Trước".
    QVERIFY(xml.contains(QStringLiteral("<w:r><w:t>Trước</w:t></w:r><w:r><w:rPr><w:noProof/>")));
    // The drawing id goes up with each inserted picture, because ids should not repeat within a
    // document.
    QVERIFY(xml.contains(QStringLiteral("<wp:docPr id=\"2\" name=\"Picture 2\"/>")));
    QVERIFY(xml.contains(QStringLiteral("r:embed=\"rId11\"")));
    QVERIFY(xml.contains(QStringLiteral("<wp:extent cx=\"480000\" cy=\"1440000\"/>")));
    QString error;
    QVERIFY2(wellFormed(xml, &error), qPrintable(error));
    // The two media files that came with the template are not drawn anywhere in the body, so two
    // pictures are expected and not four.
    keep(filled, {QStringLiteral("Ảnh: "), QStringLiteral(" (dán)"), QStringLiteral("Trước")},
         {QStringLiteral("«")}, 2);
}

// Rows give the inside of one paragraph. The expected fragments overlap the edges of the picture
// run and of the paragraph, so an extra empty run or a leftover mark between them makes a match
// fail.
void TestDocxFill::textBesidePicture_data()
{
    QTest::addColumn<QString>("paragraph");
    QTest::addColumn<QStringList>("xmlPresent");
    QTest::addColumn<QStringList>("textPresent");
    QTest::addColumn<int>("pictures");

    // Just the beginning and end of the inserted run are compared here; what lies between them is
    // pinned in pictureRunAndNumbering.
    const QString picture = QStringLiteral("<w:r><w:rPr><w:noProof/></w:rPr><w:drawing>");
    const QString pictureEnd = QStringLiteral("</w:drawing></w:r>");
    // One run becomes three: text, picture, text. Both text runs carry the full set of properties,
    // and the ordinary placeholder in the second half is filled as usual.
    QTest::newRow("text on both sides keeps its run properties")
        << QStringLiteral(
               "<w:r><w:rPr><w:b/><w:sz w:val=\"26\"/></w:rPr><w:t xml:space=\"preserve\">"
               "Ảnh: «Anh_chan_dung» (3x4) của «Họ_tên»</w:t></w:r>")
        << QStringList{QStringLiteral("<w:p><w:r><w:rPr><w:b/><w:sz w:val=\"26\"/></w:rPr><w:t "
                                      "xml:space=\"preserve\">Ảnh: </w:t></w:r>") +
                           picture,
                       pictureEnd +
                           QStringLiteral("<w:r><w:rPr><w:b/><w:sz w:val=\"26\"/></w:rPr><w:t "
                                          "xml:space=\"preserve\"> (3x4) của Nguyễn Văn "
                                          "A</w:t></w:r></w:p>")}
        << QStringList{QStringLiteral("Ảnh: "), QStringLiteral(" (3x4) của Nguyễn Văn A")} << 1;
    // With nothing before the placeholder, the picture run directly follows the paragraph tag; no
    // empty text run may be put in front of it.
    QTest::newRow("text after only")
        << QStringLiteral("<w:r><w:t>«Anh_chan_dung» kèm theo</w:t></w:r>")
        << QStringList{QStringLiteral("<w:p>") + picture,
                       pictureEnd + QStringLiteral("<w:r><w:t xml:space=\"preserve\"> kèm "
                                                   "theo</w:t></w:r></w:p>")}
        << QStringList{QStringLiteral(" kèm theo")} << 1;
    // The runs at either end keep their own properties, italic before and underline after. The
    // middle run and the proofing mark lay inside the placeholder and disappear with it.
    QTest::newRow("split placeholder with text at both ends")
        << QStringLiteral("<w:r><w:rPr><w:i/></w:rPr><w:t>Trước «Anh_chan</w:t></w:r>"
                          "<w:proofErr w:type=\"spellStart\"/><w:r><w:t>_dung</w:t></w:r>"
                          "<w:r><w:rPr><w:u w:val=\"single\"/></w:rPr><w:t>» sau</w:t></w:r>")
        << QStringList{QStringLiteral("<w:p><w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">"
                                      "Trước </w:t></w:r>") +
                           picture,
                       pictureEnd +
                           QStringLiteral("<w:r><w:rPr><w:u w:val=\"single\"/></w:rPr><w:t "
                                          "xml:space=\"preserve\"> sau</w:t></w:r></w:p>")}
        << QStringList{QStringLiteral("Trước "), QStringLiteral(" sau")} << 1;
    // The text between the pictures needs a run of its own, so one run turns into five. "A  B  C"
    // has two blanks on either side of B because a picture contributes no text.
    QTest::newRow("two pictures in one run")
        << QStringLiteral("<w:r><w:t>A «Anh_chan_dung» B «AnhVanTay» C</w:t></w:r>")
        << QStringList{QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">A </w:t></w:r>") +
                           picture,
                       pictureEnd +
                           QStringLiteral("<w:r><w:t xml:space=\"preserve\"> B </w:t></w:r>") +
                           picture,
                       pictureEnd +
                           QStringLiteral("<w:r><w:t xml:space=\"preserve\"> C</w:t></w:r></w:p>")}
        << QStringList{QStringLiteral("A  B  C")} << 2;
    // The properties contain a second w:rPr inside the change record. A copy that stopped at the
    // first closing tag would be cut off in the middle, so the end tag has to be matched by
    // nesting depth.
    QTest::newRow("properties holding a change record of their own")
        << QStringLiteral("<w:r><w:rPr><w:b/><w:rPrChange w:id=\"1\" w:author=\"A\"><w:rPr><w:i/>"
                          "</w:rPr></w:rPrChange></w:rPr><w:t>«Anh_chan_dung»!</w:t></w:r>")
        << QStringList{pictureEnd +
                       QStringLiteral("<w:r><w:rPr><w:b/><w:rPrChange w:id=\"1\" "
                                      "w:author=\"A\"><w:rPr><w:i/></w:rPr>"
                                      "</w:rPrChange></w:rPr><w:t>!</w:t></w:r></w:p>")}
        << QStringList{QStringLiteral("!")} << 1;
}

// Text that shares a run with a picture placeholder is part of the record: it stays,
// with the run's properties, before and after the picture, which takes the placeholder's
// place.
void TestDocxFill::textBesidePicture()
{
    QFETCH(QString, paragraph);
    QFETCH(QStringList, xmlPresent);
    QFETCH(QStringList, textPresent);
    QFETCH(int, pictures);
    // The same values and pictures serve all rows. A picture whose key does not occur in the row's
    // paragraph must not appear in the body, which the count of drawings below confirms.
    const QByteArray filled =
        fillTemplate(DocxBuilder().body(p(paragraph)).build(),
                     {{QStringLiteral("Họ_tên"), QStringLiteral("Nguyễn Văn A")}},
                     {{QStringLiteral("Anh_chan_dung"), pngHeader(300, 400)},
                      {QStringLiteral("AnhVanTay"), jpegHeader(300, 400)}});
    const QString xml = partText(filled);
    QString error;
    QVERIFY2(wellFormed(xml, &error), qPrintable(error + QStringLiteral("\n") + xml));
    for (const QString& s : xmlPresent)
        QVERIFY2(xml.contains(s), qPrintable(QStringLiteral("missing %1 in\n%2").arg(s, xml)));
    QCOMPARE(xml.count(QStringLiteral("<w:drawing>")), pictures);
    // "Anh_" catches a remaining half of a split key whose guillemets are already gone.
    keep(filled, textPresent, {QStringLiteral("«"), QStringLiteral("Anh_")}, pictures);
}

// Covers the three ways in which one or both parts can be absent; packages that have both are
// filled by the other picture tests.
void TestDocxFill::missingBookkeepingParts_data()
{
    QTest::addColumn<bool>("withRels");
    QTest::addColumn<bool>("withTypes");
    QTest::newRow("no relationships part") << false << true;
    QTest::newRow("no content types part") << true << false;
    QTest::newRow("neither") << false << false;
}

// A picture needs a relationship and a content type, so the fill has to create whichever of the
// two parts the template lacks.
void TestDocxFill::missingBookkeepingParts()
{
    QFETCH(bool, withRels);
    QFETCH(bool, withTypes);
    DocxBuilder builder;
    builder.body(p(r(QStringLiteral("«AnhChanDung»"))));
    if (!withRels)
        builder.withoutDocumentRels();
    if (!withTypes)
        builder.withoutContentTypes();
    const QByteArray templ = builder.build();
    const QByteArray image = jpegHeader(600, 800);
    const QByteArray filled = fillTemplate(templ, {}, {{QStringLiteral("AnhChanDung"), image}});

    // Built from the template's own names, so the check also proves that the existing entries keep
    // their order. The appends below follow the order in which new parts are added: relationships,
    // content types, then the media file.
    QStringList expectedNames = ZipArchive::read(templ).names();
    if (!withRels)
        expectedNames.append(QStringLiteral("word/_rels/document.xml.rels"));
    if (!withTypes)
        expectedNames.append(QStringLiteral("[Content_Types].xml"));
    expectedNames.append(QStringLiteral("word/media/image1.jpeg"));
    QCOMPARE(ZipArchive::read(filled).names(), expectedNames);

    // Parts created from nothing start with this declaration, whereas an existing part keeps its
    // own, as selfClosedRelationshipsRoot shows.
    const QString decl =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
    // The whole part is compared, not just a fragment, since the fill wrote all of it. With no
    // earlier ids the numbering starts at rId1.
    if (!withRels)
        QCOMPARE(partText(filled, QStringLiteral("word/_rels/document.xml.rels")),
                 decl + QStringLiteral("<Relationships xmlns=\"http://schemas.openxmlformats.org/"
                                       "package/2006/relationships\"><Relationship Id=\"rId1\" "
                                       "Type=\"%1\" Target=\"media/image1.jpeg\"/></Relationships>")
                            .arg(QLatin1String(kImageRel)));
    // A created content types part declares the picture's extension and nothing else. An existing
    // one gets the same element added just before its closing tag.
    if (!withTypes)
        QCOMPARE(partText(filled, QStringLiteral("[Content_Types].xml")),
                 decl + QStringLiteral("<Types xmlns=\"http://schemas.openxmlformats.org/package/"
                                       "2006/content-types\"><Default Extension=\"jpeg\" "
                                       "ContentType=\"image/jpeg\"/></Types>"));
    else
        QVERIFY(partText(filled, QStringLiteral("[Content_Types].xml"))
                    .contains(QStringLiteral(
                        "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/></Types>")));
    // Only a package that had its content types is a document a reader can open.
    if (withTypes)
        keep(filled, {}, {QStringLiteral("«")}, 1);
}

// Covers a picture key that occurs twice, a key for which no picture is given, and a picture that
// no placeholder asks for.
void TestDocxFill::pictureOccurrences()
{
    const QByteArray templ =
        DocxBuilder()
            .body(p(r(QStringLiteral("«AnhChanDung»"))) +
                  p(r(QStringLiteral("Lần hai: «AnhChanDung»"))) +
                  p(r(QStringLiteral("«AnhVanTay»"))))
            .extraRelationships(
                QStringLiteral("<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/"
                               "officeDocument/2006/relationships/hyperlink\" "
                               "Target=\"https://example.org/\" TargetMode=\"External\"/>"))
            .build();
    const QByteArray a = pngHeader(600, 800);

    // Without a value the second occurrence stays as text; with one it is filled.
    const QByteArray plain = fillTemplate(
        templ, {},
        {{QStringLiteral("AnhChanDung"), a}, {QStringLiteral("AnhKhongCo"), jpegHeader(5, 5)}});
    const QString xml = partText(plain);
    // A picture is placed at the first occurrence of its key in a part and not at the later ones.
    QCOMPARE(xml.count(QStringLiteral("<w:drawing>")), 1);
    QVERIFY(xml.contains(QStringLiteral("<w:t>Lần hai: «AnhChanDung»</w:t>")));
    QVERIFY(xml.contains(QStringLiteral("<w:t>«AnhVanTay»</w:t>")));
    // An image whose key no part holds still gets its media, relationship and content type.
    const ZipArchive zip = ZipArchive::read(plain);
    // Numbering follows the order of the pictures passed in, so the unused one is still image2.
    QVERIFY(zip.contains(QStringLiteral("word/media/image2.jpeg")));
    // The template's highest id is rId3. The first picture takes rId4 and the unused second one
    // rId5.
    QVERIFY(
        partText(plain, QStringLiteral("word/_rels/document.xml.rels"))
            .contains(QStringLiteral(
                          "<Relationship Id=\"rId5\" Type=\"%1\" Target=\"media/image2.jpeg\"/>")
                          .arg(QLatin1String(kImageRel))));
    QVERIFY(
        partText(plain, QStringLiteral("[Content_Types].xml"))
            .contains(QStringLiteral("<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>")));

    // AnhChanDung is given both as picture and as text. The picture takes the first occurrence and
    // the text fills the second; AnhVanTay has no picture, so its text is used like any other
    // value.
    const QByteArray valued =
        fillTemplate(templ,
                     {{QStringLiteral("AnhChanDung"), QStringLiteral("xem ảnh")},
                      {QStringLiteral("AnhVanTay"), QStringLiteral("không có")}},
                     {{QStringLiteral("AnhChanDung"), a}});
    const QString xml2 = partText(valued);
    QCOMPARE(xml2.count(QStringLiteral("<w:drawing>")), 1);
    QVERIFY(xml2.contains(QStringLiteral("<w:t>Lần hai: xem ảnh</w:t>")));
    // No string is declared absent for this file because two placeholders rightly remain in it.
    keep(plain, {QStringLiteral("Lần hai: «AnhChanDung»")}, {}, 1);
    keep(valued, {QStringLiteral("Lần hai: xem ảnh"), QStringLiteral("không có")},
         {QStringLiteral("«")}, 1);
}

// A picture placeholder split over runs by proofing marks, drawing ids already used by the
// template's own picture, a GIF, and a default for the extension written in capitals.
void TestDocxFill::picturesInUnusualTemplates()
{
    // Occupies drawing id 7, so the ids of inserted pictures have to start at 8.
    const QString existingPicture =
        QStringLiteral("<w:r><w:drawing><wp:inline><wp:docPr id=\"7\" name=\"Logo\"/>"
                       "</wp:inline></w:drawing></w:r>");
    const QByteArray templ =
        DocxBuilder()
            .body(p(existingPicture) +
                  p(QStringLiteral("<w:r><w:t>«</w:t></w:r><w:proofErr w:type=\"spellStart\"/>"
                                   "<w:r><w:rPr><w:b/></w:rPr><w:t>AnhChan</w:t></w:r><w:r><w:t>"
                                   "Dung</w:t></w:r><w:proofErr w:type=\"spellEnd\"/><w:r><w:t>"
                                   "»</w:t></w:r>")) +
                  p(r(QStringLiteral("Sau ảnh"))))
            .header(1, p(r(QStringLiteral("«AnhLogo»"))))
            .extraContentTypes(
                QStringLiteral("<Default Extension=\"PNG\" ContentType=\"image/png\"/>"))
            .build();
    QByteArray gif("GIF89a", 6);
    // Four bytes at the place where GIF keeps width and height, each number with its low byte
    // first.
    gif.append(char(30)).append(char(0)).append(char(90)).append(char(0)); // 30 x 90
    gif.append(QByteArray::fromHex("00000000003b"));
    const QByteArray filled = fillTemplate(
        templ, {},
        {{QStringLiteral("AnhChanDung"), gif}, {QStringLiteral("AnhLogo"), pngHeader(4, 3)}});

    const QString xml = partText(filled);
    QString error;
    QVERIFY2(wellFormed(xml, &error), qPrintable(error + QStringLiteral("\n") + xml));
    // The template's own drawing and the one for the GIF. The picture for AnhLogo goes into the
    // header and is not counted in this part.
    QCOMPARE(xml.count(QStringLiteral("<w:drawing>")), 2);
    QVERIFY2(!xml.contains(QStringLiteral("AnhChan")) && !xml.contains(QStringLiteral("«")),
             qPrintable(xml));
    // 30 by 90 pixels give the factors 36000 and 16000; the smaller one leads to 480000 by
    // 1440000.
    QVERIFY(xml.contains(QStringLiteral("<wp:extent cx=\"480000\" cy=\"1440000\"/>")));
    QVERIFY(xml.contains(QStringLiteral("<wp:docPr id=\"8\" name=\"Picture 8\"/>")));
    QVERIFY(xml.contains(QStringLiteral("<w:t>Sau ảnh</w:t>")));
    const QString header = partText(filled, QStringLiteral("word/header1.xml"));
    // The count goes on from the body into the header, so drawing ids do not repeat between the
    // parts of one document.
    QVERIFY2(header.contains(QStringLiteral("<wp:docPr id=\"9\" name=\"Picture 9\"/>")),
             qPrintable(header));

    const ZipArchive zip = ZipArchive::read(filled);
    QCOMPARE(zip.entry(QStringLiteral("word/media/image1.gif")), gif);
    QVERIFY(zip.contains(QStringLiteral("word/media/image2.png")));
    const QString types = partText(filled, QStringLiteral("[Content_Types].xml"));
    // No default for gif existed, so one has to be added, in contrast to png in the next check.
    QVERIFY(
        types.contains(QStringLiteral("<Default Extension=\"gif\" ContentType=\"image/gif\"/>")));
    // Extensions are compared without regard to case, so the existing "PNG" already covers
    // image2.png. Adding a lower-case entry would declare the same extension twice.
    QCOMPARE(types.count(QStringLiteral("Extension=\"png\""), Qt::CaseInsensitive), 1);
    // The two expected pictures are the GIF in the body and the PNG in the header. The template's
    // own drawing refers to no image, so it does not add to the count.
    keep(filled, {QStringLiteral("Sau ảnh")}, {QStringLiteral("«")}, 2);
}

// A root written as one empty tag has no closing tag to insert before, so the fill has to open it
// up first. The builder's own relationships part is left out to make room for the one given here.
void TestDocxFill::selfClosedRelationshipsRoot()
{
    // Valid XML some writers produce: the picture's relationship must still be added.
    const QByteArray templ =
        DocxBuilder()
            .body(p(r(QStringLiteral("«AnhChanDung»"))))
            .withoutDocumentRels()
            .part(QStringLiteral("word/_rels/document.xml.rels"),
                  QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                                    "xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                    "relationships\" />"))
            .build();
    const QByteArray filled =
        fillTemplate(templ, {}, {{QStringLiteral("AnhChanDung"), pngHeader(10, 20)}});
    // The blank and slash of the empty tag are gone and a closing tag has been added. The
    // declaration stays as the template wrote it, without the standalone attribute that a newly
    // created part has.
    QCOMPARE(partText(filled, QStringLiteral("word/_rels/document.xml.rels")),
             QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                            "xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                            "relationships\"><Relationship Id=\"rId1\" Type=\"%1\" "
                            "Target=\"media/image1.png\"/></Relationships>")
                 .arg(QLatin1String(kImageRel)));
    keep(filled, {}, {QStringLiteral("«")}, 1);
}

// Relationship ids belong to the part that uses them, so the same picture has a different id in
// the header and in the footer while both point to one media file.
void TestDocxFill::picturesInHeaderAndFooter()
{
    // Uses up rId1 for the header, so the picture there must get rId2.
    const QString hyperlink = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "hyperlink\" Target=\"https://example.org/\" TargetMode=\"External\"/></Relationships>");
    const QByteArray templ =
        DocxBuilder()
            .body(p(r(QStringLiteral("Thân «HoTen»"))))
            .header(1, p(r(QStringLiteral("«AnhDau»"))) + p(r(QStringLiteral("Trên «HoTen»"))))
            .footer(1, p(r(QStringLiteral("«AnhDau»"))))
            .leadingPart(QStringLiteral("word/_rels/header1.xml.rels"), hyperlink.toUtf8())
            .build();
    const QByteArray filled =
        fillTemplate(templ, {{QStringLiteral("HoTen"), QStringLiteral("Phạm D")}},
                     {{QStringLiteral("AnhDau"), pngHeader(1000, 500)}});
    const ZipArchive zip = ZipArchive::read(filled);

    // The header's own relationships part (placed before the header in the archive) gains
    // the next free id; the footer, which had none, gets a new part.
    QVERIFY(partText(filled, QStringLiteral("word/header1.xml"))
                .contains(QStringLiteral("r:embed=\"rId2\"")));
    QVERIFY(partText(filled, QStringLiteral("word/_rels/header1.xml.rels"))
                .contains(QStringLiteral(
                              "<Relationship Id=\"rId2\" Type=\"%1\" Target=\"media/image1.png\"/>"
                              "</Relationships>")
                              .arg(QLatin1String(kImageRel))));
    // The footer numbers its own relationships from the start; the id taken in the header has no
    // bearing on it.
    QVERIFY(partText(filled, QStringLiteral("word/footer1.xml"))
                .contains(QStringLiteral("r:embed=\"rId1\"")));
    QVERIFY(zip.contains(QStringLiteral("word/_rels/footer1.xml.rels")));
    // Both parts refer to image1.png: one picture passed in means one media file, however many
    // parts show it.
    QVERIFY(partText(filled, QStringLiteral("word/_rels/footer1.xml.rels"))
                .contains(QStringLiteral("Target=\"media/image1.png\"")));
    // The media file comes after the footer's newly created relationships part too.
    QCOMPARE(zip.names().last(), QStringLiteral("word/media/image1.png"));
    // The same picture is expected twice, once in the header and once in the footer.
    keep(filled, {QStringLiteral("Thân Phạm D"), QStringLiteral("Trên Phạm D")},
         {QStringLiteral("«")}, 2);
}

// zipFault selects the exception to expect: ZipError when the archive itself cannot be read,
// DocxError when the archive is sound but one of its parts is not UTF-8.
void TestDocxFill::rejectsBadTemplates_data()
{
    QTest::addColumn<QByteArray>("templ");
    QTest::addColumn<bool>("zipFault");

    const QByteArray good = DocxBuilder().body(p(r(QStringLiteral("«HoTen»")))).build();
    QTest::newRow("not a zip") << QByteArray("Đây không phải tệp ZIP, chỉ là văn bản.") << true;
    QTest::newRow("empty") << QByteArray() << true;
    // The directory of a ZIP file stands at its end, so half a file has lost it even though the
    // first entries may be complete.
    QTest::newRow("truncated zip") << good.left(good.size() / 2) << true;
    // The byte 0xFF cannot occur anywhere in UTF-8.
    QTest::newRow("invalid UTF-8 in the body")
        << DocxBuilder().rawDocument(QByteArray("<w:document>«HoTen» \xff</w:document>")).build()
        << false;
    // The two bytes begin a three-byte character and then the part ends. A decoder that waits for
    // the rest would not notice, so the end of input needs a check of its own.
    QTest::newRow("truncated UTF-8 sequence at the end of a footer")
        << DocxBuilder()
               .body(p(r(QStringLiteral("«HoTen»"))))
               .part(QStringLiteral("word/footer3.xml"), QByteArray("<w:ftr>\xe1\xba"))
               .build()
        << false;
    // The two bytes are an overlong encoding, which UTF-8 forbids. The test passes no picture, so
    // the relationships part has to be checked even when nothing will be added to it.
    QTest::newRow("invalid UTF-8 in the relationships")
        << DocxBuilder()
               .body(p(r(QStringLiteral("«HoTen»"))))
               .withoutDocumentRels()
               .part(QStringLiteral("word/_rels/document.xml.rels"),
                     QByteArray("<Relationships>\xc0\xaf</Relationships>"))
               .build()
        << false;
}

void TestDocxFill::rejectsBadTemplates()
{
    QFETCH(QByteArray, templ);
    QFETCH(bool, zipFault);
    const OrderedValues values{{QStringLiteral("HoTen"), QStringLiteral("A")}};
    if (zipFault) {
        // The fill must report an unreadable archive by the archive's own exception type and not
        // wrap it in a DocxError.
        QVERIFY_THROWS_EXCEPTION(ZipError, fillTemplate(templ, values));
    } else {
        // Written out with try and catch because the message is examined too, which the macro used
        // above does not allow.
        try {
            fillTemplate(templ, values);
            // Reached when the fill has returned normally; without this line a template that is
            // wrongly accepted would pass the test.
            QFAIL("no error for a part that is not UTF-8");
        } catch (const DocxError& e) {
            QVERIFY(e.message().contains(QStringLiteral("UTF-8")));
        }
    }
}

// The filler entry holds no placeholder, but the fill carries other entries over into its result,
// so the limit has to cover them as well as the text parts.
void TestDocxFill::rejectsZipBomb()
{
    // A real template plus 210 MB of zeros that deflate to about a megabyte. Python packs
    // it (fast, level 1); inflating must stop at the limit instead of filling memory.
    const QString base = dir_.filePath(QStringLiteral("bomb_base.docx"));
    const QString bomb = dir_.filePath(QStringLiteral("bomb.docx"));
    QVERIFY(test::writeFile(base, DocxBuilder().body(p(r(QStringLiteral("«HoTen»")))).build()));
    QProcess python;
    // The two paths after the script arrive as sys.argv[1] and sys.argv[2]. The entries of the
    // real template are copied first, so the package is refused for the filler and not for lacking
    // a document.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile\n"
                                 "src = zipfile.ZipFile(sys.argv[1])\n"
                                 "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED, "
                                 "compresslevel=1) as z:\n"
                                 "    for n in src.namelist(): z.writestr(n, src.read(n))\n"
                                 "    with z.open('word/media/filler.bin', 'w') as f:\n"
                                 "        for i in range(210): f.write(bytes(1 << 20))\n"),
                  base, bomb});
    // Also false when Python could not be started at all, so the test then fails here instead of
    // going on with a file that does not exist.
    QVERIFY(python.waitForFinished(60000));
    QCOMPARE(python.exitCode(), 0);
    QFile file(bomb);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray templ = file.readAll();
    // Makes sure that the packed file is small. Otherwise a limit on the file's own size could
    // explain the refusal and the test would prove nothing about inflating.
    QVERIFY(templ.size() < 4 * 1024 * 1024);
    QVERIFY_THROWS_EXCEPTION(ZipError,
                             fillTemplate(templ, {{QStringLiteral("HoTen"), QStringLiteral("A")}}));
}

// A document part of honest content (not a ratio bomb) but far larger than any template:
// refused with a message before it is all inflated, by the fill and the analysis alike.
void TestDocxFill::refusesOversizedPart()
{
    // Written out as bytes so that the size tested by the loop is the size the part has in the
    // package.
    QByteArray document = "<w:document><w:body>";
    // Goes on adding paragraphs until the part has passed 25 MiB.
    for (int i = 0; document.size() <= 25 * 1024 * 1024; ++i)
        document += "<w:p><w:r><w:t>Dòng " + QByteArray::number(i * 7919 % 1000003) +
                    " «HoTen»</w:t></w:r></w:p>";
    document += "</w:body></w:document>";
    const QByteArray templ = DocxBuilder().rawDocument(document).build();
    // The lambdas have different types, so std::function is needed to hold them in one list. They
    // refer to templ, which outlives the loop.
    for (const auto& use : std::initializer_list<std::function<void()>>{
             [&] {
                 fillTemplate(templ, {{QStringLiteral("HoTen"), QStringLiteral("A")}});
             },
             [&] { extractPlaceholders(templ); }, [&] { extractDocumentFlow(templ); }}) {
        // The try block stands inside the loop so that all three functions are tried, each having
        // to throw by itself.
        try {
            use();
            QFAIL("an oversized part was accepted");
        } catch (const DocxError& e) {
            // The message has to name the part and say in Vietnamese that it is too large, so that
            // whoever supplied the template can tell what to change.
            QVERIFY2(e.message().contains(QStringLiteral("word/document.xml")) &&
                         e.message().contains(QStringLiteral("quá lớn")),
                     qPrintable(e.message()));
        }
    }
}

// Rows pair a template with the start of the message that checkTemplate must give. That start also
// steers the second half of checksTemplatesOnUpload, which goes on only for accepted templates and
// for messages beginning with "Mẫu DOCX không hợp lệ: ".
void TestDocxFill::checksTemplatesOnUpload_data()
{
    QTest::addColumn<QByteArray>("templ");
    QTest::addColumn<QString>("error"); // start of the message; empty: accepted

    // Has a placeholder split over runs, a picture key and a footer field, so the check must not
    // mistake any of these for damage.
    QTest::newRow("sound template with fields, split keys and a picture slot")
        << DocxBuilder()
               .body(p(r(QStringLiteral("«HoTen»"))) +
                     p(QStringLiteral("<w:r><w:t>«Ngay</w:t></w:r><w:r><w:t>Sinh»</w:t></w:r>")) +
                     p(r(QStringLiteral("«AnhChanDung»"))))
               .footer(1, p(r(QStringLiteral("«CanBo»"))))
               .build()
        << QString();
    // The byte order mark for little-endian UTF-16, which the text appended below follows on a
    // little-endian machine.
    QByteArray utf16 = QByteArray("\xff\xfe");
    const QString utf16Text =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
                       "<w:document xmlns:w=\"urn:w\"><w:body><w:p><w:r>"
                       "<w:t>«HoTen»</w:t></w:r></w:p></w:body></w:document>");
    // size() counts 16-bit units, so the number of bytes is twice that.
    utf16.append(reinterpret_cast<const char*>(utf16Text.utf16()), utf16Text.size() * 2);
    // The part is proper XML in an encoding that XML allows, but the fill works on UTF-8 only, so
    // the check refuses it.
    QTest::newRow("document in UTF-16")
        << DocxBuilder().rawDocument(utf16).build()
        << QStringLiteral("Mẫu DOCX không hợp lệ: phần word/document.xml không phải văn bản UTF-8");
    // The paragraph is still open when the body closes.
    QTest::newRow("document that is not well-formed")
        << DocxBuilder().rawDocument("<w:document><w:body><w:p>«HoTen»</w:body>").build()
        << QStringLiteral("Mẫu DOCX không hợp lệ: phần word/document.xml không phải XML hợp lệ");
    // The body is sound here, so the row fails only if the headers are parsed as well.
    QTest::newRow("header that is not well-formed")
        << DocxBuilder()
               .body(p(r(QStringLiteral("«HoTen»"))))
               .header(1, QStringLiteral("<w:p>"))
               .build()
        << QStringLiteral("Mẫu DOCX không hợp lệ: phần word/header1.xml không phải XML hợp lệ");
    // This message lacks the common DOCX prefix, so the test stops after comparing it and writes
    // no file for the reader.
    QTest::newRow("not a zip") << QByteArray("«HoTen»") << QStringLiteral("Không phải tệp ZIP");
    // Incompressible bytes are stored as they are: one changed byte fails only the checksum.
    QRandomGenerator random(20261215);
    // Leaving the memory uninitialised does no harm since the loop writes each byte. The generator
    // has a fixed seed, so the same noise is made in every run.
    QByteArray noise(30000, Qt::Uninitialized);
    for (char& c : noise)
        c = char(random.bounded(256));
    QByteArray damaged = DocxBuilder()
                             .body(p(r(QStringLiteral("«HoTen»"))))
                             .part(QStringLiteral("word/media/image1.png"), noise)
                             .build();
    // Looks for 32 bytes from the middle of the noise inside the finished archive. They can be
    // found there because the entry is stored uncompressed; in a deflated entry they would not
    // appear and the index would be -1.
    const qsizetype at = damaged.indexOf(noise.mid(15000, 32));
    // XOR with a nonzero number always changes the byte, whatever it was.
    damaged[at] = char(damaged.at(at) ^ 0x21);
    // Nobody fills the picture part, yet its damage must be noticed on upload: the check has to
    // read entries that it does not otherwise look into.
    QTest::newRow("entry with a bad checksum")
        << damaged << QStringLiteral("Mục word/media/image1.png");

    // Packages every document made from would fail to open.
    const QString body = p(r(QStringLiteral("Họ tên: «HoTen»")));
    // Common start of the relationship types; rows add the last word, such as styles or header,
    // through %1 or by joining strings.
    const QString relType =
        QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");
    const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
    // Deliberately has no closing tag. One row uses it as it is for malformed content types, and
    // another adds "</Types>" to get a well-formed part that does not mention the main document.
    const QByteArray typesOpen =
        declaration +
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/"
        "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/>";
    QTest::newRow("content types that are not well-formed")
        << DocxBuilder()
               .body(body)
               .withoutContentTypes()
               .leadingPart(QStringLiteral("[Content_Types].xml"), typesOpen)
               .build()
        << QStringLiteral("Mẫu DOCX không hợp lệ: phần [Content_Types].xml không phải XML hợp lệ");
    // The fill would create this part when adding a picture, as missingBookkeepingParts shows, but
    // the result would still not say what the main document is. The check therefore refuses such a
    // template.
    QTest::newRow("no content types at all")
        << DocxBuilder().body(body).withoutContentTypes().build()
        << QStringLiteral("Mẫu DOCX không hợp lệ: thiếu phần [Content_Types].xml");
    // Well-formed, but word/document.xml is covered only by the general default for xml, which
    // does not mark it as a main document.
    QTest::newRow("main document without its content type")
        << DocxBuilder()
               .body(body)
               .withoutContentTypes()
               .leadingPart(QStringLiteral("[Content_Types].xml"), typesOpen + "</Types>")
               .build()
        << QStringLiteral("Mẫu DOCX không hợp lệ: phần word/document.xml không được khai báo kiểu "
                          "nội dung");
    // The part breaks off inside a tag. The check must name this part in its message and not the
    // body, which is sound.
    QTest::newRow("document relationships that are not well-formed")
        << DocxBuilder()
               .body(body)
               .withoutDocumentRels()
               .part(QStringLiteral("word/_rels/document.xml.rels"),
                     declaration + "<Relationships xmlns=\"http://schemas.openxmlformats.org/"
                                   "package/2006/relationships\"><Relationship Id=\"rId1\"")
               .build()
        << QStringLiteral("Mẫu DOCX không hợp lệ: phần word/_rels/document.xml.rels không phải XML "
                          "hợp lệ");
    // The relationship and content type of the styles are correct, so the XML alone is at fault.
    // The fill copies styles without reading them, and the damage would thus pass into each
    // document made from the template.
    QTest::newRow("styles that are not well-formed")
        << DocxBuilder()
               .body(body)
               .extraRelationships(QStringLiteral("<Relationship Id=\"rIdS\" Type=\"%1styles\" "
                                                  "Target=\"styles.xml\"/>")
                                       .arg(relType))
               .extraContentTypes(QStringLiteral(
                   "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
                   "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"))
               .part(QStringLiteral("word/styles.xml"),
                     "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/"
                     "main\"><w:style w:type=\"paragraph\"></w:styles>")
               .build()
        << QStringLiteral("Mẫu DOCX không hợp lệ: phần word/styles.xml không phải XML hợp lệ");
    // The target is inside the package but no such part exists. The message has to name both the
    // relationships part and the missing target.
    QTest::newRow("header relationship to a part that is not there")
        << DocxBuilder()
               .body(body)
               .extraRelationships(QStringLiteral("<Relationship Id=\"rIdH9\" Type=\"%1header\" "
                                                  "Target=\"header9.xml\"/>")
                                       .arg(relType))
               .build()
        << QStringLiteral("Mẫu DOCX không hợp lệ: phần word/_rels/document.xml.rels trỏ tới "
                          "word/header9.xml");
    // An empty list of package relationships is valid XML, yet it gives a reader no way from the
    // package to its main document.
    QTest::newRow("package relationships that do not name the main document")
        << DocxBuilder()
               .body(body)
               .leadingPart(QStringLiteral("_rels/.rels"),
                            declaration +
                                "<Relationships xmlns=\"http://schemas.openxmlformats.org/"
                                "package/2006/relationships\"/>")
               .build()
        << QStringLiteral("Mẫu DOCX không hợp lệ: quan hệ của gói không chỉ tới word/document.xml");
    // A picture slot whose runs straddle a hyperlink's end: the template is sound, what
    // the fill makes of it is not.
    QTest::newRow("trial fill that breaks the document")
        << DocxBuilder()
               .body(p(QStringLiteral("<w:hyperlink r:id=\"rIdL\"><w:r><w:t>«AnhChan</w:t></w:r>"
                                      "</w:hyperlink><w:r><w:t>Dung»</w:t></w:r>")))
               .extraRelationships(QStringLiteral("<Relationship Id=\"rIdL\" Type=\"%1hyperlink\" "
                                                  "Target=\"https://example.org/\" "
                                                  "TargetMode=\"External\"/>")
                                       .arg(relType))
               .build()
        << QStringLiteral("Mẫu DOCX không hợp lệ: văn bản điền thử từ mẫu bị hỏng, phần "
                          "word/document.xml không phải XML hợp lệ");
    // A target with a leading slash counts from the package root and not from the word folder.
    // Resolved relative to word, it would seem to point to a missing part and a sound template
    // would be refused.
    QTest::newRow("target written from the package root")
        << DocxBuilder()
               .body(body)
               .extraRelationships(QStringLiteral("<Relationship Id=\"rIdI\" Type=\"") + relType +
                                   QStringLiteral("image\" Target=\"/word/media/logo.png\"/>"))
               .extraContentTypes(
                   QStringLiteral("<Default Extension=\"png\" ContentType=\"image/png\"/>"))
               .part(QStringLiteral("word/media/logo.png"), pngHeader(2, 2))
               .build()
        << QString();
}

// Works in two stages: first the verdict and message of checkTemplate, then a real fill whose
// result is stored so that readerAgreesWithTheCheck can compare the verdict with what a reader
// does.
void TestDocxFill::checksTemplatesOnUpload()
{
    QFETCH(QByteArray, templ);
    QFETCH(QString, error);
    try {
        checkTemplate(templ);
        // Reached when the check has thrown nothing, which is right only for rows with an empty
        // message.
        QVERIFY2(error.isEmpty(), "template accepted");
    } catch (const VelmoraError& e) {
        // Comparing the start of the message leaves room for details after it. Catching
        // VelmoraError lets archive and DOCX refusals be judged in the same place.
        QVERIFY2(!error.isEmpty() && e.message().startsWith(error), qPrintable(e.message()));
    }
    // What a refused package would have made: the independent reader must fail on it too,
    // and open what an accepted one makes.
    if (!error.startsWith(QStringLiteral("Mẫu DOCX không hợp lệ: ")) && !error.isEmpty())
        return;
    // What gets this far are accepted templates and those refused with the common DOCX prefix;
    // rows with another message have returned above.
    QByteArray filled;
    try {
        // The portrait is passed for all rows because the template with the hyperlink breaks only
        // when its picture slot is really filled.
        filled = fillTemplate(templ, {{QStringLiteral("HoTen"), QStringLiteral("An")}},
                              {{QStringLiteral("AnhChanDung"), pngHeader(30, 40)}});
    } catch (const VelmoraError&) {
        // The fill may refuse a bad template by itself, and then there is nothing for a reader to
        // open. For an accepted one a refusal here means that check and fill disagree.
        QVERIFY2(!error.isEmpty(), "a template the check accepts cannot be filled");
        return;
    }
    // Numbered by the stored files, not by the rows, since some rows return before they get here.
    const QString path = dir_.filePath(QStringLiteral("checked_%1.docx").arg(opened_.size()));
    QVERIFY(test::writeFile(path, filled));
    // The reader is expected to open the file exactly when the check accepted the template.
    opened_.append({path, error.isEmpty()});
}

// Runs the same fill on several threads at once. State shared between calls would show as a
// difference from the result computed alone beforehand.
void TestDocxFill::concurrentCallsAgree()
{
    QString body;
    // Two hundred paragraphs with two placeholders each give a call enough work for the calls to
    // overlap.
    for (int i = 0; i < 200; ++i)
        body += p(r(QStringLiteral("Dòng %1: «HoTen», «Ngay»").arg(i)));
    const QByteArray templ = DocxBuilder().body(body).build();
    const OrderedValues values{{QStringLiteral("HoTen"), QStringLiteral("Võ E")},
                               {QStringLiteral("Ngay"), QString()}};
    // Computed before any threads start, so it serves as the reference.
    const QString expected = partText(fillTemplate(templ, values));
    // Eight tasks; the numbers only set how many there are, and the lambda ignores them.
    const QList<int> runs{0, 1, 2, 3, 4, 5, 6, 7};
    // Returns after all tasks have finished, so capturing the local variables by reference is
    // sound. The comparison follows in the test's own thread, where a failing QCOMPARE can return
    // from the slot.
    const QList<QString> results = QtConcurrent::blockingMapped(runs, [&](int) {
        // No placeholder asks for AnhX, so it adds a media file but leaves the body as it was. The
        // result can therefore be compared with a reference made without the picture.
        return partText(fillTemplate(templ, values, {{QStringLiteral("AnhX"), pngHeader(3, 4)}}));
    });
    for (const QString& result : results)
        QCOMPARE(result, expected);
}

// The rows show the rule: each run of characters that are not letters, digits, hyphen or
// underscore becomes one underscore, underscores at the ends are trimmed, and an empty result is
// replaced by "ban_ghi".
void TestDocxFill::safeFilenames_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    // The blanks turn into an underscore, trimming removes it, and the fallback name is what
    // remains.
    QTest::newRow("only spaces") << QStringLiteral("   \t ") << QStringLiteral("ban_ghi");
    QTest::newRow("empty") << QString() << QStringLiteral("ban_ghi");
    // Colon and blank together give a single underscore, while the slash between 1 and 2024 gives
    // one of its own.
    QTest::newRow("punctuation runs")
        << QStringLiteral("Biên bản: số 1/2024") << QStringLiteral("Biên_bản_số_1_2024");
    QTest::newRow("only symbols") << QStringLiteral("***") << QStringLiteral("ban_ghi");
    QTest::newRow("underscores trimmed") << QStringLiteral("__a__") << QStringLiteral("a");
    // The hyphen is kept and so separates the blanks around it: " - " becomes "_-_" and not one
    // underscore.
    QTest::newRow("hyphen and underscore kept")
        << QStringLiteral("Hồ sơ - Nguyễn_Văn A") << QStringLiteral("Hồ_sơ_-_Nguyễn_Văn_A");
    // The accents are separate combining marks here, which count as neither letter nor digit. Each
    // becomes an underscore, so the title is not composed into single characters first.
    QTest::newRow("decomposed accents")
        << QStringLiteral("Bie\u0302n ba\u0309n") << QStringLiteral("Bie_n_ba_n");
    // Letters and digits go by Unicode and not by ASCII: Arabic digits and the Roman numeral
    // character stay.
    QTest::newRow("other scripts' digits and letters")
        << QStringLiteral("١٢٣ Ⅻ số") << QStringLiteral("١٢٣_Ⅻ_số");
    // An emoji takes two UTF-16 units, and neither may be left over. Together with the blanks
    // beside them they become underscores at the ends and are trimmed.
    QTest::newRow("emoji outside the basic plane")
        << QStringLiteral("😀 Biên bản 😀") << QStringLiteral("Biên_bản");
    // Dots and slashes all count as separators, so the leading "../../" shrinks to one underscore
    // and is trimmed; the result holds no path.
    QTest::newRow("path separators")
        << QStringLiteral("../../etc/passwd") << QStringLiteral("etc_passwd");
}

void TestDocxFill::safeFilenames()
{
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(safeFilename(title), expected);
}

// Reads back the files stored by keep() and compares text and pictures with what each test
// expected. A failure here belongs to an earlier slot, so the messages name the file; its number
// follows the order of the keep() calls.
void TestDocxFill::independentReaderAgrees()
{
    if (checks_.isEmpty())
        QSKIP("no filled documents in this run");
    // The paths are collected first so that a single call of the reader covers all files.
    QStringList paths;
    for (const OracleCheck& c : checks_)
        paths.append(c.path);
    const QHash<QString, test::DocxReading> readings = test::readWithPythonDocx(paths);
    // Differs if the reader returned no answer for some file or if two checks had the same path.
    QCOMPARE(readings.size(), checks_.size());
    for (const OracleCheck& c : checks_) {
        // value() gives an empty reading for an unknown path instead of failing, so the opened
        // flag has to be tested before anything else.
        const test::DocxReading reading = readings.value(c.path);
        QVERIFY2(reading.opened, qPrintable(c.path + QStringLiteral(": ") + reading.error));
        for (const QString& s : c.present)
            QVERIFY2(reading.text.contains(s),
                     qPrintable(
                         QStringLiteral("%1: missing '%2' in '%3'").arg(c.path, s, reading.text)));
        for (const QString& s : c.absent)
            QVERIFY2(
                !reading.text.contains(s),
                qPrintable(
                    QStringLiteral("%1: unexpected '%2' in '%3'").arg(c.path, s, reading.text)));
        if (c.pictures >= 0)
            QCOMPARE(reading.pictures, c.pictures);
        // Applies to each stored file, with no expectation in OracleCheck to switch it off.
        QVERIFY2(reading.unresolved.isEmpty(), qPrintable(reading.unresolved.join(u',')));
    }
}

// Tests the verdict in both directions: a file from an accepted template must open, and one from a
// refused template must not. A check that is too strict is caught in this way as well as one that
// is too lax.
void TestDocxFill::readerAgreesWithTheCheck()
{
    if (opened_.isEmpty())
        QSKIP("no checked templates in this run");
    QStringList paths;
    for (const auto& [path, opens] : opened_)
        paths.append(path);
    const QHash<QString, test::DocxReading> readings = test::readWithPythonDocx(paths);
    QCOMPARE(readings.size(), opened_.size());
    // For a file that opened although it should not have, the path is the useful part of the
    // message, as the reader has no error to report then.
    for (const auto& [path, opens] : opened_)
        QVERIFY2(readings.value(path).opened == opens,
                 qPrintable(path + QStringLiteral(": ") + readings.value(path).error));
}

// Runs the test with a QCoreApplication, so no display is needed. The moc file is included after
// it because the class with Q_OBJECT is defined in a .cpp file and not in a header.
QTEST_GUILESS_MAIN(TestDocxFill)
#include "tst_docx_fill.moc"
