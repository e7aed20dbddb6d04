// DOCX template engine: filling a realistic four-page official record and reading its
// document flow, and how analysis and filling grow with the size of the document part.
// `--write-fixture=DIR` writes the same template and values to DIR (template.docx,
// values.json) for the side-by-side peer in peers/docxtemplater; `--time-fills=N` prints
// the median time of N fills as that peer does, so the two can be run in turns.

#include "../tests/common/docx_builder.h"
#include "services/docx/docx_analysis.h"
#include "services/docx/docx_fill.h"
#include "services/zip_archive.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace velmora::docx;
using velmora::test::DocxBuilder;

namespace
{

const QStringList kBaseKeys{
    QStringLiteral("HoTen"),       QStringLiteral("NgaySinh"),  QStringLiteral("GioiTinh"),
    QStringLiteral("CCCD"),        QStringLiteral("NgayCap"),   QStringLiteral("NoiCap"),
    QStringLiteral("QueQuan"),     QStringLiteral("ThuongTru"), QStringLiteral("NoiO"),
    QStringLiteral("NgheNghiep"),  QStringLiteral("DanToc"),    QStringLiteral("TonGiao"),
    QStringLiteral("SoDienThoai"), QStringLiteral("HoTenCha"),  QStringLiteral("HoTenMe"),
    QStringLiteral("CanBo"),       QStringLiteral("ChucVu"),    QStringLiteral("DonVi"),
    QStringLiteral("NgayLap"),     QStringLiteral("DiaDanh")};

QStringList benchKeys()
{
    QStringList keys;
    for (int group = 0; group < 4; ++group)
        for (const QString& base : kBaseKeys)
            keys.append(group == 0 ? base : base + QString::number(group + 1));
    return keys; // 80 keys
}

OrderedValues benchValues()
{
    const QStringList samples{QStringLiteral("Nguyễn Văn An"),
                              QStringLiteral("12/03/1985"),
                              QStringLiteral("Nam"),
                              QStringLiteral("001085012345"),
                              QStringLiteral("Số 14, ngõ 52 phố Quan Nhân, phường Nhân Chính"),
                              QStringLiteral("Công an thành phố Hà Nội & Cục CS QLHC về TTXH")};
    OrderedValues values;
    const QStringList keys = benchKeys();
    for (int i = 0; i < keys.size(); ++i)
        values.append({keys.at(i), samples.at(i % samples.size())});
    return values;
}

QString run(const QString& text, bool bold = false)
{
    return QStringLiteral(
               "<w:r w:rsidRPr=\"00C41A2B\"><w:rPr><w:rFonts w:ascii=\"Times New Roman\" "
               "w:hAnsi=\"Times New Roman\" w:cs=\"Times New Roman\"/>%1<w:sz w:val=\"26\"/>"
               "<w:szCs w:val=\"26\"/><w:lang w:val=\"vi-VN\"/></w:rPr><w:t "
               "xml:space=\"preserve\">%2"
               "</w:t></w:r>")
        .arg(bold ? QStringLiteral("<w:b/><w:bCs/>") : QString(), text);
}

QString paragraph(const QString& runs, const QString& jc = QStringLiteral("both"))
{
    return QStringLiteral(
               "<w:p w:rsidR=\"00A77B3E\" w:rsidRDefault=\"00A77B3E\" w:rsidP=\"00C41A2B\"><w:pPr>"
               "<w:spacing w:before=\"60\" w:after=\"60\" w:line=\"276\" w:lineRule=\"auto\"/>"
               "<w:ind w:firstLine=\"567\"/><w:jc w:val=\"%1\"/><w:rPr><w:sz w:val=\"26\"/></w:rPr>"
               "</w:pPr>%2</w:p>")
        .arg(jc, runs);
}

// A placeholder as Word often stores it after editing: one key in three runs with a
// proofing mark between them.
QString splitPlaceholder(const QString& key)
{
    return run(QStringLiteral("«")) + QStringLiteral("<w:proofErr w:type=\"spellStart\"/>") +
           run(key, true) + QStringLiteral("<w:proofErr w:type=\"spellEnd\"/>") +
           run(QStringLiteral("»"));
}

// A key in a Word merge field: instruction runs around the placeholder it shows.
QString mergeField(const QString& key)
{
    return QStringLiteral("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
                          "xml:space=\"preserve\"> MERGEFIELD %1 \\* MERGEFORMAT </w:instrText>"
                          "</w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>%2<w:r>"
                          "<w:fldChar w:fldCharType=\"end\"/></w:r>")
        .arg(key, run(QStringLiteral("«") + key + QStringLiteral("»")));
}

// The same in the simple form Word also writes.
QString simpleMergeField(const QString& key)
{
    return QStringLiteral("<w:fldSimple w:instr=\" MERGEFIELD %1 \">%2</w:fldSimple>")
        .arg(key, run(QStringLiteral("«") + key + QStringLiteral("»")));
}

// A placeholder inside a bookmark, as cross-references leave it.
QString bookmarked(const QString& key, int id)
{
    return QStringLiteral("<w:bookmarkStart w:id=\"%1\" w:name=\"_Ref%1\"/>%2"
                          "<w:bookmarkEnd w:id=\"%1\"/>")
        .arg(QString::number(id), run(QStringLiteral("«") + key + QStringLiteral("»")));
}

// Key number k in one of the forms templates hold it in, turn by turn.
QString placeholderForm(const QString& key, int k)
{
    switch (k % 6) {
    case 0:
        return splitPlaceholder(key);
    case 1:
        return mergeField(key);
    case 2:
        return simpleMergeField(key);
    case 3:
        return bookmarked(key, k);
    default:
        return run(QStringLiteral("«") + key + QStringLiteral("»"));
    }
}

QByteArray pngBytes()
{
    QImage image(240, 320, QImage::Format_RGB32);
    image.fill(QColor(40, 80, 120));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const QString kFiller = QStringLiteral(
    "Căn cứ Luật Cư trú và các văn bản hướng dẫn thi hành, hôm nay tại trụ sở Công an phường, "
    "chúng tôi tiến hành lập biên bản về việc kiểm tra, xác minh thông tin cư trú của công dân "
    "có tên dưới đây. ");

// The body of the record: some four pages of running text and a table, every key once
// (bar the two in the header and footer) in the forms of placeholderForm, and a picture.
QString recordBody(int keyOffset = 0)
{
    const QStringList keys = benchKeys();
    const QString& filler = kFiller;
    QString body;
    body += paragraph(run(QStringLiteral("CỘNG HOÀ XÃ HỘI CHỦ NGHĨA VIỆT NAM"), true),
                      QStringLiteral("center"));
    body += paragraph(run(QStringLiteral("Độc lập - Tự do - Hạnh phúc"), true),
                      QStringLiteral("center"));
    body += paragraph(run(QStringLiteral("BIÊN BẢN LÀM VIỆC"), true), QStringLiteral("center"));
    int k = 0;
    const auto next = [&] {
        const int at = k++;
        return placeholderForm(keys.at(at), at + keyOffset);
    };
    // Paragraphs of running text, most with two placeholders.
    for (int i = 0; i < 44; ++i) {
        QString runs = run(filler.left(60 + (i % 5) * 40));
        if (k < keys.size() - 24) {
            runs += next();
            runs += run(QStringLiteral(", ") + filler.left(80));
        }
        if (i % 4 != 3 && k < keys.size() - 24)
            runs += run(QStringLiteral(" ông/bà ")) + next() +
                    run(QStringLiteral(" cư trú tại địa phương. ") + filler.left(100));
        body += paragraph(runs);
    }
    // A table of sixteen rows: label | value.
    QString rows;
    for (int i = 0; i < 16; ++i) {
        const QString label = QStringLiteral("Mục %1").arg(i + 1);
        const QString value = k < keys.size() - 4 ? next() : run(QStringLiteral("—"));
        rows += QStringLiteral(
                    "<w:tr w:rsidR=\"00A77B3E\"><w:trPr><w:trHeight w:val=\"397\"/></w:trPr>"
                    "<w:tc><w:tcPr><w:tcW w:w=\"3000\" w:type=\"dxa\"/></w:tcPr>%1</w:tc>"
                    "<w:tc><w:tcPr><w:tcW w:w=\"6000\" w:type=\"dxa\"/></w:tcPr>%2</w:tc></w:tr>")
                    .arg(paragraph(run(label, true), QStringLiteral("left")),
                         paragraph(value, QStringLiteral("left")));
    }
    body +=
        QStringLiteral(
            "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"9000\" w:type=\"dxa\"/>"
            "<w:tblLook w:val=\"04A0\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"3000\"/>"
            "<w:gridCol w:w=\"6000\"/></w:tblGrid>") +
        rows + QStringLiteral("</w:tbl>");
    while (k < keys.size() - 2)
        body += paragraph(run(QStringLiteral("Ý kiến: ")) + next() +
                          run(QStringLiteral(". ") + filler.left(120)));
    // The template's own picture (a seal), drawn inline.
    body += paragraph(
        QStringLiteral(
            "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
            "<wp:extent cx=\"720000\" cy=\"720000\"/><wp:docPr id=\"1\" name=\"Con dau\"/>"
            "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/"
            "picture\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"1\" name=\"seal.png\"/>"
            "<pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"rIdSeal\"/><a:stretch>"
            "<a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
            "<a:ext cx=\"720000\" cy=\"720000\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/>"
            "</a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline>"
            "</w:drawing></w:r>"),
        QStringLiteral("right"));
    body += paragraph(run(QStringLiteral("«AnhChanDung»")), QStringLiteral("center"));
    return body;
}

QByteArray benchTemplate(const QString& body)
{
    const QStringList keys = benchKeys();
    // Filler parts of the size Word writes (styles, settings, theme, fonts).
    QString styles =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:styles ") +
        DocxBuilder::namespaces() + QLatin1Char('>');
    for (int i = 0; i < 60; ++i)
        styles +=
            QStringLiteral(
                "<w:style w:type=\"paragraph\" w:styleId=\"Style%1\"><w:name w:val=\"Style %1\"/>"
                "<w:basedOn w:val=\"Normal\"/><w:qFormat/><w:pPr><w:spacing w:after=\"120\"/>"
                "</w:pPr><w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\"/>"
                "<w:sz w:val=\"26\"/></w:rPr></w:style>")
                .arg(i);
    styles += QStringLiteral("</w:styles>");
    QString theme = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><a:theme "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Office\">");
    for (int i = 0; i < 80; ++i)
        theme +=
            QStringLiteral("<a:font script=\"Script%1\" typeface=\"Times New Roman\"/>").arg(i);
    theme += QStringLiteral("</a:theme>");

    return DocxBuilder()
        .header(1, paragraph(run(QStringLiteral("CÔNG AN «DonVi4» — ")) +
                                 splitPlaceholder(keys.at(keys.size() - 2)),
                             QStringLiteral("center")))
        .footer(1, paragraph(run(QStringLiteral("Cán bộ lập biên bản: «")) + run(keys.last()) +
                                 run(QStringLiteral("»")),
                             QStringLiteral("right")))
        .body(body)
        .extraRelationships(QStringLiteral(
            "<Relationship Id=\"rIdSeal\" Type=\"http://schemas.openxmlformats.org/"
            "officeDocument/2006/relationships/image\" Target=\"media/image1.png\"/>"))
        .extraContentTypes(QStringLiteral("<Default Extension=\"png\" ContentType=\"image/png\"/>"))
        .part(QStringLiteral("word/media/image1.png"), pngBytes())
        .part(QStringLiteral("word/styles.xml"), styles.toUtf8())
        .part(QStringLiteral("word/theme/theme1.xml"), theme.toUtf8())
        .part(QStringLiteral("word/settings.xml"),
              QByteArrayLiteral(
                  "<?xml version=\"1.0\"?><w:settings xmlns:w=\"http://schemas.openxmlformats.org/"
                  "wordprocessingml/2006/main\"><w:zoom w:percent=\"100\"/></w:settings>"))
        .build();
}

const QByteArray& templateBytes()
{
    static const QByteArray bytes = benchTemplate(recordBody());
    return bytes;
}

// A template whose document part is about `megabytes` MB: the record's body over and over,
// every copy with its placeholders in other forms.
QByteArray scaledTemplate(int megabytes)
{
    const qsizetype target = qsizetype(megabytes) * 1000 * 1000;
    QString body;
    qsizetype bytes = 0;
    for (int copy = 0; bytes < target; ++copy) {
        const QString one = recordBody(copy);
        bytes += one.toUtf8().size();
        body += one;
    }
    return benchTemplate(body);
}

const QByteArray& scaled(int megabytes)
{
    static QHash<int, QByteArray> cache;
    if (!cache.contains(megabytes))
        cache.insert(megabytes, scaledTemplate(megabytes));
    return cache[megabytes];
}

qint64 documentPartBytes(const QByteArray& docx)
{
    return velmora::ZipArchive::read(docx).entry(QStringLiteral("word/document.xml")).size();
}

void BM_FillTemplate(benchmark::State& state)
{
    const OrderedValues values = benchValues();
    for (auto _ : state)
        benchmark::DoNotOptimize(fillTemplate(templateBytes(), values));
    state.SetLabel(QStringLiteral("%1 keys, template %2 KB")
                       .arg(values.size())
                       .arg(templateBytes().size() / 1024)
                       .toStdString());
}
BENCHMARK(BM_FillTemplate)->Unit(benchmark::kMillisecond);

void BM_FillTemplateWithPicture(benchmark::State& state)
{
    const OrderedValues values = benchValues();
    const OrderedImages images{{QStringLiteral("AnhChanDung"), pngBytes()}};
    for (auto _ : state)
        benchmark::DoNotOptimize(fillTemplate(templateBytes(), values, images));
}
BENCHMARK(BM_FillTemplateWithPicture)->Unit(benchmark::kMillisecond);

void BM_ExtractDocumentFlow(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(extractDocumentFlow(templateBytes()));
}
BENCHMARK(BM_ExtractDocumentFlow)->Unit(benchmark::kMillisecond);

void BM_ExtractPlaceholders(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(extractPlaceholders(templateBytes()));
}
BENCHMARK(BM_ExtractPlaceholders)->Unit(benchmark::kMillisecond);

// Cost against the size of the document part: time per byte must stay flat from 1 to
// 20 MB (the complexity fit reports the slope and its RMS).
template <typename Work> void scalingRun(benchmark::State& state, Work&& work)
{
    const QByteArray& docx = scaled(int(state.range(0)));
    const qint64 bytes = documentPartBytes(docx);
    for (auto _ : state)
        work(docx);
    state.SetComplexityN(bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.SetLabel(
        QStringLiteral("document.xml %1 MB").arg(double(bytes) / 1e6, 0, 'f', 1).toStdString());
}

// The scaling runs: 1, 5 and 20 MB of document part, fitted to a straight line.
void linearAt1To20MB(benchmark::internal::Benchmark* run)
{
    run->Arg(1)
        ->Arg(5)
        ->Arg(20)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2)
        ->Complexity(benchmark::oN);
}

void BM_ScaleExtractPlaceholders(benchmark::State& state)
{
    scalingRun(state,
               [](const QByteArray& d) { benchmark::DoNotOptimize(extractPlaceholders(d)); });
}
BENCHMARK(BM_ScaleExtractPlaceholders)->Apply(linearAt1To20MB);

void BM_ScaleExtractDocumentFlow(benchmark::State& state)
{
    scalingRun(state,
               [](const QByteArray& d) { benchmark::DoNotOptimize(extractDocumentFlow(d)); });
}
BENCHMARK(BM_ScaleExtractDocumentFlow)->Apply(linearAt1To20MB);

void BM_ScaleFill(benchmark::State& state)
{
    const OrderedValues values = benchValues();
    const OrderedImages images{{QStringLiteral("AnhChanDung"), pngBytes()}};
    scalingRun(state, [&](const QByteArray& d) {
        benchmark::DoNotOptimize(fillTemplate(d, values, images));
    });
}
BENCHMARK(BM_ScaleFill)->Apply(linearAt1To20MB);

// One text element of about `megabytes` MB holding a placeholder every hundred-odd
// characters, as a pasted block of text becomes: every key filled with a value of two
// lines, so every placeholder writes break markup into the element.
QByteArray longTextTemplate(int megabytes)
{
    const QStringList keys = benchKeys();
    const qsizetype target = qsizetype(megabytes) * 1000 * 1000;
    QString text;
    for (qsizetype k = 0, bytes = 0; bytes < target; ++k) {
        const QString unit = kFiller.left(100) + QStringLiteral("«") + keys.at(k % keys.size()) +
                             QStringLiteral("» ");
        bytes += unit.toUtf8().size();
        text += unit;
    }
    return DocxBuilder().body(paragraph(run(text))).build();
}

const QByteArray& longText(int megabytes)
{
    static QHash<int, QByteArray> cache;
    if (!cache.contains(megabytes))
        cache.insert(megabytes, longTextTemplate(megabytes));
    return cache[megabytes];
}

OrderedValues twoLineValues()
{
    OrderedValues values;
    for (const QString& key : benchKeys())
        values.append({key, QStringLiteral("Dòng một của ") + key + QStringLiteral("\nDòng hai")});
    return values;
}

template <typename Work> void longTextRun(benchmark::State& state, Work&& work)
{
    const QByteArray& docx = longText(int(state.range(0)));
    const qint64 bytes = documentPartBytes(docx);
    for (auto _ : state)
        work(docx);
    state.SetComplexityN(bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.SetLabel(QStringLiteral("one text element, %1 MB")
                       .arg(double(bytes) / 1e6, 0, 'f', 1)
                       .toStdString());
}

void BM_ScaleFillLongText(benchmark::State& state)
{
    const OrderedValues values = twoLineValues();
    longTextRun(state,
                [&](const QByteArray& d) { benchmark::DoNotOptimize(fillTemplate(d, values)); });
}
BENCHMARK(BM_ScaleFillLongText)->Apply(linearAt1To20MB);

// The upload check on the same template: analysis and a trial fill with two-line values.
void BM_ScaleCheckLongText(benchmark::State& state)
{
    longTextRun(state, [](const QByteArray& d) { checkTemplate(d); });
}
BENCHMARK(BM_ScaleCheckLongText)->Apply(linearAt1To20MB);

// Markup built to defeat shortest-match patterns: elements opened and never closed, and
// guillemets never closed. Must grow as linearly as a real document does.
QByteArray hostileTemplate(int megabytes)
{
    const QByteArray unit = "<w:p><w:r><w:instrText>x<w:drawing><mc:AlternateContent><w:tbl>"
                            "<w:tr><w:tc><w:t>« a";
    QByteArray document = "<w:document><w:body>";
    while (document.size() < qsizetype(megabytes) * 1000 * 1000)
        document += unit;
    return DocxBuilder().rawDocument(document + "</w:body></w:document>").build();
}

void BM_ScaleHostile(benchmark::State& state)
{
    const QByteArray docx = hostileTemplate(int(state.range(0)));
    const OrderedValues values = benchValues();
    for (auto _ : state) {
        benchmark::DoNotOptimize(extractPlaceholders(docx));
        benchmark::DoNotOptimize(extractDocumentFlow(docx));
        benchmark::DoNotOptimize(fillTemplate(docx, values));
    }
    state.SetComplexityN(documentPartBytes(docx));
}
BENCHMARK(BM_ScaleHostile)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Complexity(benchmark::oN);

// The floor set by the package itself: every entry inflated and the package written
// again, with no XML work at all.
void BM_ZipRoundTrip(benchmark::State& state)
{
    for (auto _ : state) {
        const velmora::ZipArchive in = velmora::ZipArchive::read(templateBytes());
        velmora::ZipArchive out;
        for (const QString& name : in.names())
            out.set(name, in.entry(name));
        benchmark::DoNotOptimize(out.write());
    }
}
BENCHMARK(BM_ZipRoundTrip)->Unit(benchmark::kMillisecond);

// What a fill pays for the parts it leaves alone: read, then written back still
// compressed.
void BM_ZipCopyUnchanged(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(velmora::ZipArchive::read(templateBytes()).write());
}
BENCHMARK(BM_ZipCopyUnchanged)->Unit(benchmark::kMillisecond);

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n % 2 ? v.at(n / 2) : (v.at(n / 2 - 1) + v.at(n / 2)) / 2;
}

// The fill the peer does (same template, same values, the picture slot left as text),
// timed the way fill.js times it: warm-up, then the median of n fills.
int timeFills(int n)
{
    const OrderedValues values = benchValues();
    for (int i = 0; i < 5; ++i)
        benchmark::DoNotOptimize(fillTemplate(templateBytes(), values));
    QList<double> wall;
    QList<double> cpu;
    for (int i = 0; i < n; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = cpuMs();
        benchmark::DoNotOptimize(fillTemplate(templateBytes(), values));
        cpu.append(cpuMs() - cpuStart);
        wall.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("{\"engine\":\"velmora\",\"fills\":%d,\"median_wall_ms\":%.3f,"
                "\"median_cpu_ms\":%.3f}\n",
                n, median(wall), median(cpu));
    return 0;
}

int writeFixture(const QString& dirPath)
{
    QDir().mkpath(dirPath);
    const QDir dir(dirPath);
    QJsonObject values;
    for (const auto& [key, value] : benchValues())
        values.insert(key, value);
    const bool ok =
        velmora::test::writeFile(dir.filePath(QStringLiteral("template.docx")), templateBytes()) &&
        velmora::test::writeFile(dir.filePath(QStringLiteral("values.json")),
                                 QJsonDocument(values).toJson(QJsonDocument::Compact));
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const char* flag = "--write-fixture=";
    const char* timeFlag = "--time-fills=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0)
            return writeFixture(QString::fromLocal8Bit(argv[i] + std::strlen(flag)));
        if (std::strncmp(argv[i], timeFlag, std::strlen(timeFlag)) == 0)
            return timeFills(std::max(1, std::atoi(argv[i] + std::strlen(timeFlag))));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
