/*
 * Builds small DOCX packages in memory from XML fragments and reads DOCX files back through a
 * Python interpreter. The builder's setters only store fragments and return the builder for
 * chaining; nothing is assembled until build() turns the stored state into archive entries. The
 * number given to a header or footer ties its pieces together: part name, relationship id, content
 * type and section reference are each derived from it. The reader is independent of the builder:
 * it takes paths on disk, so the bytes from build() must be saved before it can look at them.
 */
#pragma once

#include "services/zip_archive.h"
#include "test_files.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace velmora::test
{

// Small DOCX packages for tests, made from body/header/footer XML. What it writes is a
// package Word and LibreOffice open: content types, package and document relationships,
// and a section that references every header and footer.
class DocxBuilder
{
public:
    // Declared on the root of the generated document and of each header and footer, so fragments
    // can use these prefixes without declaring them. A fragment with another prefix has to declare
    // it itself, and a raw document declares all of its own.
    static QString namespaces()
    {
        return QStringLiteral(
            "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
            "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
            "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
            "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "
            "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
            "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
            "xmlns:v=\"urn:schemas-microsoft-com:vml\"");
    }

    // One paragraph of plain runs, each text in its own run.
    static QString paragraph(const QStringList& runTexts, const QString& pPr = {})
    {
        // pPr goes in ahead of the runs because the schema wants paragraph properties as the first
        // child. The texts are inserted as XML without escaping, so a literal ampersand must
        // arrive as an entity.
        QString xml = QStringLiteral("<w:p>") + pPr;
        // Two texts such as "ab" and "cd" give one paragraph with two runs, which is how to split
        // a word across runs. The preserve attribute keeps spaces at the edges of a run, which
        // Word would otherwise drop.
        for (const QString& t : runTexts)
            xml += QStringLiteral("<w:r><w:t xml:space=\"preserve\">") + t +
                   QStringLiteral("</w:t></w:r>");
        return xml + QStringLiteral("</w:p>");
    }

    // Replaces any body set before. document() appends the section properties after this XML, so
    // it should not end with its own.
    DocxBuilder& body(const QString& bodyXml)
    {
        body_ = bodyXml;
        return *this;
    }
    // The complete word/document.xml as given (no wrapping, no section added).
    DocxBuilder& rawDocument(const QByteArray& xml)
    {
        // Takes precedence over body() as long as it is not empty. Headers and footers are still
        // written and related, but this XML has to reference them itself, by ids such as rIdH1 and
        // rIdF1.
        rawDocument_ = xml;
        return *this;
    }
    // Use each n once: a second header with the same n would repeat its part name and relationship
    // id.
    DocxBuilder& header(int n, const QString& innerXml)
    {
        headers_.append({n, innerXml});
        return *this;
    }
    // Numbered separately from the headers: footer 1 gets rIdF1 and header 1 gets rIdH1, so both
    // can exist.
    DocxBuilder& footer(int n, const QString& innerXml)
    {
        footers_.append({n, innerXml});
        return *this;
    }
    // Any other entry, added after the standard ones in the order given.
    DocxBuilder& part(const QString& name, const QByteArray& bytes)
    {
        // Only the extensions rels and xml have a default content type, so a picture part also
        // needs an entry through extraContentTypes().
        extra_.append({name, bytes});
        return *this;
    }
    // Entries placed before word/document.xml in the archive.
    DocxBuilder& leadingPart(const QString& name, const QByteArray& bytes)
    {
        leading_.append({name, bytes});
        return *this;
    }
    // Takes complete Relationship elements for the main document and replaces those of an earlier
    // call. Their ids must not collide with the generated rIdH and rIdF ones, and
    // withoutDocumentRels() drops them too.
    DocxBuilder& extraRelationships(const QString& relationshipElements)
    {
        extraRels_ = relationshipElements;
        return *this;
    }
    // Takes complete Default or Override elements and replaces those of an earlier call; they are
    // lost with withoutContentTypes().
    DocxBuilder& extraContentTypes(const QString& elements)
    {
        extraTypes_ = elements;
        return *this;
    }
    // The section still names its headers and footers by id, so with any present those references
    // no longer resolve.
    DocxBuilder& withoutDocumentRels()
    {
        documentRels_ = false;
        return *this;
    }
    DocxBuilder& withoutContentTypes()
    {
        contentTypes_ = false;
        return *this;
    }

    // Leaves the builder unchanged, so it can be called again, also after further setters.
    QByteArray build() const
    {
        ZipArchive zip;
        if (contentTypes_)
            zip.set(QStringLiteral("[Content_Types].xml"), contentTypes().toUtf8());
        zip.set(QStringLiteral("_rels/.rels"),
                QStringLiteral(
                    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                    "<Relationships "
                    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                    "<Relationship Id=\"rId1\" "
                    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                    "officeDocument\" Target=\"word/document.xml\"/></Relationships>")
                    .toUtf8());
        // These still come after the content types and the package relationships.
        for (const auto& [name, bytes] : leading_)
            zip.set(name, bytes);
        zip.set(QStringLiteral("word/document.xml"),
                rawDocument_.isEmpty() ? document().toUtf8() : rawDocument_);
        for (const auto& [n, xml] : headers_)
            zip.set(QStringLiteral("word/header%1.xml").arg(n), wrap(QStringLiteral("hdr"), xml));
        for (const auto& [n, xml] : footers_)
            zip.set(QStringLiteral("word/footer%1.xml").arg(n), wrap(QStringLiteral("ftr"), xml));
        if (documentRels_)
            zip.set(QStringLiteral("word/_rels/document.xml.rels"), documentRels().toUtf8());
        for (const auto& [name, bytes] : extra_)
            zip.set(name, bytes);
        return zip.write();
    }

private:
    // root is the element name without its prefix, hdr or ftr; inner must be well-formed XML
    // content.
    static QByteArray wrap(const QString& root, const QString& inner)
    {
        return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:") +
                root + QLatin1Char(' ') + namespaces() + QLatin1Char('>') + inner +
                QStringLiteral("</w:") + root + QLatin1Char('>'))
            .toUtf8();
    }

    // Header/footer n is referenced as default (1), first (2) or even (3) page.
    static QString referenceType(int n)
    {
        return n == 2   ? QStringLiteral("first")
               : n == 3 ? QStringLiteral("even")
                        : QStringLiteral("default");
    }

    QString document() const
    {
        // The schema fixes the order inside the section: header and footer references first, then
        // page size, margins and the title page flag.
        QString section = QStringLiteral("<w:sectPr>");
        for (const auto& [n, xml] : headers_) {
            // A section has only three reference types. Header 4 is therefore still written,
            // related and typed, but no page shows it.
            if (n <= 3)
                section += QStringLiteral("<w:headerReference w:type=\"%1\" r:id=\"rIdH%2\"/>")
                               .arg(referenceType(n))
                               .arg(n);
        }
        for (const auto& [n, xml] : footers_) {
            if (n <= 3)
                section += QStringLiteral("<w:footerReference w:type=\"%1\" r:id=\"rIdF%2\"/>")
                               .arg(referenceType(n))
                               .arg(n);
        }
        // Measures are in twentieths of a point: 11906 by 16838 is A4, 1134 is 2 cm and 567 is 1
        // cm.
        section += QStringLiteral("<w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
                                  "<w:pgMar w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\" "
                                  "w:left=\"1134\" w:header=\"567\" w:footer=\"567\" "
                                  "w:gutter=\"0\"/>");
        // Word shows a first-page header only when the section carries the title page flag, so
        // header 2 switches it on.
        bool titlePage = false;
        for (const auto& [n, xml] : headers_)
            titlePage = titlePage || n == 2;
        if (titlePage)
            section += QStringLiteral("<w:titlePg/>");
        section += QStringLiteral("</w:sectPr>");
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                              "<w:document ") +
               namespaces() + QStringLiteral("><w:body>") + body_ + section +
               QStringLiteral("</w:body></w:document>");
    }

    QString documentRels() const
    {
        // Targets below are relative to the word folder, hence header1.xml without a path.
        const QString type =
            QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");
        QString rels = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
            "<Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
        // The first arg() fills both places of %1 and the second fills %2: n = 1 gives id rIdH1
        // and target header1.xml. The id must match the one document() writes.
        for (const auto& [n, xml] : headers_)
            rels += QStringLiteral("<Relationship Id=\"rIdH%1\" Type=\"%2header\" "
                                   "Target=\"header%1.xml\"/>")
                        .arg(n)
                        .arg(type);
        for (const auto& [n, xml] : footers_)
            rels += QStringLiteral("<Relationship Id=\"rIdF%1\" Type=\"%2footer\" "
                                   "Target=\"footer%1.xml\"/>")
                        .arg(n)
                        .arg(type);
        return rels + extraRels_ + QStringLiteral("</Relationships>");
    }

    QString contentTypes() const
    {
        const QString wml =
            QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.");
        QString types = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>");
        // An Override wins over the Default for its extension. Without it the part would count as
        // plain application/xml and not be recognised as a main document.
        types += QStringLiteral("<Override PartName=\"/word/document.xml\" "
                                "ContentType=\"%1document.main+xml\"/>")
                     .arg(wml);
        for (const auto& [n, xml] : headers_)
            types += QStringLiteral("<Override PartName=\"/word/header%1.xml\" "
                                    "ContentType=\"%2header+xml\"/>")
                         .arg(n)
                         .arg(wml);
        for (const auto& [n, xml] : footers_)
            types += QStringLiteral("<Override PartName=\"/word/footer%1.xml\" "
                                    "ContentType=\"%2footer+xml\"/>")
                         .arg(n)
                         .arg(wml);
        return types + extraTypes_ + QStringLiteral("</Types>");
    }

    QString body_;
    QByteArray rawDocument_;
    // Number and inner XML, kept in call order, which is also the order of the entries in the
    // archive.
    QList<QPair<int, QString>> headers_;
    QList<QPair<int, QString>> footers_;
    QList<QPair<QString, QByteArray>> extra_;
    QList<QPair<QString, QByteArray>> leading_;
    QString extraRels_;
    QString extraTypes_;
    bool documentRels_ = true;
    bool contentTypes_ = true;
};

// What python-docx (a reader we did not write) sees in each file: whether it opens, the
// joined text of every w:t in the body, headers and footers it reaches through the
// relationships, and the picture references that do not resolve to an image part of
// their own part. One interpreter run for the whole batch.
struct DocxReading {
    // Set as soon as the file loads, so it can be true together with an error from the walk that
    // follows.
    bool opened = false;
    QString error;
    // Parts are separated by a line break, but paragraphs within a part are not: "ab" and "cd"
    // read as "abcd". Stays empty if the walk fails.
    QString text;
    // Counts each picture reference met, resolved or not.
    int pictures = 0;
    // Part name and relationship id joined by a colon, such as /word/document.xml:rId9; the id
    // reads None when the picture has no embed attribute.
    QStringList unresolved;
};

// Results are keyed by the path exactly as passed. If the interpreter fails the hash is empty, so
// looking up a path then gives a default reading that says "not opened".
inline QHash<QString, DocxReading> readWithPythonDocx(const QStringList& paths)
{
    // Each file has its own try block, so a broken one reports its error without ending the batch.
    // Headers and footers linked to the previous section are skipped because they have no part of
    // their own, and a part used by several sections is read once. json.dumps escapes non-ASCII
    // text, so the output does not depend on the interpreter's locale.
    static const char* script = R"PY(
import json, sys, docx
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}t"
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}blip"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}embed"
out = {}
for path in sys.argv[1:]:
    res = {"opened": False, "error": "", "text": "", "pictures": 0, "unresolved": []}
    try:
        d = docx.Document(path)
        res["opened"] = True
        parts = [d.part]
        for s in d.sections:
            for hf in (s.header, s.first_page_header, s.even_page_header,
                       s.footer, s.first_page_footer, s.even_page_footer):
                if not hf.is_linked_to_previous and hf.part not in parts:
                    parts.append(hf.part)
        texts = []
        for p in parts:
            el = p.element
            texts.append("".join(t.text or "" for t in el.iter(W)))
            for b in el.iter(A):
                res["pictures"] += 1
                rid = b.get(R)
                ok = rid in p.rels and not p.rels[rid].is_external and \
                    p.rels[rid].target_part.content_type.startswith("image/")
                if not ok:
                    res["unresolved"].append(str(p.partname) + ":" + str(rid))
        res["text"] = "\n".join(texts)
    except Exception as e:
        res["error"] = type(e).__name__ + ": " + str(e)
    out[path] = res
print(json.dumps(out))
)PY";
    QProcess python;
    QStringList args{QStringLiteral("-c"), QString::fromUtf8(script)};
    args += paths;
    python.start(QStringLiteral("/usr/bin/python3"), args);
    QHash<QString, DocxReading> result;
    // The two minutes cover the whole batch, not one file. An interpreter that cannot start also
    // ends up here.
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        qWarning("python-docx failed: %s", python.readAllStandardError().constData());
        return result;
    }
    const QJsonObject all = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        DocxReading reading;
        reading.opened = o.value(QStringLiteral("opened")).toBool();
        reading.error = o.value(QStringLiteral("error")).toString();
        reading.text = o.value(QStringLiteral("text")).toString();
        reading.pictures = o.value(QStringLiteral("pictures")).toInt();
        for (const auto& u : o.value(QStringLiteral("unresolved")).toArray())
            reading.unresolved.append(u.toString());
        result.insert(it.key(), reading);
    }
    return result;
}

} // namespace velmora::test
