/*
 * Builds small Word templates in memory, fills them and checks how they look once LibreOffice has
 * turned them into PDF. Each case carries its filled bytes together with the texts and the number
 * of pictures expected. All cases are collected first, written to one temporary folder and
 * converted by a single soffice run; only then are the PDFs read back, with pdftotext for the
 * words and pdfimages for the pictures. A case's name is both its file name and the key that
 * selects extra checks, so renaming one can silently switch those off.
 */
#include "common/docx_builder.h"
#include "services/docx/docx_fill.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace velmora;
using namespace velmora::docx;
using velmora::test::DocxBuilder;

namespace
{

// The text goes into the XML unescaped, so callers must pass text that is valid there.
// xml:space="preserve" keeps spaces at the ends, such as the one after "Trang " before the page
// number.
QString r(const QString& text)
{
    return QStringLiteral("<w:r><w:t xml:space=\"preserve\">") + text +
           QStringLiteral("</w:t></w:r>");
}
// Takes finished run markup, not plain text; wrap text in r() first.
QString p(const QString& runs)
{
    return QStringLiteral("<w:p>") + runs + QStringLiteral("</w:p>");
}

// One flat colour is enough, since the test counts the pictures on the pages and does not compare
// their content.
QByteArray picture(int width, int height, const char* format)
{
    // The format has no alpha channel. pdfimages lists a transparency mask on a line of its own,
    // which would upset the picture count.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Returns standard output only. A program that does not start or runs past the timeout gives an
// empty string, so a missing pdftotext shows up later as a missing expected text.
QString run(const QString& program, const QStringList& args, int timeoutMs = 180000)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(timeoutMs))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// Filled documents rendered by LibreOffice, an independent reader: the texts must be on
// the page, no unfilled guillemet may remain, and pictures (also in the header) must show.
class TestDocxLibreOffice : public QObject
{
    Q_OBJECT
private slots:
    void rendersFilledDocuments();
};

void TestDocxLibreOffice::rendersFilledDocuments()
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // Only a missing soffice skips the test; without the PDF tools it fails.
    if (soffice.isEmpty())
        QSKIP("soffice is not installed");
    QTemporaryDir dir;

    struct Case {
        // Stem of the .docx and .pdf files; "merge_field" and "page_numbers" also select checks of
        // their own below.
        QString name;
        QByteArray bytes;
        // Each must appear in the page text after runs of white space have been reduced to single
        // spaces.
        QStringList texts;
        // Pictures drawn in the whole document, header included; 0 leaves the pdfimages check out.
        int pictures;
    };
    QList<Case> cases;

    // DiaChi holds & and <, which must be escaped on the way into the XML to show as typed. GhiChu
    // is empty and must come out as a dotted line to fill in by hand.
    const OrderedValues person{{QStringLiteral("HoTen"), QStringLiteral("Nguyễn Văn An")},
                               {QStringLiteral("NgaySinh"), QStringLiteral("05/06/1987")},
                               {QStringLiteral("DiaChi"), QStringLiteral("Số 12 & 14 <ngõ 3>")},
                               {QStringLiteral("CanBo"), QStringLiteral("Trần Thị Bình")},
                               {QStringLiteral("GhiChu"), QString()}};
    // Word often splits a placeholder over several runs; here the guillemets and the bold key are
    // three runs that must still be read as one «HoTen». The header and the footer are filled as
    // well.
    cases.append(
        {QStringLiteral("split_runs"),
         fillTemplate(
             DocxBuilder()
                 .header(1, p(r(QStringLiteral("CÔNG AN PHƯỜNG — «CanBo»"))))
                 .body(p(r(QStringLiteral("Họ tên: «")) +
                         QStringLiteral("<w:r><w:rPr><w:b/></w:rPr><w:t>HoTen</w:t></w:r>") +
                         r(QStringLiteral("»"))) +
                       p(r(QStringLiteral("Sinh ngày «NgaySinh», trú tại «DiaChi»"))) +
                       p(r(QStringLiteral("Ghi chú: «GhiChu»"))))
                 .footer(1, p(r(QStringLiteral("Người lập: «CanBo»"))))
                 .build(),
             person),
         {QStringLiteral("CÔNG AN PHƯỜNG — Trần Thị Bình"), QStringLiteral("Nguyễn Văn An"),
          QStringLiteral("Sinh ngày 05/06/1987, trú tại Số 12 & 14 <ngõ 3>"),
          QStringLiteral("Ghi chú: .........."), QStringLiteral("Người lập: Trần Thị Bình")},
         0});

    // The two-argument arg() replaces %1 and %2 in one pass, so the first text is not searched for
    // markers again.
    const QString tbl =
        QStringLiteral("<w:tbl><w:tblPr><w:tblW w:w=\"0\" "
                       "w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"3000\"/>"
                       "<w:gridCol "
                       "w:w=\"6000\"/></w:tblGrid><w:tr><w:tc><w:p>%1</w:p></w:tc><w:tc><w:p>%2</"
                       "w:p></w:tc></w:tr></w:tbl>")
            .arg(r(QStringLiteral("«AnhChanDung»")), r(QStringLiteral("Ông/bà «HoTen»")));
    // One JPEG in a table cell and one PNG in the header, so two pictures are expected and both
    // formats and both places are covered.
    cases.append({QStringLiteral("pictures"),
                  fillTemplate(DocxBuilder()
                                   .header(1, p(r(QStringLiteral("«AnhDau»"))) +
                                                  p(r(QStringLiteral("Đầu trang"))))
                                   .body(tbl + p(r(QStringLiteral("Hết."))))
                                   .build(),
                               person,
                               {{QStringLiteral("AnhChanDung"), picture(300, 400, "JPEG")},
                                {QStringLiteral("AnhDau"), picture(200, 100, "PNG")}}),
                  {QStringLiteral("Ông/bà Nguyễn Văn An"), QStringLiteral("Đầu trang"),
                   QStringLiteral("Hết.")},
                  2});

    // Text sharing a run with a picture placeholder stays on both sides of the picture.
    cases.append(
        {QStringLiteral("picture_beside_text"),
         fillTemplate(DocxBuilder()
                          .body(p(QStringLiteral("<w:r><w:rPr><w:b/></w:rPr><w:t "
                                                 "xml:space=\"preserve\">Ảnh: «Anh_chan_dung» "
                                                 "(3x4) của «Họ_tên»</w:t></w:r>")))
                          .build(),
                      {{QStringLiteral("Họ_tên"), QStringLiteral("Nguyễn Văn An")}},
                      {{QStringLiteral("Anh_chan_dung"), picture(300, 400, "PNG")}}),
         {QStringLiteral("Ảnh:"), QStringLiteral("(3x4) của Nguyễn Văn An")},
         1});

    // A Word mail-merge field whose shown result is the placeholder. The second paragraph must
    // stay unfilled: «Ho» is only the beginning of the key HoTen, and «» names no key.
    cases.append(
        {QStringLiteral("merge_field"),
         fillTemplate(
             DocxBuilder()
                 .body(p(QStringLiteral(
                             "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
                             "xml:space=\"preserve\"> MERGEFIELD HoTen </w:instrText></w:r><w:r>"
                             "<w:fldChar w:fldCharType=\"separate\"/></w:r>") +
                         r(QStringLiteral("«HoTen»")) +
                         QStringLiteral("<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>")) +
                       p(r(QStringLiteral("Tên «Ho») («»"))))
                 .build(),
             person),
         {QStringLiteral("Nguyễn Văn An")},
         0});

    // Four pages whose footer numbers them with fields beside a filled key, and a value
    // typed on two lines: page numbers must go on working and the lines stay lines.
    const auto field = [](const QString& instruction, const QString& shown) {
        // The shown text is just the stored result of the field. NUMPAGES is given "3" although
        // the document has four pages, so the expected "/ 4" appears only if the field survives
        // filling and is calculated anew.
        return QStringLiteral("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
                              "xml:space=\"preserve\"> %1 </w:instrText></w:r><w:r><w:fldChar "
                              "w:fldCharType=\"separate\"/></w:r>%2<w:r><w:fldChar "
                              "w:fldCharType=\"end\"/></w:r>")
            .arg(instruction, r(shown));
    };
    QString pages;
    for (int page = 1; page <= 4; ++page) {
        // The break goes before each page but the first: three breaks make four pages.
        if (page > 1)
            pages += QStringLiteral("<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>");
        pages += p(r(QStringLiteral("Nội dung trang %1 của «HoTen»").arg(page)));
    }
    OrderedValues multiLine = person;
    // person already has an empty GhiChu; the value added here is the one expected on the page,
    // not the dotted line.
    multiLine.append({QStringLiteral("GhiChu"), QStringLiteral("Dòng một\nDòng hai")});
    cases.append(
        {QStringLiteral("page_numbers"),
         fillTemplate(DocxBuilder()
                          .body(pages + p(r(QStringLiteral("Ghi chú: «GhiChu»"))))
                          .footer(1, p(r(QStringLiteral("Trang ")) +
                                       field(QStringLiteral("PAGE"), QStringLiteral("1")) +
                                       r(QStringLiteral(" / ")) +
                                       field(QStringLiteral("NUMPAGES"), QStringLiteral("3")) +
                                       r(QStringLiteral(" — «CanBo»"))))
                          .build(),
                      multiLine),
         {QStringLiteral("Nội dung trang 4 của Nguyễn Văn An"),
          QStringLiteral("Ghi chú: Dòng một")},
         0});

    // A profile folder of its own keeps the run apart from the user's settings and from a
    // LibreOffice that is already open.
    QStringList args{QStringLiteral("--headless"),
                     QStringLiteral("-env:UserInstallation=file://") +
                         dir.filePath(QStringLiteral("profile")),
                     QStringLiteral("--convert-to"),
                     QStringLiteral("pdf"),
                     QStringLiteral("--outdir"),
                     dir.path()};
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.name + QStringLiteral(".docx"));
        QVERIFY(test::writeFile(path, c.bytes));
        // soffice accepts many input files, so it has to start only once for all the cases.
        args.append(path);
    }
    QProcess convert;
    convert.start(soffice, args);
    QVERIFY(convert.waitForFinished(300000));

    for (const Case& c : cases) {
        const QString pdf = dir.filePath(c.name + QStringLiteral(".pdf"));
        // The PDF itself is the proof of success; the exit code of soffice is not consulted.
        QVERIFY2(QFileInfo::exists(pdf),
                 qPrintable(c.name + QStringLiteral(": no PDF; soffice said ") +
                            QString::fromUtf8(convert.readAllStandardError())));
        const QString text =
            run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        // -layout pads with spaces to mimic the page, so the texts are looked up in this flattened
        // copy. The raw text is kept for the checks that need page and line breaks.
        const QString flat = text.simplified();
        for (const QString& expected : c.texts)
            QVERIFY2(flat.contains(expected),
                     qPrintable(c.name + QStringLiteral(": missing '") + expected +
                                QStringLiteral("' in\n") + text));
        if (c.name == QLatin1String("merge_field")) {
            // Only the unfilled placeholders of the template are left with guillemets.
            QCOMPARE(flat.count(QStringLiteral("«")), 2);
        } else {
            QVERIFY2(!flat.contains(QStringLiteral("«")),
                     qPrintable(c.name + QStringLiteral(":\n") + text));
        }
        if (c.name == QLatin1String("page_numbers")) {
            // pdftotext ends each page with a form feed. Skipping empty parts drops the piece
            // after the last one, so four pages give four parts.
            const QStringList pageTexts = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
            QCOMPARE(pageTexts.size(), 4);
            for (int page = 1; page <= 4; ++page)
                QVERIFY2(pageTexts.at(page - 1).simplified().contains(
                             QStringLiteral("Trang %1 / 4 — Trần Thị Bình").arg(page)),
                         qPrintable(text));
            // "Dòng hai" begins a line of its own.
            const QStringList lines = text.split(QLatin1Char('\n'));
            // This needs the raw text: in the flattened copy both lines of the value run together.
            // The trim removes the indent that -layout may add.
            QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                                 [](const QString& line) {
                                     return line.trimmed().startsWith(QStringLiteral("Dòng hai"));
                                 }),
                     qPrintable(text));
        }
        if (c.pictures > 0) {
            const QStringList lines =
                run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf})
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // Two heading lines, then one line per picture drawn.
            QCOMPARE(lines.size() - 2, c.pictures);
        }
    }
}

// QImage works without a QGuiApplication, so the guiless main is enough.
QTEST_GUILESS_MAIN(TestDocxLibreOffice)
#include "tst_docx_libreoffice.moc"
