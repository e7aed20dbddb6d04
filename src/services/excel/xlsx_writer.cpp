/*
 * Builds a spreadsheet package in memory out of plain text sheets. writeWorkbook checks the names
 * and sizes of the sheets first, then hands ZipArchive the small fixed parts as finished bytes and
 * each sheet as a producer that makes its rows while the package is being written. Cell text goes
 * through two layers: encodeEscapes replaces what XML cannot carry, then appendEscaped turns
 * markup into entities. Part names, relationship ids and content types are each worked out from a
 * sheet's 1-based position in separate functions, so a change of numbering in one has to be made
 * in the others. Refusals and zip failures leave through fail().
 */
#include "xlsx_writer.h"

#include "services/zip_archive.h"

#include <QRegularExpression>
#include <QSet>

namespace velmora::xlsx
{

namespace
{

const QByteArray mainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QByteArray relationshipNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// packageRelationships and stylesXml below are built from this constant at start-up. Constants of
// one source file are initialised in the order they are defined, so this one and mainNamespace
// have to stay above them.
const QByteArray xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Rows are made in blocks of about this many bytes while the package is deflated.
constexpr qsizetype producedBlockBytes = 256 * 1024;

// Column letters of a 0-based index ("A", "B", …, "AA").
QByteArray columnName(qsizetype column)
{
    QByteArray name;
    // The letters have no zero digit, so 1 is taken off before both the remainder and the
    // division. Column 25 has n = 26: 25 % 26 gives Z, and 25 / 26 ends the loop. Column 27 has n
    // = 28: 27 % 26 gives B, then n = 1 gives A in front, hence "AB".
    for (qsizetype n = column + 1; n > 0; n = (n - 1) / 26)
        name.prepend(char('A' + int((n - 1) % 26)));
    return name;
}

// Never returns, which lets writeWorkbook end in a catch clause without a return value and lets
// the checks go on as if their condition held.
[[noreturn]] void fail(const QString& reason = {})
{
    throw XlsxWriteError(reason.isEmpty() ? writeFailedMessage()
                                          : writeFailedMessage() + u' ' + reason);
}

// Text as XML character data or attribute value: markup characters as entities, and
// the control characters XML 1.0 cannot carry (carriage returns included, which readers
// would fold into line feeds) as Excel's _xHHHH_ escapes.
void appendEscaped(QByteArray& out, QByteArrayView utf8)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    // Start of the run of bytes not copied yet. Plain text is copied a run at a time, and only a
    // character that needs replacing ends a run.
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8.at(i));
        // Looking at single bytes is enough for UTF-8: the bytes of a multi-byte character are
        // 0x80 or above, so they can't be mistaken for markup or a control character.
        if (c >= 0x20 && c != '&' && c != '<' && c != '>' && c != '"')
            continue;
        // Tab and line feed are legal in XML and stay in the pending run as they are.
        if (c == '\t' || c == '\n')
            continue;
        out.append(utf8.data() + plainFrom, i - plainFrom);
        plainFrom = i + 1;
        switch (c) {
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        case '"':
            out.append("&quot;");
            break;
        default: {
            // Only bytes below 0x20 get here, so the first two digits are fixed zeros: 0x0D
            // becomes _x000D_. Cell text has had these replaced by encodeEscapes already; sheet
            // names come straight through escaped() and depend on this branch.
            const char escaped[] = {'_', 'x', '0', '0', hex[c >> 4], hex[c & 0xf], '_'};
            out.append(escaped, sizeof escaped);
        }
        }
    }
    // The tail after the last replaced character, or the whole text when nothing was replaced.
    out.append(utf8.data() + plainFrom, utf8.size() - plainFrom);
}

QByteArray escaped(const QString& text)
{
    QByteArray out;
    appendEscaped(out, text.toUtf8());
    return out;
}

// Excel's rules for sheet names; a name breaking them would make an unreadable package.
void checkSheetName(const QString& name, QSet<QString>& taken)
{
    // Compiled on first use and then shared. The initialisation of a local static is thread-safe,
    // which matters as workbooks may be written on several threads at once.
    static const QRegularExpression forbidden(QStringLiteral("[\\[\\]:*?/\\\\]"));
    // The length is counted in UTF-16 units. The set holds lower-case names, so "Data" followed by
    // "DATA" is refused as a duplicate.
    const bool valid = !name.isEmpty() && name.size() <= 31 && !name.contains(forbidden) &&
                       !name.startsWith(u'\'') && !name.endsWith(u'\'') &&
                       !taken.contains(name.toLower());
    if (!valid)
        fail(QStringLiteral("Tên trang \"%1\" không hợp lệ.").arg(name));
    taken.insert(name.toLower());
}

// One cell as an inline string; nothing for an empty text.
void appendCell(QByteArray& out, const QByteArray& column, qsizetype row, const QString& text,
                const QString& sheetName)
{
    // Leaves before a single byte is appended; sheetProducer relies on this to recognise a row
    // without text.
    if (text.isEmpty())
        return;
    // The limit applies to the text as given, before escapes and entities lengthen it, so a text
    // of exactly 32767 units passes even if its encoded form is longer.
    if (text.size() > maxCellChars) {
        fail(QStringLiteral("Ô %1%2 của trang \"%3\" dài %4 ký tự, quá giới hạn %5 ký tự "
                            "của một ô Excel.")
                 .arg(QString::fromLatin1(column))
                 .arg(row)
                 .arg(sheetName)
                 .arg(text.size())
                 .arg(maxCellChars));
    }
    // Not empty at this point: the text has at least one character and encoding never removes one.
    // front() and back() below need that.
    const QByteArray utf8 = encodeEscapes(text).toUtf8();
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    out.append("<c r=\"").append(column).append(QByteArray::number(row));
    // Without xml:space="preserve" a reader may drop blanks at the ends of the text, so it is set
    // when the first or last character is one.
    out.append(isSpace(utf8.front()) || isSpace(utf8.back())
                   ? "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                   : "\" t=\"inlineStr\"><is><t>");
    appendEscaped(out, utf8);
    out.append("</t></is></c>");
}

// The sheet's XML, made a block of rows at a time as the package asks for it.
ZipArchive::Producer sheetProducer(const SheetContent& content)
{
    // The letters are worked out once per sheet and reused for each row.
    QList<QByteArray> columns;
    for (qsizetype column = 0; column < content.headers.size(); ++column)
        columns.append(columnName(column));
    qsizetype next = -1; // the header row, then the data rows
    // The lambda owns copies of the sheet and the letters and keeps its position in next between
    // calls, hence mutable. It runs through the sheet once and can't be rewound.
    return [content, columns, next](QByteArray& out) mutable {
        // True on the first call only: the loop below moves next past -1 within that same call.
        // This needs out to arrive holding less than producedBlockBytes.
        if (next == -1) {
            out.append(xmlDeclaration);
            out.append("<worksheet xmlns=\"" + mainNamespace + "\" xmlns:r=\"" +
                       relationshipNamespace + "\"><sheetData>");
        }
        // The size is tested between rows, so a row is never split over two blocks and a block may
        // pass the limit by up to one row.
        while (next < content.rowCount && out.size() < producedBlockBytes) {
            // The header (next = -1) is row 1 and data row 0 is row 2.
            const qsizetype rowNumber = next + 2;
            const qsizetype rowStart = out.size();
            out.append("<row r=\"").append(QByteArray::number(rowNumber)).append("\">");
            const qsizetype cellsStart = out.size();
            for (qsizetype column = 0; column < columns.size(); ++column) {
                // cellText isn't called for the header, so a sheet with rowCount 0, such as the
                // default "Sheet1", may leave it unset.
                appendCell(out, columns.at(column), rowNumber,
                           next < 0 ? content.headers.at(column) : content.cellText(next, column),
                           content.name);
            }
            // Rows carry their own numbers, so leaving one out makes a gap and shifts nothing: if
            // data row 3 is blank, row 5 is absent and data row 4 is still row 6.
            if (out.size() == cellsStart)
                out.truncate(rowStart); // a row without any text is left out
            else
                out.append("</row>");
            ++next;
        }
        // True while rows remain; the closing tags go out with the last block.
        if (next < content.rowCount)
            return true;
        out.append("</sheetData></worksheet>");
        return false;
    };
}

QByteArray contentTypes(qsizetype sheetCount)
{
    QByteArray xml = xmlDeclaration +
                     "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                     "content-types\"><Default Extension=\"rels\" ContentType=\"application/"
                     "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
                     "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
                     "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml."
                     "sheet.main+xml\"/><Override PartName=\"/xl/styles.xml\" "
                     "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml."
                     "styles+xml\"/>";
    // Sheet parts need an entry each, because the default for the xml extension only says
    // application/xml.
    for (qsizetype i = 1; i <= sheetCount; ++i) {
        xml += "<Override PartName=\"/xl/worksheets/sheet" + QByteArray::number(i) +
               ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
               "spreadsheetml.worksheet+xml\"/>";
    }
    return xml + "</Types>";
}

QByteArray workbookXml(const QStringList& names)
{
    QByteArray xml = xmlDeclaration + "<workbook xmlns=\"" + mainNamespace + "\" xmlns:r=\"" +
                     relationshipNamespace + "\"><sheets>";
    for (qsizetype i = 0; i < names.size(); ++i) {
        // The r:id written here has to match the Id that workbookRelationships gives the same
        // position, or the name would lead to another sheet's part.
        const QByteArray n = QByteArray::number(i + 1);
        xml += "<sheet name=\"" + escaped(names.at(i)) + "\" sheetId=\"" + n + "\" r:id=\"rId" + n +
               "\"/>";
    }
    return xml + "</sheets></workbook>";
}

QByteArray workbookRelationships(qsizetype sheetCount)
{
    const QByteArray type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    QByteArray xml = xmlDeclaration + "<Relationships xmlns=\"http://schemas.openxmlformats.org/"
                                      "package/2006/relationships\">";
    for (qsizetype i = 1; i <= sheetCount; ++i) {
        const QByteArray n = QByteArray::number(i);
        xml += "<Relationship Id=\"rId" + n + "\" Type=\"" + type +
               "worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    }
    // The styles take the first id after the sheets: with 3 sheets, rId1 to rId3 are sheets and
    // rId4 is the styles part.
    xml += "<Relationship Id=\"rId" + QByteArray::number(sheetCount + 1) + "\" Type=\"" + type +
           "styles\" Target=\"styles.xml\"/>";
    return xml + "</Relationships>";
}

// The entry point of the package: a reader starts here to find xl/workbook.xml.
const QByteArray packageRelationships =
    xmlDeclaration +
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";

// One default font, fill, border and cell format: the least a reader expects.
const QByteArray stylesXml =
    xmlDeclaration + "<styleSheet xmlns=\"" + mainNamespace +
    "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
    "patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/><right/><top/>"
    "<bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" "
    "fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs count=\"1\"><xf "
    "numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
    "</cellStyles></styleSheet>";

} // namespace

// Works in two passes: the first looks for a character that needs an escape, and only if there is
// one does the second build a new text from that place on.
QString encodeEscapes(const QString& text)
{
    const auto isHex = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
    };
    // A literal escape: "_x" then four hex digits and "_".
    const auto escapeLikeAt = [&](qsizetype i) {
        // The length test comes first and keeps the at() calls in range. "_x0041_" is 7 long, so
        // at i = 0 it just fits.
        if (i + 7 > text.size() || text.at(i + 1) != u'x' || text.at(i + 6) != u'_')
            return false;
        for (qsizetype k = i + 2; k < i + 6; ++k)
            if (!isHex(text.at(k)))
                return false;
        return true;
    };
    // The length of the character at i XML can carry as it is (1 or 2), or 0.
    const auto carried = [&](qsizetype i) -> int {
        const char16_t c = text.at(i).unicode();
        if (c < 0x20)
            return c == u'\t' || c == u'\n' ? 1 : 0;
        if (c == 0xFFFE || c == 0xFFFF)
            return 0;
        // A complete pair counts as one step of 2, so its low half is never looked at alone. A low
        // surrogate met by the next test therefore has no partner.
        if (QChar::isHighSurrogate(c))
            return i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode()) ? 2 : 0;
        if (QChar::isLowSurrogate(c))
            return 0;
        // Only the underscore is replaced and the rest is copied: "_x0041_" becomes
        // "_x005F_x0041_". The closing underscore is examined again in its turn, so in
        // "_x0041_x0042_" both the first and the middle one are escaped.
        if (c == u'_' && escapeLikeAt(i))
            return 0;
        return 1;
    };
    qsizetype i = 0;
    int step = 0;
    while (i < text.size() && (step = carried(i)) > 0)
        i += step;
    if (i == text.size())
        return text; // the usual case: nothing to escape, no copy
    QString out = text.left(i);
    // Room for two escapes, each 6 characters longer than what it replaces. More of them only cost
    // another allocation.
    out.reserve(text.size() + 14);
    for (; i < text.size(); i += step) {
        step = carried(i);
        if (step > 0) {
            out += QStringView(text).mid(i, step);
        } else {
            static constexpr char16_t hex[] = u"0123456789ABCDEF";
            const char16_t c = text.at(i).unicode();
            // Four hex digits of one UTF-16 unit, highest first: 0x000B gives _x000B_ and 0xFFFE
            // gives _xFFFE_.
            const char16_t escaped[] = {
                u'_',         u'x', hex[c >> 12], hex[(c >> 8) & 0xf], hex[(c >> 4) & 0xf],
                hex[c & 0xf], u'_'};
            // The length is passed because the array has no terminating zero.
            out += QStringView(escaped, 7);
            step = 1;
        }
    }
    return out;
}

QString writeFailedMessage()
{
    return QStringLiteral("Không tạo được file Excel.");
}

QByteArray writeWorkbook(const QList<SheetContent>& sheets)
{
    // A workbook needs one sheet at least.
    const QList<SheetContent> written =
        sheets.isEmpty() ? QList<SheetContent>{SheetContent{QStringLiteral("Sheet1"), {}, 0, {}}}
                         : sheets;
    QSet<QString> taken;
    QStringList names;
    // The whole list is checked before a producer is even registered, so a bad name in the last
    // sheet is reported without a cell having been read.
    for (const SheetContent& content : written) {
        checkSheetName(content.name, taken);
        // The 1 is the header row, which leaves room for 1 048 575 data rows.
        if (content.rowCount + 1 > 1048576 || content.headers.size() > 16384) {
            fail(QStringLiteral("Trang \"%1\" vượt quá 1 048 576 dòng hoặc 16 384 cột "
                                "của Excel.")
                     .arg(content.name));
        }
        names.append(content.name);
    }
    ZipArchive package;
    package.set(QStringLiteral("[Content_Types].xml"), contentTypes(written.size()));
    package.set(QStringLiteral("_rels/.rels"), packageRelationships);
    package.set(QStringLiteral("xl/workbook.xml"), workbookXml(names));
    package.set(QStringLiteral("xl/_rels/workbook.xml.rels"),
                workbookRelationships(written.size()));
    package.set(QStringLiteral("xl/styles.xml"), stylesXml);
    // i + 1 gives the same part names that contentTypes and workbookRelationships have already
    // listed.
    for (qsizetype i = 0; i < written.size(); ++i)
        package.setProduced(QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1),
                            sheetProducer(written.at(i)));
    try {
        return package.write();
    } catch (const ZipError& error) {
        // Gives a zip failure the common prefix. An XlsxWriteError from an overlong cell is not a
        // ZipError, so this clause doesn't prefix it a second time.
        fail(error.message());
    }
}

} // namespace velmora::xlsx
