/*
 * Reads and overwrites cells of an xlsx package directly in its parsed XML, so that the rest of
 * each part stays as it was. open() follows the relationship files to the workbook, shared
 * strings, styles and theme, while a sheet is parsed and indexed on first use and then kept. The
 * setters go through clearedCell() and ensureCell(), which find a cell or insert it in column
 * order. save() drops cached formula results, replaces the entries of changed sheets and of the
 * workbook, and asks for a recalculation on load.
 */
#include "xlsx_patch.h"

#include "services/excel/xlsx_reader.h"
#include "services/excel/xlsx_writer.h"
#include "services/zip_archive.h"

#include <QDir>
#include <QLocale>
#include <QMap>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

namespace velmora::xlsx_patch
{

namespace
{

// No attribute-whitespace folding and whitespace-only text kept, so a part that is
// written back differs from the original only where we changed it.
constexpr unsigned parseFlags = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                pugi::parse_declaration | pugi::parse_ws_pcdata_single |
                                pugi::parse_comments | pugi::parse_pi;

// The 64 colours of the legacy indexed palette, used when styles.xml brings none of its own.
const char* const defaultPalette[64] = {
    "000000", "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF",
    "000000", "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF",
    "800000", "008000", "000080", "808000", "800080", "008080", "C0C0C0", "808080",
    "9999FF", "993366", "FFFFCC", "CCFFFF", "660066", "FF8080", "0066CC", "CCCCFF",
    "000080", "FF00FF", "FFFF00", "00FFFF", "800080", "800000", "008080", "0000FF",
    "00CCFF", "CCFFFF", "CCFFCC", "FFFF99", "99CCFF", "FF99CC", "CC99FF", "FFCC99",
    "3366FF", "33CCCC", "99CC00", "FFCC00", "FF9900", "FF6600", "666699", "969696",
    "003366", "339966", "003300", "333300", "993300", "993366", "333399", "333333",
};

QString qs(const char* text)
{
    return QString::fromUtf8(text);
}

std::string std8(const QString& text)
{
    return text.toUtf8().toStdString();
}

// Element name without its namespace prefix: some writers prefix the main namespace.
const char* localName(const pugi::xml_node& node)
{
    const char* name = node.name();
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool isNamed(const pugi::xml_node& node, const char* name)
{
    return node.type() == pugi::node_element && std::strcmp(localName(node), name) == 0;
}

// A missing child gives a null node. pugixml answers reads on that with further null nodes and
// empty or zero values, so lookups can be chained without a test after each.
pugi::xml_node childNamed(const pugi::xml_node& parent, const char* name)
{
    for (pugi::xml_node child : parent.children())
        if (isNamed(child, name))
            return child;
    return {};
}

// The first element of that name below parent in document order. Walked without
// recursion: the nesting depth comes from the file.
pugi::xml_node descendantNamed(const pugi::xml_node& parent, const char* name)
{
    pugi::xml_node node = parent.first_child();
    while (node) {
        if (isNamed(node, name))
            return node;
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        // There is no child to enter, so climb until some ancestor has a next sibling. Reaching
        // parent ends the walk, which keeps it inside that subtree.
        while (!node.next_sibling()) {
            node = node.parent();
            if (node == parent)
                return {};
        }
        node = node.next_sibling();
    }
    return {};
}

// The text of a rich or plain string item: every <t> except phonetic runs, with the
// format's _xHHHH_ escapes decoded.
QString stringItemText(const pugi::xml_node& item)
{
    QString text;
    for (pugi::xml_node child : item.children()) {
        if (isNamed(child, "t"))
            text += qs(child.text().get());
        else if (isNamed(child, "r"))
            text += qs(childNamed(child, "t").text().get());
    }
    return xlsx::decodeEscapes(text);
}

void parseXml(pugi::xml_document& doc, const QByteArray& bytes, const QString& part)
{
    // load_buffer() works on its own copy, so callers may pass a temporary such as the result of
    // zip.entry().
    const pugi::xml_parse_result result =
        doc.load_buffer(bytes.constData(), size_t(bytes.size()), parseFlags, pugi::encoding_utf8);
    if (!result)
        throw XlsxError(QStringLiteral("Phần %1 của file Excel bị hỏng.").arg(part));
}

QByteArray serialize(const pugi::xml_document& doc)
{
    struct Writer : pugi::xml_writer {
        QByteArray out;
        void write(const void* data, size_t size) override
        {
            out.append(static_cast<const char*>(data), qsizetype(size));
        }
    } writer;
    // format_raw adds no indentation or line breaks. A declaration that was parsed is a node of
    // the document and is still written; the other flag only stops pugixml from adding one to a
    // part that had none.
    doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return writer.out;
}

QString numberText(double value)
{
    // Whole doubles below 1e15 fit qint64 exactly, and this branch gives plain digits where 'g'
    // could switch to an exponent: 1000000 stays "1000000". NaN and infinity fail the first test,
    // so they never reach the cast, where they would be undefined behaviour.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". The empty name stands for the package
// itself and gives "_rels/.rels", which open() relies on.
QString relsPathFor(const QString& part)
{
    const int slash = int(part.lastIndexOf(QLatin1Char('/')));
    const QString dir = slash < 0 ? QString() : part.left(slash + 1);
    return dir + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// A leading slash means the target counts from the package root, and archive names carry no such
// slash. Other targets count from the folder of the source part: "worksheets/sheet1.xml" in
// "xl/workbook.xml" gives "xl/worksheets/sheet1.xml", and cleanPath() resolves any "..".
QString resolveTarget(const QString& sourcePart, const QString& target)
{
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    const int slash = int(sourcePart.lastIndexOf(QLatin1Char('/')));
    const QString dir = slash < 0 ? QString() : sourcePart.left(slash + 1);
    return QDir::cleanPath(dir + target);
}

struct Relationship {
    QString type;
    QString target;
};

QHash<QString, Relationship> readRels(const ZipArchive& zip, const QString& part)
{
    QHash<QString, Relationship> rels;
    const QString path = relsPathFor(part);
    // A part without a relationship file simply has no relationships; that is not an error.
    if (!zip.contains(path))
        return rels;
    pugi::xml_document doc;
    parseXml(doc, zip.entry(path), path);
    for (pugi::xml_node rel : doc.document_element().children()) {
        if (!isNamed(rel, "Relationship"))
            continue;
        // Targets are stored already resolved, so callers can use them as archive names. If an Id
        // occurs twice, the later entry replaces the earlier.
        rels.insert(qs(rel.attribute("Id").value()),
                    {qs(rel.attribute("Type").value()),
                     resolveTarget(part, qs(rel.attribute("Target").value()))});
    }
    return rels;
}

// Excel's tint: a move of the HSL lightness towards black (negative) or white (positive).
QString applyTint(const QString& rgb, double tint)
{
    // A value that cannot be tinted comes back unchanged, so callers need no error path. A tint of
    // zero skips the round trip through HSL and its rounding.
    if (tint == 0 || rgb.size() != 6)
        return rgb;
    bool ok = false;
    const uint value = rgb.toUInt(&ok, 16);
    if (!ok)
        return rgb;
    const double r = ((value >> 16) & 0xFF) / 255.0;
    const double g = ((value >> 8) & 0xFF) / 255.0;
    const double b = (value & 0xFF) / 255.0;
    const double maxC = std::max({r, g, b});
    const double minC = std::min({r, g, b});
    double h = 0;
    double s = 0;
    double l = (maxC + minC) / 2;
    const double d = maxC - minC;
    if (d > 0) {
        s = l > 0.5 ? d / (2 - maxC - minC) : d / (maxC + minC);
        // The hue is first counted in sixths of the circle, starting at red. Adding 6 when blue
        // exceeds green keeps it from going negative, and the division below brings it into 0 to
        // 1. Greys have d == 0 and keep hue and saturation at 0, which also avoids dividing by
        // zero.
        if (maxC == r)
            h = (g - b) / d + (g < b ? 6 : 0);
        else if (maxC == g)
            h = (b - r) / d + 2;
        else
            h = (r - g) / d + 4;
        h /= 6;
    }
    // FFFFFF with tint -0.25 gets lightness 1 * 0.75 = 0.75 and ends as BFBFBF; 000000 with tint
    // 0.5 gets 0 * 0.5 + 0.5 = 0.5 and ends as 808080.
    l = tint < 0 ? l * (1 + tint) : l * (1 - tint) + tint;
    // Rebuilds one channel between its lowest value p and highest value q; t is the hue, shifted
    // by a third for red and blue and wrapped into 0 to 1. FF0000 with tint 0.5 has lightness 0.75
    // and saturation 1, hence q = 1 and p = 0.5, and the result is FF8080.
    auto hueToRgb = [](double p, double q, double t) {
        if (t < 0)
            t += 1;
        if (t > 1)
            t -= 1;
        if (t < 1.0 / 6)
            return p + (q - p) * 6 * t;
        if (t < 0.5)
            return q;
        if (t < 2.0 / 3)
            return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    double r2 = l;
    double g2 = l;
    double b2 = l;
    if (s > 0) {
        const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
        const double p = 2 * l - q;
        r2 = hueToRgb(p, q, h + 1.0 / 3);
        g2 = hueToRgb(p, q, h);
        b2 = hueToRgb(p, q, h - 1.0 / 3);
    }
    // Clamped because a channel above 255 would take three hex digits and one below 0 a minus
    // sign, either of which breaks the six-digit form.
    auto byte = [](double c) { return int(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
    return QStringLiteral("%1%2%3")
        .arg(byte(r2), 2, 16, QLatin1Char('0'))
        .arg(byte(g2), 2, 16, QLatin1Char('0'))
        .arg(byte(b2), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// The column takes the low 20 bits. Three letters reach at most ZZZ = 18278, far below 1048576, so
// a parsed column cannot spill into the row bits.
qint64 cellKey(int row, int column)
{
    return (qint64(row) << 20) | qint64(column);
}

} // namespace

// ------------------------------------------------------------------ coordinates

int columnNumber(const QString& letters)
{
    // 0 means "no column", since valid numbers start at 1. The limit of three letters also keeps
    // the sum below from overflowing.
    if (letters.isEmpty() || letters.size() > 3)
        return 0;
    int number = 0;
    for (QChar ch : letters) {
        if (ch < QLatin1Char('A') || ch > QLatin1Char('Z'))
            return 0;
        // Base 26 with digits 1 to 26 and no zero: "AB" gives 1 * 26 + 2 = 28. Lower-case letters
        // are refused above.
        number = number * 26 + (ch.unicode() - 'A' + 1);
    }
    return number;
}

QString columnLetters(int column)
{
    QString letters;
    while (column > 0) {
        // Subtracting 1 makes up for the missing zero digit: 28 gives rest 1, "B", then column 1
        // gives rest 0, "A", so "AB"; 26 gives "Z" and stops. Zero and negative columns give an
        // empty string.
        const int rest = (column - 1) % 26;
        letters.prepend(QChar(char16_t('A' + rest)));
        column = (column - 1) / 26;
    }
    return letters;
}

QString cellName(int row, int column)
{
    return columnLetters(column) + QString::number(row);
}

// Gives (row, column), in that order, for a plain reference: "C5" gives (5, 3). Absolute
// references such as "$C$5", ranges, lower case and row 0 give nothing.
std::optional<std::pair<int, int>> parseCellName(const QString& name)
{
    int split = 0;
    while (split < name.size() && name.at(split) >= QLatin1Char('A') &&
           name.at(split) <= QLatin1Char('Z'))
        ++split;
    if (split == 0 || split == name.size())
        return std::nullopt;
    const int column = columnNumber(name.left(split));
    bool ok = false;
    const QString digits = name.mid(split);
    // isDigit() also accepts digits of other scripts, hence the ASCII limit. Testing each
    // character keeps out a sign or spaces that toInt() would accept.
    for (QChar ch : digits)
        if (!ch.isDigit() || ch.unicode() > 127)
            return std::nullopt;
    const int row = digits.toInt(&ok);
    if (!ok || row <= 0 || column <= 0)
        return std::nullopt;
    return std::make_pair(row, column);
}

// ------------------------------------------------------------------ sheet

struct XlsxSheet::Impl {
    QString part;
    // Owns the tree that sheetData, rows and cells point into; those handles are valid only while
    // it lives.
    pugi::xml_document doc;
    std::string prefix; // namespace prefix of the sheet's elements, "" or "x:"
    pugi::xml_node sheetData;
    // Ordered by row number, which ensureCell() needs to find the next row and maxRow() to walk
    // backwards.
    std::map<int, pugi::xml_node> rows;
    QHash<qint64, pugi::xml_node> cells;
    // ((first column, last column), style) of the <col> elements that carry a style.
    std::vector<std::pair<std::pair<int, int>, int>> colRanges;
    // Belongs to the workbook and is not copied, so a sheet must not outlive the workbook it came
    // from.
    const std::vector<QString>* sharedStrings = nullptr;
    // Set by edits and by stripped results; save() leaves the archive entry of a sheet without it
    // alone.
    bool changed = false;

    std::string element(const char* name) const { return prefix + name; }

    // Runs once, right after parsing, and before any lookup. If a coordinate occurs twice, the
    // later element is the one found. Coordinates filled in here do not set changed, so they reach
    // the file only when something else in the sheet does.
    void index()
    {
        pugi::xml_node root = doc.document_element();
        const char* rootName = root.name();
        const char* colon = std::strrchr(rootName, ':');
        // The colon is kept, so element() can put the prefix straight before a name; new elements
        // thus land in the same namespace as the sheet's own.
        prefix = colon ? std::string(rootName, size_t(colon - rootName + 1)) : std::string();
        sheetData = childNamed(root, "sheetData");
        if (!sheetData)
            throw XlsxError(QStringLiteral("Phần %1 của file Excel không có dữ liệu ô.").arg(part));
        if (pugi::xml_node cols = childNamed(root, "cols")) {
            for (pugi::xml_node col : cols.children()) {
                if (!isNamed(col, "col") || !col.attribute("style"))
                    continue;
                colRanges.push_back({{col.attribute("min").as_int(), col.attribute("max").as_int()},
                                     col.attribute("style").as_int()});
            }
        }
        int lastRow = 0;
        for (pugi::xml_node row : sheetData.children()) {
            if (!isNamed(row, "row"))
                continue;
            int r = row.attribute("r").as_int();
            if (r <= 0) {
                // Rows and cells without a coordinate follow their predecessor; give them
                // one so that cells inserted later cannot shift them.
                r = lastRow + 1;
                row.append_attribute("r").set_value(r);
            }
            lastRow = r;
            rows[r] = row;
            int lastColumn = 0;
            for (pugi::xml_node c : row.children()) {
                if (!isNamed(c, "c"))
                    continue;
                const QString ref = qs(c.attribute("r").value());
                // Only the column is taken from the reference; the row is that of the enclosing
                // <row>. After a cell "B2", one without a usable reference becomes column 3 and is
                // written as "C2".
                auto parsed = parseCellName(ref);
                int column = parsed ? parsed->second : lastColumn + 1;
                if (!parsed)
                    c.attribute("r")
                        ? c.attribute("r").set_value(std8(cellName(r, column)).c_str())
                        : c.append_attribute("r").set_value(std8(cellName(r, column)).c_str());
                lastColumn = column;
                cells.insert(cellKey(r, column), c);
            }
        }
    }

    // The style a new cell takes over: the row's own if it is marked as custom, else that of the
    // first column range holding the column, else 0. Without this, filling a blank cell would lose
    // the formatting of its row or column.
    int defaultStyle(const pugi::xml_node& row, int column) const
    {
        if (row.attribute("customFormat").as_bool() && row.attribute("s"))
            return row.attribute("s").as_int();
        for (const auto& range : colRanges)
            if (column >= range.first.first && column <= range.first.second)
                return range.second;
        return 0;
    }

    pugi::xml_node ensureCell(int row, int column)
    {
        if (pugi::xml_node found = cells.value(cellKey(row, column)))
            return found;
        pugi::xml_node rowNode;
        // lower_bound() gives this row or the next higher one. A new row goes before that one, or
        // at the end if there is none, since rows have to stand in ascending order. With rows 1
        // and 5 present, row 3 is inserted before 5.
        auto it = rows.lower_bound(row);
        if (it != rows.end() && it->first == row) {
            rowNode = it->second;
        } else {
            rowNode = it == rows.end()
                          ? sheetData.append_child(element("row").c_str())
                          : sheetData.insert_child_before(element("row").c_str(), it->second);
            rowNode.append_attribute("r").set_value(row);
            rows[row] = rowNode;
        }
        // Look for the first cell to the right of the wanted column, as cells within a row must
        // ascend too. index() has given the cells a readable reference, so the comparison does not
        // miss one.
        pugi::xml_node before;
        for (pugi::xml_node c : rowNode.children()) {
            if (!isNamed(c, "c"))
                continue;
            auto parsed = parseCellName(qs(c.attribute("r").value()));
            if (parsed && parsed->second > column) {
                before = c;
                break;
            }
        }
        pugi::xml_node cell;
        if (before) {
            cell = rowNode.insert_child_before(element("c").c_str(), before);
        } else {
            // Cells go before a row's extension list, if it has one.
            pugi::xml_node ext = childNamed(rowNode, "extLst");
            cell = ext ? rowNode.insert_child_before(element("c").c_str(), ext)
                       : rowNode.append_child(element("c").c_str());
        }
        cell.append_attribute("r").set_value(std8(cellName(row, column)).c_str());
        // Style 0 is what a missing attribute means, so it is not written.
        if (const int style = defaultStyle(rowNode, column))
            cell.append_attribute("s").set_value(style);
        widenSpans(rowNode, column);
        // Without this entry the next call for the same position would insert a second cell.
        cells.insert(cellKey(row, column), cell);
        return cell;
    }

    // Keeps the row's column hint in step with a new cell: "2:5" with column 7 becomes "2:7". A
    // missing hint stays missing, and text not made of two parts around one colon is left alone.
    static void widenSpans(pugi::xml_node row, int column)
    {
        pugi::xml_attribute spans = row.attribute("spans");
        if (!spans)
            return;
        const QStringList parts = qs(spans.value()).split(QLatin1Char(':'));
        if (parts.size() != 2)
            return;
        const int low = std::min(parts.at(0).toInt(), column);
        const int high = std::max(parts.at(1).toInt(), column);
        spans.set_value(std8(QStringLiteral("%1:%2").arg(low).arg(high)).c_str());
    }

    // Common first step of the setters. Type, value and any formula are removed, so the new
    // content replaces them entirely; the style attribute stays, and the cell keeps its look.
    pugi::xml_node clearedCell(int row, int column)
    {
        pugi::xml_node cell = ensureCell(row, column);
        cell.remove_attribute("t");
        while (pugi::xml_node child = cell.first_child())
            cell.remove_child(child);
        changed = true;
        return cell;
    }

    // A cached result may no longer match once an input has changed. The formula itself stays, to
    // be computed when the file is loaded, and the return value tells whether anything was
    // removed.
    bool stripFormulaResults()
    {
        bool stripped = false;
        // as_const keeps the loop from detaching the hash. The nodes are light handles, so
        // changing the copy changes the tree.
        for (pugi::xml_node cell : std::as_const(cells)) {
            if (!childNamed(cell, "f"))
                continue;
            while (pugi::xml_node v = childNamed(cell, "v")) {
                cell.remove_child(v);
                stripped = true;
            }
            // The type describes the removed result; left behind, for example as "str", it would
            // describe a value that is not there.
            if (cell.attribute("t")) {
                cell.remove_attribute("t");
                stripped = true;
            }
        }
        changed = changed || stripped;
        return stripped;
    }
};

XlsxSheet::XlsxSheet(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because unique_ptr can only delete Impl where it is a complete type.
XlsxSheet::~XlsxSheet() = default;

// Style and formula flag are filled in even for a cell without a value. After save() formula cells
// come back without one, since their cached results have been taken out of the tree.
CellInfo XlsxSheet::cell(int row, int column) const
{
    CellInfo info;
    const pugi::xml_node c = impl_->cells.value(cellKey(row, column));
    if (!c)
        return info;
    info.styleIndex = c.attribute("s").as_int();
    info.formula = bool(childNamed(c, "f"));
    const std::string type = c.attribute("t").value();
    const pugi::xml_node v = childNamed(c, "v");
    // Inline text sits in <is> and has no <v>, so it is handled before the test for a missing
    // value.
    if (type == "inlineStr") {
        if (pugi::xml_node is = childNamed(c, "is")) {
            info.kind = CellKind::Text;
            info.text = stringItemText(is);
        }
        return info;
    }
    if (!v)
        return info;
    const QString raw = qs(v.text().get());
    if (type == "s") {
        const int index = raw.trimmed().toInt();
        const auto& strings = *impl_->sharedStrings;
        info.kind = CellKind::Text;
        // An index past the end of the table leaves the text empty, but the kind is still Text.
        if (index >= 0 && size_t(index) < strings.size())
            info.text = strings[size_t(index)];
    } else if (type == "str") {
        info.kind = CellKind::Text;
        info.text = xlsx::decodeEscapes(raw);
    } else if (type == "d") {
        info.kind = CellKind::Text;
        info.text = raw;
    } else if (type == "b") {
        info.kind = CellKind::Boolean;
        info.text =
            raw.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    } else if (type == "e") {
        info.kind = CellKind::Error;
        info.text = raw;
    } else {
        // Reached for cells without a type as well, since a number is the default. Text that is
        // not a number leaves the kind unset. The text is built anew from the value, so a stored
        // "12.50" reads as "12.5".
        bool ok = false;
        const double number = raw.trimmed().toDouble(&ok);
        if (!ok)
            return info;
        info.kind = CellKind::Number;
        info.number = number;
        info.text = numberText(number);
    }
    return info;
}

// Rows that hold only formatting and no cell are skipped from the end. A cell that is merely
// styled still counts, and a sheet without cells gives 0.
int XlsxSheet::maxRow() const
{
    for (auto it = impl_->rows.rbegin(); it != impl_->rows.rend(); ++it)
        if (childNamed(it->second, "c"))
            return it->first;
    return 0;
}

QStringList XlsxSheet::mergedRanges() const
{
    QStringList ranges;
    if (pugi::xml_node merges = childNamed(impl_->doc.document_element(), "mergeCells"))
        for (pugi::xml_node merge : merges.children())
            if (isNamed(merge, "mergeCell"))
                ranges.append(qs(merge.attribute("ref").value()));
    return ranges;
}

// Goes from integer to digits directly, so values beyond the exact range of a double are written
// in full.
void XlsxSheet::setInteger(int row, int column, qint64 value)
{
    pugi::xml_node cell = impl_->clearedCell(row, column);
    cell.append_child(impl_->element("v").c_str()).text().set(std8(QString::number(value)).c_str());
}

void XlsxSheet::setNumber(int row, int column, double value)
{
    pugi::xml_node cell = impl_->clearedCell(row, column);
    // The shortest text that reads back as the same double, so 0.1 is stored as "0.1". No type
    // attribute is needed for a number.
    cell.append_child(impl_->element("v").c_str())
        .text()
        .set(std8(QString::number(value, 'g', QLocale::FloatingPointShortest)).c_str());
}

void XlsxSheet::setText(int row, int column, const QString& value)
{
    pugi::xml_node cell = impl_->clearedCell(row, column);
    // Text is stored in the cell itself. Adding to the shared string table would mean rewriting
    // that part too and keeping its indexes in order.
    cell.append_attribute("t").set_value("inlineStr");
    pugi::xml_node t =
        cell.append_child(impl_->element("is").c_str()).append_child(impl_->element("t").c_str());
    // Without this attribute, a reader may drop spaces at the start or end of the text.
    if (value != value.trimmed())
        t.append_attribute("xml:space").set_value("preserve");
    // pugixml would write a control character as a character reference, which XML 1.0
    // forbids for most of them, and a lone surrogate as "?".
    t.text().set(std8(xlsx::encodeEscapes(value)).c_str());
}

// ------------------------------------------------------------------ workbook

struct XlsxWorkbook::Impl {
    ZipArchive zip;
    QString workbookPart;
    pugi::xml_document workbook;
    // In workbook order, which sheetNames() passes on; only worksheets with a usable relationship
    // are listed.
    QList<std::pair<QString, QString>> sheets; // name → part
    std::vector<QString> sharedStrings;
    std::vector<QString> styleFills; // per cellXfs index
    // Sheets parsed so far, by name. The pointers keep each one at a fixed address while the map
    // grows, so references given out by sheet() stay valid.
    std::map<QString, std::unique_ptr<XlsxSheet>> loaded;

    void readSharedStrings(const QString& path)
    {
        if (path.isEmpty() || !zip.contains(path))
            return;
        pugi::xml_document doc;
        parseXml(doc, zip.entry(path), path);
        // One entry for each <si>, even an empty one, because cells refer to the strings by
        // position.
        for (pugi::xml_node si : doc.document_element().children())
            if (isNamed(si, "si"))
                sharedStrings.push_back(stringItemText(si));
    }

    static std::vector<QString> readTheme(const ZipArchive& zip, const QString& path)
    {
        std::vector<QString> colours;
        if (path.isEmpty() || !zip.contains(path))
            return colours;
        pugi::xml_document doc;
        parseXml(doc, zip.entry(path), path);
        // A missing scheme gives a null node, whose child list is empty, so the colour list simply
        // stays empty.
        const pugi::xml_node scheme = descendantNamed(doc.document_element(), "clrScheme");
        for (pugi::xml_node entry : scheme.children()) {
            if (entry.type() != pugi::node_element)
                continue;
            QString rgb;
            if (pugi::xml_node srgb = childNamed(entry, "srgbClr"))
                rgb = qs(srgb.attribute("val").value());
            else if (pugi::xml_node sys = childNamed(entry, "sysClr"))
                rgb = qs(sys.attribute("lastClr").value());
            // An entry of an unknown kind is added as an empty string, since colours are looked up
            // by position and a gap would shift the ones after it.
            colours.push_back(rgb.toUpper());
        }
        return colours;
    }

    void readStyles(const QString& path, const QString& themePath)
    {
        if (path.isEmpty() || !zip.contains(path))
            return;
        pugi::xml_document doc;
        parseXml(doc, zip.entry(path), path);
        const pugi::xml_node root = doc.document_element();
        std::vector<QString> palette;
        for (const char* colour : defaultPalette)
            palette.push_back(qs(colour));
        if (pugi::xml_node indexed = childNamed(childNamed(root, "colors"), "indexedColors")) {
            // A palette in the file replaces the built-in one as a whole. right(6) drops the alpha
            // digits, so "00FF8080" is kept as "FF8080", the form applyTint() expects.
            palette.clear();
            for (pugi::xml_node rgb : indexed.children())
                if (isNamed(rgb, "rgbColor"))
                    palette.push_back(qs(rgb.attribute("rgb").value()).right(6).toUpper());
        }
        const std::vector<QString> theme = readTheme(zip, themePath);
        // Turns a colour element into "AARRGGBB", or empty if it names none. The forms are tried
        // in the order rgb, indexed, theme, auto, and the first one present decides.
        auto resolve = [&](const pugi::xml_node& colour) -> QString {
            if (!colour)
                return {};
            if (pugi::xml_attribute rgb = colour.attribute("rgb")) {
                const QString text = qs(rgb.value()).toUpper();
                return text.size() == 6 ? QStringLiteral("FF") + text : text;
            }
            const double tint = colour.attribute("tint").as_double();
            if (pugi::xml_attribute index = colour.attribute("indexed")) {
                const int i = index.as_int();
                if (i >= 0 && size_t(i) < palette.size())
                    return QStringLiteral("FF") + applyTint(palette[size_t(i)], tint);
                // Indexes outside the palette give opaque black, except 65, which gives opaque
                // white.
                return i == 65 ? QStringLiteral("FFFFFFFF") : QStringLiteral("FF000000");
            }
            if (pugi::xml_attribute index = colour.attribute("theme")) {
                // Indexes 0–3 name the light and dark colours in the opposite order to
                // the scheme's own listing (dk1, lt1, dk2, lt2).
                static const int order[4] = {1, 0, 3, 2};
                // theme="0" with tint -0.25 takes entry 1, lt1; if that is FFFFFF, the result is
                // "FFBFBFBF". Indexes from 4 on are used as they are.
                int i = index.as_int();
                if (i >= 0 && i < 4)
                    i = order[i];
                if (i >= 0 && size_t(i) < theme.size() && theme[size_t(i)].size() == 6)
                    return QStringLiteral("FF") + applyTint(theme[size_t(i)], tint);
                return {};
            }
            if (colour.attribute("auto").as_bool())
                return QStringLiteral("FF000000");
            return {};
        };
        // One entry for each <fill>, painted or not, so that fillId can serve as the index. A
        // gradient has no patternFill and therefore counts as no background.
        std::vector<QString> fills;
        for (pugi::xml_node fill : childNamed(root, "fills").children()) {
            if (!isNamed(fill, "fill"))
                continue;
            const pugi::xml_node pattern = childNamed(fill, "patternFill");
            const std::string type = pattern.attribute("patternType").value();
            // No pattern, or the pattern "none", paints no background whatever fgColor says.
            fills.push_back(!pattern || type.empty() || type == "none"
                                ? QString()
                                : resolve(childNamed(pattern, "fgColor")));
        }
        // A cell's style index counts these <xf> elements. Resolving each to its colour here lets
        // fillArgb() be a plain lookup once the styles document is gone.
        for (pugi::xml_node xf : childNamed(root, "cellXfs").children()) {
            if (!isNamed(xf, "xf"))
                continue;
            const int fillId = xf.attribute("fillId").as_int();
            styleFills.push_back(
                fillId >= 0 && size_t(fillId) < fills.size() ? fills[size_t(fillId)] : QString());
        }
    }

    // Parses a sheet on first use and afterwards returns the same object, so earlier edits are
    // still there. It is stored only after indexing has succeeded; a broken part throws and leaves
    // no half-built sheet behind.
    XlsxSheet& load(const QString& name, const QString& part)
    {
        auto found = loaded.find(name);
        if (found != loaded.end())
            return *found->second;
        auto impl = std::make_unique<XlsxSheet::Impl>();
        impl->part = part;
        impl->sharedStrings = &sharedStrings;
        parseXml(impl->doc, zip.entry(part), part);
        impl->index();
        auto sheet = std::unique_ptr<XlsxSheet>(new XlsxSheet(std::move(impl)));
        XlsxSheet& result = *sheet;
        loaded.emplace(name, std::move(sheet));
        return result;
    }

    // Makes the program that opens the file compute all formulas, which is needed because save()
    // has removed their stored results.
    void setFullCalcOnLoad()
    {
        pugi::xml_node root = workbook.document_element();
        pugi::xml_node calcPr = childNamed(root, "calcPr");
        if (!calcPr) {
            // calcPr follows these in the workbook's schema order.
            pugi::xml_node after;
            // Ends with the last matching child in document order. Given sheets, definedNames and
            // extLst, the new element goes between the last two; with no match it is appended at
            // the end.
            for (pugi::xml_node child : root.children())
                for (const char* name :
                     {"sheets", "functionGroups", "externalReferences", "definedNames"})
                    if (isNamed(child, name))
                        after = child;
            const char* rootName = root.name();
            const char* colon = std::strrchr(rootName, ':');
            const std::string name =
                (colon ? std::string(rootName, size_t(colon - rootName + 1)) : std::string()) +
                "calcPr";
            calcPr = after ? root.insert_child_after(name.c_str(), after)
                           : root.append_child(name.c_str());
        }
        if (pugi::xml_attribute full = calcPr.attribute("fullCalcOnLoad"))
            full.set_value("1");
        else
            calcPr.append_attribute("fullCalcOnLoad").set_value("1");
    }
};

XlsxWorkbook::XlsxWorkbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XlsxWorkbook::~XlsxWorkbook() = default;
// Moving hands over the pointer and leaves Impl where it is, so sheet references and the sheets'
// pointers to the shared strings stay valid.
XlsxWorkbook::XlsxWorkbook(XlsxWorkbook&&) noexcept = default;
XlsxWorkbook& XlsxWorkbook::operator=(XlsxWorkbook&&) noexcept = default;

XlsxWorkbook XlsxWorkbook::open(const QByteArray& bytes)
{
    auto impl = std::make_unique<Impl>();
    impl->zip = ZipArchive::read(bytes);
    QString workbookPart;
    // Only the end of the type is compared, because the transitional and strict forms of the
    // format use different prefixes. The conventional path below serves as a fallback when no
    // relationship names the workbook.
    for (const Relationship& rel : readRels(impl->zip, QStringLiteral("")))
        if (rel.type.endsWith(QLatin1String("/officeDocument")))
            workbookPart = rel.target;
    if (workbookPart.isEmpty())
        workbookPart = QStringLiteral("xl/workbook.xml");
    if (!impl->zip.contains(workbookPart))
        throw XlsxError(QStringLiteral("File Excel không có phần workbook."));
    impl->workbookPart = workbookPart;
    parseXml(impl->workbook, impl->zip.entry(workbookPart), workbookPart);

    const QHash<QString, Relationship> rels = readRels(impl->zip, workbookPart);
    QString sharedStringsPart;
    QString stylesPart;
    QString themePart;
    // The hash has no fixed order, so the paths are collected first and the parts read afterwards;
    // the styles need the theme's path as well.
    for (const Relationship& rel : rels) {
        if (rel.type.endsWith(QLatin1String("/sharedStrings")))
            sharedStringsPart = rel.target;
        else if (rel.type.endsWith(QLatin1String("/styles")))
            stylesPart = rel.target;
        else if (rel.type.endsWith(QLatin1String("/theme")))
            themePart = rel.target;
    }
    const pugi::xml_node sheets = childNamed(impl->workbook.document_element(), "sheets");
    for (pugi::xml_node sheet : sheets.children()) {
        if (!isNamed(sheet, "sheet"))
            continue;
        QString id;
        for (pugi::xml_attribute attribute : sheet.attributes()) {
            const char* name = attribute.name();
            // The relationship id is looked for under any prefix, as the file chooses its own. An
            // attribute without a prefix is not taken.
            const char* colon = std::strrchr(name, ':');
            if (colon && std::strcmp(colon + 1, "id") == 0)
                id = qs(attribute.value());
        }
        const auto rel = rels.constFind(id);
        // Chart sheets and entries whose relationship is missing are left out, as they have no
        // cells to work on.
        if (rel == rels.constEnd() || !rel->type.endsWith(QLatin1String("/worksheet")))
            continue;
        impl->sheets.append({qs(sheet.attribute("name").value()), rel->target});
    }
    // The sheets themselves are not parsed yet, so a damaged one shows only when it is first used
    // or when the workbook is saved.
    impl->readSharedStrings(sharedStringsPart);
    impl->readStyles(stylesPart, themePart);
    return XlsxWorkbook(std::move(impl));
}

QStringList XlsxWorkbook::sheetNames() const
{
    QStringList names;
    for (const auto& sheet : impl_->sheets)
        names.append(sheet.first);
    return names;
}

bool XlsxWorkbook::hasSheet(const QString& name) const
{
    return sheetNames().contains(name);
}

// The name must match exactly, including case. The reference belongs to the workbook and ends with
// it.
XlsxSheet& XlsxWorkbook::sheet(const QString& name)
{
    for (const auto& sheet : impl_->sheets)
        if (sheet.first == name)
            return impl_->load(sheet.first, sheet.second);
    throw XlsxError(QStringLiteral("File Excel không có trang tính \"%1\".").arg(name));
}

// Takes the styleIndex that cell() reports. An index out of range gives the same empty result as a
// style without a background.
QString XlsxWorkbook::fillArgb(int styleIndex) const
{
    if (styleIndex < 0 || size_t(styleIndex) >= impl_->styleFills.size())
        return {};
    return impl_->styleFills[size_t(styleIndex)];
}

// Sheets that were never asked for are loaded as well, because their formulas may depend on cells
// changed elsewhere. This also means a damaged sheet makes saving throw, even if nobody used it.
QByteArray XlsxWorkbook::save()
{
    for (const auto& sheet : impl_->sheets) {
        XlsxSheet& loaded = impl_->load(sheet.first, sheet.second);
        loaded.impl_->stripFormulaResults();
        // Must come after the stripping, which can set the flag itself. A sheet with neither edits
        // nor stored formula results keeps its original entry.
        if (loaded.impl_->changed)
            impl_->zip.set(sheet.second, serialize(loaded.impl_->doc));
    }
    impl_->setFullCalcOnLoad();
    impl_->zip.set(impl_->workbookPart, serialize(impl_->workbook));
    return impl_->zip.write();
}

} // namespace velmora::xlsx_patch
