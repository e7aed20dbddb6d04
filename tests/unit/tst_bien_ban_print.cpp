/*
 * Fills the two built-in documents, has LibreOffice convert both to PDF in one run and reads the
 * paper size and page count back with pdfinfo. Every file goes into the temporary folder of the
 * test's store, the LibreOffice profile included. The documents must be written before the
 * converter starts, and the PDFs are read only after it has finished.
 */
#include "common/bien_ban_support.h"
#include "data/bien_ban_dt_config.h"

#include <QRegularExpression>
#include <QTest>

using namespace velmora;
using velmora::test::BienBanStore;

namespace
{

// Every field key of the built-in list, each with a value that shows where it landed.
docx::OrderedValues builtinValues()
{
    docx::OrderedValues values;
    for (const DocSection& section : bien_ban_dt::builtinFieldList()) {
        for (const DocField& field : section.fields) {
            if (!field.isSubHeading())
                values.append({field.key, "<" + field.key + ">"});
        }
    }
    return values;
}

BienBanTemplateEntry builtin(const QString& key)
{
    return BienBanTemplateEntry{"builtin_" + key, bien_ban_dt::dtTemplateByKey(key).label, true,
                                std::nullopt};
}

} // namespace

class TstBienBanPrint : public QObject
{
    Q_OBJECT
private slots:
    // Filled built-in documents open in LibreOffice and print on at most two A4 pages.
    void builtInDocumentsPrintOnA4()
    {
        if (!QFile::exists("/usr/bin/soffice") || !QFile::exists("/usr/bin/pdfinfo"))
            QSKIP("LibreOffice or poppler-utils is not installed");
        BienBanStore store;
        docx::OrderedValues values = builtinValues();
        // Of two pairs with the same key the later one counts, so this long text takes the place
        // of any marker for the field. Four repeats make it wrap over several lines, as a real
        // entry would.
        values.append(qMakePair(
            QString("NoiDungViPham"),
            QString("Năm 2019 bị xử phạt 12 tháng tù về tội Trộm cắp tài sản. ").repeated(4)));
        QStringList files;
        for (const QString& key : {QString("cam_hoa"), QString("ma_tuy")}) {
            files.append(store.path(key + ".docx"));
            test::writeBytes(files.last(),
                             test::await(store.service.generate(builtin(key), values)));
        }
        QProcess soffice;
        // A profile folder of its own keeps this run independent of a LibreOffice that is already
        // open under the user's usual profile.
        soffice.start("/usr/bin/soffice",
                      QStringList{"-env:UserInstallation=file://" + store.path("lo_profile"),
                                  "--headless", "--convert-to", "pdf", "--outdir",
                                  store.dir.path()} +
                          files);
        QVERIFY(soffice.waitForFinished(180000));
        for (const QString& key : {QString("cam_hoa"), QString("ma_tuy")}) {
            const QString pdf = store.path(key + ".pdf");
            QVERIFY2(QFile::exists(pdf), qPrintable(key)); // soffice exits 0 even when it fails
            QProcess info;
            info.start("/usr/bin/pdfinfo", {pdf});
            QVERIFY(info.waitForFinished(30000));
            const QString text = QString::fromUtf8(info.readAllStandardOutput());
            QVERIFY2(text.contains("(A4)"), qPrintable(text));
            static const QRegularExpression pages("Pages:\\s+(\\d+)");
            // Without a match captured(1) is empty and toInt() gives 0, so the lower bound also
            // catches output that has no page count.
            const int count = pages.match(text).captured(1).toInt();
            QVERIFY2(count >= 1 && count <= 2, qPrintable(text));
        }
    }
};

QTEST_GUILESS_MAIN(TstBienBanPrint)
#include "tst_bien_ban_print.moc"
