/*
 * Builds small docx packages in memory and checks two readers: extractPlaceholders, which collects
 * the distinct «key» names, and extractDocumentFlow, which turns the text into paragraphs and
 * table rows. One set of string helpers nests runs, paragraphs, cells, rows and tables as XML for
 * DocxBuilder to package; a second set builds the expected nodes. The readers order the parts
 * differently: placeholders follow the archive, while the flow puts headers before the body and
 * footers last. Both throw ZipError when the bytes are not a zip archive and skip a part that is
 * not UTF-8.
 */
#include "common/docx_builder.h"
#include "services/docx/docx_analysis.h"
#include "services/zip_archive.h"

#include <QTest>

using namespace velmora;
using namespace velmora::docx;
using velmora::test::DocxBuilder;

namespace
{

using Seg = DocFlowSegment;
using T = DocFlowSegmentType;

// Wraps the text in a run of its own, so several calls in a row give a key split over runs. The
// text is inserted without escaping: a test row must write XML entities itself. The xml:space
// attribute marks leading and trailing spaces as significant.
QString r(const QString& text)
{
    return QStringLiteral("<w:r><w:t xml:space=\"preserve\">") + text +
           QStringLiteral("</w:t></w:r>");
}
// Puts finished runs into a paragraph. jc is the raw w:jc value; when it is empty no paragraph
// properties are written, which is how the default alignment gets tested. The w:rsidR attribute
// means that a reader cannot look for a bare w:p tag only.
QString p(const QString& runs, const QString& jc = {})
{
    const QString pPr =
        jc.isEmpty() ? QString() : QStringLiteral("<w:pPr><w:jc w:val=\"%1\"/></w:pPr>").arg(jc);
    return QStringLiteral("<w:p w:rsidR=\"00AB12CD\">") + pPr + runs + QStringLiteral("</w:p>");
}
// content is finished paragraph or table XML, and may be empty. A span above 1 is written as
// w:gridSpan. The w:tcW of other cells is 0 and auto, so it gives a reader no width to use;
// expected widths come from the table grid.
QString cell(const QString& content, int span = 1)
{
    const QString tcPr =
        span > 1 ? QStringLiteral("<w:tcPr><w:gridSpan w:val=\"%1\"/></w:tcPr>").arg(span)
                 : QStringLiteral("<w:tcPr><w:tcW w:w=\"0\" w:type=\"auto\"/></w:tcPr>");
    return QStringLiteral("<w:tc>") + tcPr + content + QStringLiteral("</w:tc>");
}
// The row properties before the cells add nothing to the expected flow.
QString row(const QString& cells)
{
    return QStringLiteral("<w:tr><w:trPr><w:trHeight w:val=\"300\"/></w:trPr>") + cells +
           QStringLiteral("</w:tr>");
}
// grid holds the column widths. An empty list leaves out w:tblGrid altogether, which is the case
// where cells must share the width equally.
QString table(const QList<int>& grid, const QString& rows)
{
    QString g;
    if (!grid.isEmpty()) {
        g = QStringLiteral("<w:tblGrid>");
        for (int w : grid)
            g += QStringLiteral("<w:gridCol w:w=\"%1\"/>").arg(w);
        g += QStringLiteral("</w:tblGrid>");
    }
    return QStringLiteral("<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>") + g +
           rows + QStringLiteral("</w:tbl>");
}

// Builds an expected paragraph. The default is left because that is the result when a paragraph
// states no alignment.
DocFlowParagraph para(QList<Seg> segments, DocFlowAlign align = DocFlowAlign::left)
{
    return {align, segments};
}
// A node is either a paragraph or a table row. For a paragraph the flag is false and the cell list
// stays empty.
DocFlowNode node(DocFlowParagraph paragraph)
{
    return {false, paragraph, {}};
}
// A table has no node of its own: each row becomes one node, so a table with two filled rows gives
// two nodes in sequence.
DocFlowNode rowNode(QList<DocFlowCell> cells)
{
    return {true, {}, cells};
}
Seg text(const QString& s)
{
    return {T::text, s};
}
// For fields and images the text is the bare key, trimmed and without its guillemets.
Seg field(const QString& s)
{
    return {T::field, s};
}
Seg image(const QString& s)
{
    return {T::image, s};
}

// Writes the nodes as text, one per line, so that a failed comparison can be read. Alignment and
// segment type appear as their enum numbers and cell widths with four decimals: a cell of width
// 0.2 that holds no paragraphs prints as |0.2000: with nothing after it.
QString describe(const QList<DocFlowNode>& nodes)
{
    QString out;
    auto paragraphText = [](const DocFlowParagraph& p) {
        QString s = QStringLiteral("[%1]").arg(int(p.align));
        for (const Seg& seg : p.segments)
            s += QStringLiteral("(%1:%2)").arg(int(seg.type)).arg(seg.text);
        return s;
    };
    for (const DocFlowNode& n : nodes) {
        if (!n.isTable) {
            out += QStringLiteral("P ") + paragraphText(n.paragraph) + QLatin1Char('\n');
            continue;
        }
        out += QStringLiteral("ROW");
        for (const DocFlowCell& c : n.cells) {
            out += QStringLiteral(" |%1:").arg(c.width, 0, 'f', 4);
            for (const DocFlowParagraph& p : c.paragraphs)
                out += paragraphText(p);
        }
        out += QLatin1Char('\n');
    }
    return out;
}

} // namespace

// Lets this list type be stored in a QVariant, which addColumn and QFETCH rely on. The macro has
// to stand outside any namespace and before its use in flow_data.
Q_DECLARE_METATYPE(QList<DocFlowNode>)

class TestDocxAnalysis : public QObject
{
    Q_OBJECT
private slots:
    void placeholders_data();
    void placeholders();
    void placeholdersFollowArchiveOrder();
    void placeholdersMulti();
    void badPackages();
    void flow_data();
    void flow();
    void flowPartsOrderAndSkips();
};

// Each row gives body XML, optional footer XML and the expected keys. The keys are compared in
// order of first appearance, so the order of the lists matters.
void TestDocxAnalysis::placeholders_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("footer");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("two keys in one paragraph")
        << p(r(QStringLiteral("Họ tên: «HoTen», sinh ngày «NgaySinh»"))) << QString()
        << QStringList{QStringLiteral("HoTen"), QStringLiteral("NgaySinh")};
    // The opening mark, «Ho» and «Ten» with the closing mark sit in three runs, one of them bold.
    // Keys must therefore be searched for after the markup is removed, and the whole key in the
    // second paragraph adds no duplicate.
    QTest::newRow("key split over three runs, found once")
        << p(r(QStringLiteral("«")) +
             QStringLiteral("<w:r><w:rPr><w:b/></w:rPr><w:t>Ho</w:t></w:r>") +
             r(QStringLiteral("Ten»"))) +
               p(r(QStringLiteral("«HoTen»")))
        << QString() << QStringList{QStringLiteral("HoTen")};
    // HoTen keeps its place from the body, and the footer adds only Trang.
    QTest::newRow("body and footer share a key")
        << p(r(QStringLiteral("«HoTen» «DiaChi»"))) << p(r(QStringLiteral("«HoTen» «Trang»")))
        << QStringList{QStringLiteral("HoTen"), QStringLiteral("DiaChi"), QStringLiteral("Trang")};
    // Trimming comes before the duplicate check; otherwise the spaced and the plain spelling would
    // count as two keys.
    QTest::newRow("spaces inside are trimmed") << p(r(QStringLiteral("« HoTen » và «HoTen»")))
                                               << QString() << QStringList{QStringLiteral("HoTen")};
    // A key of spaces alone trims to nothing and is dropped. Entities are not decoded here, unlike
    // in the document flow, and a space in the middle of a key stays.
    QTest::newRow("blank key ignored, escapes kept as written")
        << p(r(QStringLiteral("«  » «A&amp;B» «Ho ten»"))) << QString()
        << QStringList{QStringLiteral("A&amp;B"), QStringLiteral("Ho ten")};
    // The instruction text holds no guillemets, so it yields no key even though it is read; X
    // comes from the result run.
    QTest::newRow("merge field instruction is markup-free text too")
        << p(QStringLiteral(
                 "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> MERGEFIELD X "
                 "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>") +
             r(QStringLiteral("«X»")) +
             QStringLiteral("<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"))
        << QString() << QStringList{QStringLiteral("X")};
    QTest::newRow("none") << p(r(QStringLiteral("Không có chỗ điền"))) << QString()
                          << QStringList{};
}

// An empty footer column means that the package gets no footer part at all, not an empty one.
void TestDocxAnalysis::placeholders()
{
    QFETCH(QString, body);
    QFETCH(QString, footer);
    QFETCH(QStringList, expected);
    DocxBuilder builder;
    builder.body(body);
    if (!footer.isEmpty())
        builder.footer(1, footer);
    QCOMPARE(extractPlaceholders(builder.build()), expected);
}

void TestDocxAnalysis::placeholdersFollowArchiveOrder()
{
    // Headers placed before the body in the archive are read first; a part that is not
    // UTF-8 is skipped; any entry whose name mentions header or footer counts.
    const QByteArray docx =
        DocxBuilder()
            .leadingPart(QStringLiteral("word/header7.xml"),
                         QByteArray("<w:hdr><w:t>«DauTrang»</w:t></w:hdr>"))
            .leadingPart(QStringLiteral("word/footer1.xml"),
                         QByteArray("<w:ftr>«Hong» \xff</w:ftr>"))
            .body(p(r(QStringLiteral("«HoTen»"))))
            .part(QStringLiteral("word/styles.xml"), QByteArray("<w:styles>«KhongDoc»</w:styles>"))
            .build();
    // Hong is lost although it stands before the bad byte, since 0xFF cannot occur in UTF-8 and
    // the whole part is dropped. KhongDoc is in a readable part, but word/styles.xml is not one of
    // those searched.
    QCOMPARE(extractPlaceholders(docx),
             (QStringList{QStringLiteral("DauTrang"), QStringLiteral("HoTen")}));
}

void TestDocxAnalysis::placeholdersMulti()
{
    const QByteArray a = DocxBuilder().body(p(r(QStringLiteral("«HoTen» «NgaySinh»")))).build();
    const QByteArray b =
        DocxBuilder().body(p(r(QStringLiteral("«DiaChi» «HoTen» «CCCD»")))).build();
    // Keys are merged in the order of the documents: the second one adds DiaChi and CCCD, while
    // its HoTen is already known.
    QCOMPARE(extractPlaceholdersMulti({a, b}),
             (QStringList{QStringLiteral("HoTen"), QStringLiteral("NgaySinh"),
                          QStringLiteral("DiaChi"), QStringLiteral("CCCD")}));
    QCOMPARE(extractPlaceholdersMulti({}), QStringList{});
    // One unreadable document fails the whole call, so no partial list is returned for the good
    // ones around it.
    QVERIFY_THROWS_EXCEPTION(ZipError,
                             extractPlaceholdersMulti({a, QByteArray("không phải zip"), b}));
}

// Covers both readers, and shows that empty input counts as a broken archive rather than as a
// document with no content.
void TestDocxAnalysis::badPackages()
{
    QVERIFY_THROWS_EXCEPTION(ZipError,
                             extractPlaceholders(QByteArray("not a zip file at all, sorry")));
    QVERIFY_THROWS_EXCEPTION(ZipError, extractDocumentFlow(QByteArray()));
}

// Each row pairs body XML with the nodes expected from it. The rows go from segments inside a
// paragraph, through content to be ignored and elements left open, to tables and their widths.
void TestDocxAnalysis::flow_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QList<DocFlowNode>>("expected");

    QTest::newRow("text and fields")
        << p(r(QStringLiteral("Họ tên: «HoTen», sinh ngày «NgaySinh»")))
        << QList<DocFlowNode>{node(
               para({text(QStringLiteral("Họ tên: ")), field(QStringLiteral("HoTen")),
                     text(QStringLiteral(", sinh ngày ")), field(QStringLiteral("NgaySinh"))}))};
    // The runs are joined before keys are cut out, so « HoTen » is found across three of them and
    // then trimmed. The space before z lies outside the key and is kept.
    QTest::newRow("split key, trimmed key, text after")
        << p(r(QStringLiteral("A «")) + r(QStringLiteral(" Ho")) + r(QStringLiteral("Ten »")) +
             r(QStringLiteral(" z")))
        << QList<DocFlowNode>{node(para({text(QStringLiteral("A ")), field(QStringLiteral("HoTen")),
                                         text(QStringLiteral(" z"))}))};
    // The prefix test is case-sensitive: AnhChanDung becomes an image slot, anhChanDung an
    // ordinary field.
    QTest::newRow("image slot only with capital Anh")
        << p(r(QStringLiteral("«AnhChanDung»«anhChanDung»")))
        << QList<DocFlowNode>{node(
               para({image(QStringLiteral("AnhChanDung")), field(QStringLiteral("anhChanDung"))}))};
    // The two breaks in a row leave a blank line between them, which is dropped like the two blank
    // paragraphs, so three paragraphs give two nodes. Both lines take the centring of the
    // paragraph they came from.
    QTest::newRow("soft line break gives two lines, same alignment; blank lines dropped")
        << p(r(QStringLiteral("Dòng một")) +
                 QStringLiteral("<w:r><w:br/></w:r><w:r><w:br w:type=\"page\"/></w:r>") +
                 r(QStringLiteral("Dòng hai")),
             QStringLiteral("center")) +
               p(r(QStringLiteral("   "))) + p(QString())
        << QList<DocFlowNode>{node(para({text(QStringLiteral("Dòng một"))}, DocFlowAlign::center)),
                              node(para({text(QStringLiteral("Dòng hai"))}, DocFlowAlign::center))};
    // Six values map to three results: both and distribute justify, right and end align right, and
    // start or no value gives left.
    QTest::newRow("justification values")
        << p(r(QStringLiteral("a")), QStringLiteral("both")) +
               p(r(QStringLiteral("b")), QStringLiteral("right")) +
               p(r(QStringLiteral("c")), QStringLiteral("end")) +
               p(r(QStringLiteral("d")), QStringLiteral("distribute")) +
               p(r(QStringLiteral("e")), QStringLiteral("start")) + p(r(QStringLiteral("f")))
        << QList<DocFlowNode>{node(para({text(QStringLiteral("a"))}, DocFlowAlign::justify)),
                              node(para({text(QStringLiteral("b"))}, DocFlowAlign::right)),
                              node(para({text(QStringLiteral("c"))}, DocFlowAlign::right)),
                              node(para({text(QStringLiteral("d"))}, DocFlowAlign::justify)),
                              node(para({text(QStringLiteral("e"))})),
                              node(para({text(QStringLiteral("f"))}))};
    // The tab stop in the paragraph properties also turns into a space, which is why the expected
    // text starts with one.
    QTest::newRow("tabs become spaces, tab stops too")
        << QStringLiteral(
               "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>") +
               r(QStringLiteral("a")) + QStringLiteral("<w:r><w:tab/></w:r>") +
               r(QStringLiteral("b")) + QStringLiteral("</w:p>")
        << QList<DocFlowNode>{node(para({text(QStringLiteral(" a b"))}))};
    // The ampersand entity must be decoded last, or in a single pass: decoded first, the escaped
    // lt entity in this row would turn into a less-than sign instead of staying as readable text.
    QTest::newRow("entities unescaped once, numeric ones kept")
        << p(r(QStringLiteral("&lt;a&gt; &quot;b&quot; &apos;c&apos; &amp;lt; &#123; «K»")))
        << QList<DocFlowNode>{node(para(
               {text(QStringLiteral("<a> \"b\" 'c' &lt; &#123; ")), field(QStringLiteral("K"))}))};
    // The words drawn, boxed, legacy and vml sit in ordinary text elements, so they have to be
    // left out because of the element around them. Only X and the result of the merge field
    // remain.
    QTest::newRow("pictures, text boxes and instructions contribute nothing")
        << p(r(QStringLiteral("X")) +
             QStringLiteral(
                 "<w:r><w:drawing><wp:inline><w:t>drawn</w:t></wp:inline></w:drawing></w:r>") +
             QStringLiteral("<w:r><mc:AlternateContent><mc:Choice "
                            "Requires=\"wps\"><w:t>boxed</w:t></mc:Choice>"
                            "<mc:Fallback><w:pict><w:t>legacy</w:t></w:pict></mc:Fallback></"
                            "mc:AlternateContent></w:r>") +
             QStringLiteral("<w:r><w:pict><v:shape><w:t>vml</w:t></v:shape></w:pict></w:r>") +
             QStringLiteral(
                 "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
                 "xml:space=\"preserve\"> MERGEFIELD HoTen "
                 "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>") +
             r(QStringLiteral("«HoTen»")) +
             QStringLiteral("<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"))
        << QList<DocFlowNode>{
               node(para({text(QStringLiteral("X")), field(QStringLiteral("HoTen"))}))};
    // The third paragraph holds a real closing instruction tag. If the self-closed element were
    // taken as an opening one, everything up to that tag would vanish, including HoTen and the
    // second paragraph.
    QTest::newRow("self-closed instruction hides nothing after it")
        << p(QStringLiteral("<w:r><w:instrText/></w:r>") + r(QStringLiteral("«HoTen»"))) +
               p(r(QStringLiteral("sau"))) +
               p(QStringLiteral("<w:r><w:instrText> PAGE </w:instrText></w:r>") +
                 r(QStringLiteral("1")))
        << QList<DocFlowNode>{node(para({field(QStringLiteral("HoTen"))})),
                              node(para({text(QStringLiteral("sau"))})),
                              node(para({text(QStringLiteral("1"))}))};
    // The proofing marks stand between the runs, not inside them, and must not break up the key.
    QTest::newRow("picture slot split over runs by proofing marks")
        << p(r(QStringLiteral("«")) + QStringLiteral("<w:proofErr w:type=\"spellStart\"/>") +
             r(QStringLiteral("AnhChanDung")) +
             QStringLiteral("<w:proofErr w:type=\"spellEnd\"/>") + r(QStringLiteral("»")))
        << QList<DocFlowNode>{node(para({image(QStringLiteral("AnhChanDung"))}))};
    // The open paragraph itself is dropped, so its text is not expected, while the closed one
    // before it survives.
    QTest::newRow("paragraph never closed does not hide the ones before it")
        << p(r(QStringLiteral("trước"))) + QStringLiteral("<w:p><w:r><w:t>mở</w:t></w:r>")
        << QList<DocFlowNode>{node(para({text(QStringLiteral("trước"))}))};
    // Without a closing tag no row or cell is built: the paragraph inside the table and the one
    // after it both come out as plain paragraphs.
    QTest::newRow("table never closed: its paragraphs are read")
        << QStringLiteral("<w:tbl><w:tr><w:tc>") + p(r(QStringLiteral("ô"))) +
               p(r(QStringLiteral("sau")))
        << QList<DocFlowNode>{node(para({text(QStringLiteral("ô"))})),
                              node(para({text(QStringLiteral("sau"))}))};
    // A width is the column's share of the grid total: 2000 / 10000 = 0.2 and 6000 / 10000 = 0.6.
    // The two paragraphs in the last cell stay separate.
    QTest::newRow("table widths from the grid")
        << table({2000, 6000, 2000},
                 row(cell(p(r(QStringLiteral("a")))) +
                     cell(p(r(QStringLiteral("«B»")), QStringLiteral("center"))) +
                     cell(p(r(QStringLiteral("c"))) + p(r(QStringLiteral("d"))))))
        << QList<DocFlowNode>{rowNode(
               {{0.2, {para({text(QStringLiteral("a"))})}},
                {0.6, {para({field(QStringLiteral("B"))}, DocFlowAlign::center)}},
                {0.2, {para({text(QStringLiteral("c"))}), para({text(QStringLiteral("d"))})}}})};
    // The spanned cell adds up its columns, (2000 + 6000) / 10000 = 0.8, and the next cell
    // continues at the third column. A blank cell stays as long as its row has text elsewhere, so
    // that the columns keep their places; the second row is blank throughout and goes.
    QTest::newRow("spanned cell, empty row dropped, empty cell kept")
        << table({2000, 6000, 2000},
                 row(cell(p(r(QStringLiteral("ab"))), 2) + cell(p(QString()))) +
                     row(cell(p(r(QStringLiteral(" ")))) + cell(p(QString())) + cell(QString())))
        << QList<DocFlowNode>{rowNode({{0.8, {para({text(QStringLiteral("ab"))})}}, {0.2, {}}})};
    // Four cells without a grid get 1 / 4 each. In the second table the cells cover three columns
    // but the grid has one, so the grid is set aside and the span with it: each of the two cells
    // gets 0.5.
    QTest::newRow("no grid gives equal shares; grid too short too")
        << table({}, row(cell(p(r(QStringLiteral("a")))) + cell(p(r(QStringLiteral("b")))) +
                         cell(p(r(QStringLiteral("c")))) + cell(p(r(QStringLiteral("d")))))) +
               table({3000},
                     row(cell(p(r(QStringLiteral("x"))), 2) + cell(p(r(QStringLiteral("y"))))))
        << QList<DocFlowNode>{rowNode({{0.25, {para({text(QStringLiteral("a"))})}},
                                       {0.25, {para({text(QStringLiteral("b"))})}},
                                       {0.25, {para({text(QStringLiteral("c"))})}},
                                       {0.25, {para({text(QStringLiteral("d"))})}}}),
                              rowNode({{0.5, {para({text(QStringLiteral("x"))})}},
                                       {0.5, {para({text(QStringLiteral("y"))})}}})};
    // Guards against collecting all the paragraphs first and the tables afterwards; the row must
    // stay between its neighbours.
    QTest::newRow("paragraphs and tables in document order")
        << p(r(QStringLiteral("trước"))) + table({1000}, row(cell(p(r(QStringLiteral("giữa")))))) +
               p(r(QStringLiteral("sau")))
        << QList<DocFlowNode>{node(para({text(QStringLiteral("trước"))})),
                              rowNode({{1.0, {para({text(QStringLiteral("giữa"))})}}}),
                              node(para({text(QStringLiteral("sau"))}))};
    // The self-closed paragraph must not count as an open one, or it would run to the next closing
    // paragraph tag, inside the table, and take the start of the table with it.
    QTest::newRow("self-closed empty paragraph before a table")
        << QStringLiteral("<w:p/>") + table({1000}, row(cell(p(r(QStringLiteral("ô")))))) +
               p(r(QStringLiteral("sau")))
        << QList<DocFlowNode>{rowNode({{1.0, {para({text(QStringLiteral("ô"))})}}}),
                              node(para({text(QStringLiteral("sau"))}))};
    // A table inside a cell: the outer row keeps its own cells and grid, the inner
    // table's lines belong to the cell that holds it, and rows after it are still read.
    QTest::newRow("nested table read as part of its cell")
        << table(
               {4000, 6000},
               row(cell(p(r(QStringLiteral("ngoài")))) +
                   cell(table({500, 500}, row(cell(p(r(QStringLiteral("«Trong1»")))) +
                                              cell(p(r(QStringLiteral("trong2")))))) +
                        p(r(QStringLiteral("dưới"))))) +
                   row(cell(p(r(QStringLiteral("hàng hai")))) + cell(p(r(QStringLiteral("x")))))) +
               p(r(QStringLiteral("hết")))
        << QList<DocFlowNode>{rowNode({{0.4, {para({text(QStringLiteral("ngoài"))})}},
                                       {0.6,
                                        {para({field(QStringLiteral("Trong1"))}),
                                         para({text(QStringLiteral("trong2"))}),
                                         para({text(QStringLiteral("dưới"))})}}}),
                              rowNode({{0.4, {para({text(QStringLiteral("hàng hai"))})}},
                                       {0.6, {para({text(QStringLiteral("x"))})}}}),
                              node(para({text(QStringLiteral("hết"))}))};
}

// The text form is compared first because QCOMPARE prints both strings on a mismatch, while
// QVERIFY reports only the failed expression. The second check compares the nodes themselves,
// whose widths are not rounded to four decimals.
void TestDocxAnalysis::flow()
{
    QFETCH(QString, body);
    QFETCH(QList<DocFlowNode>, expected);
    const QList<DocFlowNode> nodes = extractDocumentFlow(DocxBuilder().body(body).build());
    QCOMPARE(describe(nodes), describe(expected));
    QVERIFY(nodes == expected);
}

void TestDocxAnalysis::flowPartsOrderAndSkips()
{
    // Headers first, body, then footers, whatever the archive order; a part that is not
    // UTF-8 is skipped and the others are still read.
    const QByteArray docx =
        DocxBuilder()
            .footer(1, p(r(QStringLiteral("chân «Trang»"))))
            .body(p(r(QStringLiteral("thân"))))
            .header(2, p(r(QStringLiteral("đầu hai"))))
            .header(1, p(r(QStringLiteral("đầu một")), QStringLiteral("right")))
            .part(QStringLiteral("word/footer2.xml"),
                  QByteArray("<w:ftr><w:p><w:r><w:t>\xff</w:t></w:r></w:p></w:ftr>"))
            .part(QStringLiteral("word/header4.xml"),
                  QByteArray("<w:hdr><w:p><w:r><w:t>bốn</w:t></w:r></w:p></w:hdr>"))
            .build();
    // Headers come out by number although header 2 was added before header 1. Two texts are
    // absent: the second footer has an invalid byte, and word/header4.xml is left out of the flow
    // although it is readable.
    const QList<DocFlowNode> expected{
        node(para({text(QStringLiteral("đầu một"))}, DocFlowAlign::right)),
        node(para({text(QStringLiteral("đầu hai"))})), node(para({text(QStringLiteral("thân"))})),
        node(para({text(QStringLiteral("chân ")), field(QStringLiteral("Trang"))}))};
    QCOMPARE(describe(extractDocumentFlow(docx)), describe(expected));
}

// Stands after the class, whose slots it runs without a GUI; the moc include below supplies the
// meta-object code through which Qt Test finds them.
QTEST_GUILESS_MAIN(TestDocxAnalysis)
#include "tst_docx_analysis.moc"
