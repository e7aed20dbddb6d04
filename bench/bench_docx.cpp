// DOCX template engine: filling a realistic three-page official record and reading its
// document flow. `--write-fixture=DIR` writes the same template and values to DIR
// (template.docx, values.json) for the side-by-side peer in peers/docxtemplater.

#include "../tests/common/docx_builder.h"
#include "services/docx/docx_analysis.h"
#include "services/docx/docx_fill.h"
#include "services/zip_archive.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <benchmark/benchmark.h>
#include <cstring>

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

QByteArray benchTemplate()
{
    const QStringList keys = benchKeys();
    const QString filler = QStringLiteral(
        "Căn cứ Luật Cư trú và các văn bản hướng dẫn thi hành, hôm nay tại trụ sở Công an phường, "
        "chúng tôi tiến hành lập biên bản về việc kiểm tra, xác minh thông tin cư trú của công dân "
        "có tên dưới đây. ");
    QString body;
    body += paragraph(run(QStringLiteral("CỘNG HOÀ XÃ HỘI CHỦ NGHĨA VIỆT NAM"), true),
                      QStringLiteral("center"));
    body += paragraph(run(QStringLiteral("Độc lập - Tự do - Hạnh phúc"), true),
                      QStringLiteral("center"));
    body += paragraph(run(QStringLiteral("BIÊN BẢN LÀM VIỆC"), true), QStringLiteral("center"));
    int k = 0;
    // Paragraphs of running text, most with two placeholders, every fourth one split.
    for (int i = 0; i < 30; ++i) {
        QString runs = run(filler.left(30 + (i % 5) * 15));
        if (k < keys.size() - 24) {
            const QString key = keys.at(k++);
            runs += (k % 4 == 0) ? splitPlaceholder(key)
                                 : run(QStringLiteral("«") + key + QStringLiteral("»"));
            runs += run(QStringLiteral(", ") + filler.left(20));
        }
        if (i % 4 != 3 && k < keys.size() - 24)
            runs += run(QStringLiteral(" ông/bà «") + keys.at(k++) +
                        QStringLiteral("» cư trú tại địa phương."));
        body += paragraph(runs);
    }
    // A table of twelve rows: label | value, with a few placeholders split over runs.
    QString rows;
    for (int i = 0; i < 12; ++i) {
        const QString label = QStringLiteral("Mục %1").arg(i + 1);
        const QString value =
            k < keys.size() - 4
                ? ((i % 3 == 0) ? splitPlaceholder(keys.at(k++))
                                : run(QStringLiteral("«") + keys.at(k++) + QStringLiteral("»")))
                : run(QStringLiteral("—"));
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
        body += paragraph(run(QStringLiteral("Ý kiến: ")) +
                          run(QStringLiteral("«") + keys.at(k++) + QStringLiteral("»")) +
                          run(QStringLiteral(". ") + filler.left(30)));
    body += paragraph(run(QStringLiteral("«AnhChanDung»")), QStringLiteral("center"));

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
    static const QByteArray bytes = benchTemplate();
    return bytes;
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
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0)
            return writeFixture(QString::fromLocal8Bit(argv[i] + std::strlen(flag)));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
