#pragma once

#include "services/zip_archive.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>
#include <QTest>

// Independent readers and writers of workbooks for the tests: Debian's Python with
// openpyxl, and hand-made packages for what no writer at hand produces.
namespace velmora::test
{

// Runs a Python script with Debian's interpreter (where openpyxl lives); fails the
// test on a non-zero exit and returns its standard output.
inline QByteArray runPython(const QString& script, const QStringList& arguments = {},
                            int timeoutMs = 120000)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  QStringList{QStringLiteral("-c"), script} + arguments);
    if (!process.waitForFinished(timeoutMs))
        qFatal("python did not finish");
    const QByteArray err = process.readAllStandardError();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("python failed: %s", err.constData());
    return process.readAllStandardOutput();
}

// Every sheet of a workbook as openpyxl sees it:
// {"sheets": [{"name", "rows": [[{"v": value, "t": data_type, "styled": bool}...]...]}]}
inline QJsonDocument readWithOpenpyxl(const QString& path)
{
    static const QString script = QStringLiteral(R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": []}
for ws in wb.worksheets:
    rows = []
    for row in ws.iter_rows():
        rows.append([{"v": c.value, "t": c.data_type, "styled": c.has_style} for c in row])
    out["sheets"].append({"name": ws.title, "rows": rows})
sys.stdout.write(json.dumps(out, ensure_ascii=False, default=str))
)");
    return QJsonDocument::fromJson(runPython(script, {path}));
}

// Writes a workbook with openpyxl: a first sheet "Trang 1" holding rowsPython (a Python
// list of rows, None for an absent cell, datetime available), then one small sheet per
// name of extraSheets; returns the file's bytes.
inline QByteArray openpyxlWorkbook(const QString& path, const QString& rowsPython,
                                   const QString& extraSheets = QStringLiteral("[]"))
{
    runPython(QStringLiteral(R"(
import datetime, sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Trang 1"
for row in %1:
    ws.append(row)
for name in %2:
    sheet = wb.create_sheet(name)
    sheet.append(["Tên"])
    sheet.append([name])
wb.save(sys.argv[1])
)")
                  .arg(rowsPython, extraSheets),
              {path});
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

inline QByteArray readFileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A minimal workbook package around hand-written sheet XML (one sheet per entry, named
// Sheet1, Sheet2, ...), with optional shared strings, styles and workbook properties.
inline QByteArray handMadeWorkbook(const QStringList& sheetXml,
                                   const QByteArray& sharedStrings = {},
                                   const QByteArray& styles = {}, const QByteArray& workbookPr = {})
{
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    ZipArchive zip;
    zip.set(QStringLiteral("[Content_Types].xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
    zip.set(QStringLiteral("_rels/.rels"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"" +
                rel +
                "/officeDocument\" "
                "Target=\"xl/workbook.xml\"/></Relationships>");
    QByteArray sheets;
    QByteArray rels;
    for (int i = 0; i < sheetXml.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        sheets += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel +
                "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        zip.set(QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1), sheetXml.at(i).toUtf8());
    }
    if (!sharedStrings.isEmpty()) {
        rels += "<Relationship Id=\"rS\" Type=\"" + rel +
                "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        zip.set(QStringLiteral("xl/sharedStrings.xml"), sharedStrings);
    }
    if (!styles.isEmpty()) {
        rels += "<Relationship Id=\"rT\" Type=\"" + rel + "/styles\" Target=\"/xl/styles.xml\"/>";
        zip.set(QStringLiteral("xl/styles.xml"), styles);
    }
    zip.set(QStringLiteral("xl/workbook.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + main +
                "\" xmlns:r=\"" + rel + "\">" + workbookPr + "<sheets>" + sheets +
                "</sheets></workbook>");
    zip.set(QStringLiteral("xl/_rels/workbook.xml.rels"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                rels + "</Relationships>");
    return zip.write();
}

// Sheet XML in the default namespace around the given <sheetData> content.
inline QString sheetXml(const QString& sheetData, const QString& before = {})
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
                          "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                          "%1<sheetData>%2</sheetData></worksheet>")
        .arg(before, sheetData);
}

} // namespace velmora::test
