#pragma once

#include "common/minimal_docx.h"
#include "common/test_support.h"
#include "data/bien_ban_template_repository.h"
#include "data/local_database.h"
#include "services/bien_ban_service.h"
#include "services/docgen_service.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace velmora::test
{

// A data folder with the record file, the template library and subject documents, the
// built-in templates read from the source tree's assets.
struct BienBanStore {
    BienBanStore()
        : database(dir.filePath(QStringLiteral("velmora.db"))), repository(database, dir.path()),
          service(database, repository, QStringLiteral(VELMORA_SOURCE_DIR)),
          docgen(database, service)
    {
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    LocalDatabase database;
    BienBanTemplateRepository repository;
    BienBanService service;
    DocGenService docgen;
};

// A small word-processing package whose body holds one paragraph per text (placeholders
// typed inside the text), as an uploaded template would be.
inline QByteArray minimalDocx(const QStringList& paragraphs)
{
    QByteArray body;
    for (const QString& text : paragraphs) {
        body += "<w:p><w:r><w:t xml:space=\"preserve\">" + text.toHtmlEscaped().toUtf8() +
                "</w:t></w:r></w:p>";
    }
    return minimalDocxPackage(body);
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Runs Debian's interpreter on a script with arguments; its standard output, or a
// null string (with the failure logged) when it did not succeed.
inline QString runPython(const QString& script, const QStringList& arguments)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral("-c"), script} + arguments);
    if (!python.waitForFinished(120000) || python.exitStatus() != QProcess::NormalExit ||
        python.exitCode() != 0) {
        qWarning("python failed: %s", python.readAllStandardError().constData());
        return QString();
    }
    return QString::fromUtf8(python.readAllStandardOutput());
}

// Every w:t of the document's parts whose names match `partPattern` (a Python regular
// expression), as python-docx reads them: one line per paragraph (table cells included),
// the parts in package order.
inline QString docxPartsText(const QByteArray& bytes, const QString& scratchDir,
                             const QString& partPattern)
{
    static int counter = 0;
    const QString path = scratchDir + QStringLiteral("/read_%1.docx").arg(++counter);
    writeBytes(path, bytes);
    const QString script =
        QStringLiteral("import sys, re, docx\n"
                       "from docx.oxml.ns import qn\n"
                       "d = docx.Document(sys.argv[1])\n"
                       "lines = []\n"
                       "for part in d.part.package.iter_parts():\n"
                       "    if not re.match(sys.argv[2], str(part.partname)):\n"
                       "        continue\n"
                       "    for p in part.element.iter(qn('w:p')):\n"
                       "        lines.append(''.join(t.text or '' for t in p.iter(qn('w:t'))))\n"
                       "sys.stdout.buffer.write('\\n'.join(lines).encode('utf-8'))\n");
    return runPython(script, {path, partPattern});
}

// The text of the document's body.
inline QString docxBodyText(const QByteArray& bytes, const QString& scratchDir)
{
    return docxPartsText(bytes, scratchDir, QStringLiteral(R"(^/word/document\.xml$)"));
}

// The text of the body, headers and footers.
inline QString docxAllText(const QByteArray& bytes, const QString& scratchDir)
{
    return docxPartsText(bytes, scratchDir,
                         QStringLiteral(R"(^/word/(document|header\d+|footer\d+)\.xml$)"));
}

// Entry names of a ZIP archive as Python's zipfile reads them, after checking every
// entry's CRC; an empty list when it cannot be read.
inline QStringList zipNamesByPython(const QByteArray& bytes, const QString& scratchDir)
{
    const QString path = scratchDir + QStringLiteral("/bulk.zip");
    writeBytes(path, bytes);
    const QString script =
        QStringLiteral("import sys, json, zipfile\n"
                       "z = zipfile.ZipFile(sys.argv[1])\n"
                       "assert z.testzip() is None\n"
                       "sys.stdout.buffer.write(json.dumps(z.namelist()).encode('utf-8'))\n");
    QStringList names;
    for (const QJsonValue& name :
         QJsonDocument::fromJson(runPython(script, {path}).toUtf8()).array())
        names.append(name.toString());
    return names;
}

// The body text (as docxBodyText reads it) of every document inside a ZIP archive, by
// entry name, read in one interpreter run.
inline QHash<QString, QString> zipDocxTextsByPython(const QByteArray& bytes,
                                                    const QString& scratchDir)
{
    const QString path = scratchDir + QStringLiteral("/bulk_docs.zip");
    writeBytes(path, bytes);
    const QString script = QStringLiteral(
        "import io, sys, json, zipfile, docx\n"
        "from docx.oxml.ns import qn\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "out = {}\n"
        "for name in z.namelist():\n"
        "    d = docx.Document(io.BytesIO(z.read(name)))\n"
        "    out[name] = '\\n'.join(''.join(t.text or '' for t in p.iter(qn('w:t')))\n"
        "                          for p in d.element.body.iter(qn('w:p')))\n"
        "sys.stdout.buffer.write(json.dumps(out).encode('utf-8'))\n");
    QHash<QString, QString> texts;
    const QJsonObject all = QJsonDocument::fromJson(runPython(script, {path}).toUtf8()).object();
    for (auto it = all.begin(); it != all.end(); ++it)
        texts.insert(it.key(), it.value().toString());
    return texts;
}

} // namespace velmora::test
