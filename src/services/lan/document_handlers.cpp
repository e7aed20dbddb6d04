/*
 * Answers the LAN requests about document templates, folders and generated files. A handler
 * decodes the JSON body where there is one, reads its members, calls a service, waits for the
 * future with awaited(), and returns JSON put together by hand or the bytes of a file. Values and
 * images are read from the parsed body and the raw bytes together, because the parsed object no
 * longer knows the order in which its members were written. Exceptions caught inside a handler
 * become a 400 or 404 answer; the others go on to the caller.
 */
#include "document_handlers.h"

#include "data/bien_ban_template_repository.h"
#include "services/bien_ban_service.h"
#include "services/docgen_service.h"

#include <QCryptographicHash>
#include <QFuture>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <algorithm>

namespace velmora
{

namespace
{

const QString invalidBodyText = QStringLiteral("Dữ liệu gửi lên không hợp lệ.");
const QString templateNotFoundText = QStringLiteral("Không tìm thấy mẫu.");
const QString emptyFolderNameText = QStringLiteral("Tên thư mục không được để trống.");

// A member of the phone's JSON that is there but of the wrong kind.
class RequestFormatError : public VelmoraError
{
public:
    using VelmoraError::VelmoraError;
};

// The text a failure shows the phone. A missing template is a state error, and phones
// match on its full text form, prefix included.
QString failureText(const std::exception& error)
{
    // Tested before VelmoraError so that the prefix is added whatever the next test would also
    // match.
    if (const auto* state = dynamic_cast<const BienBanStateError*>(&error))
        return QStringLiteral("Bad state: ") + state->message();
    if (const auto* known = dynamic_cast<const VelmoraError*>(&error))
        return known->message();
    // Exceptions from outside the application's own classes, such as those of the standard
    // library, have only what().
    return QString::fromUtf8(error.what());
}

// The handlers run on the server's loop and the heavy part of each operation already
// runs on the thread pool; waiting here keeps one request's work in one place. A failure
// carried by the future is rethrown as itself.
template <typename T> T awaited(QFuture<T> future)
{
    // result() blocks until the future is finished and throws the exception it carries. A handler
    // that wants to answer such a failure must therefore call this inside its try.
    return future.result();
}

LanResponse okResponse()
{
    return jsonTextResponse(QByteArrayLiteral("{\"ok\":true}"));
}

QByteArray jsonOptionalString(const std::optional<QString>& text)
{
    // None becomes null while an empty text stays "", so the phone can tell the two apart.
    return text ? jsonString(*text) : QByteArrayLiteral("null");
}

QByteArray jsonBool(bool value)
{
    return value ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
}

// A real number as the phone's JSON reader expects one: always with a fraction part.
QByteArray jsonReal(double value)
{
    // QJsonDocument writes only arrays and objects, so the number goes in as a one-element array
    // and the brackets are cut off: 12 gives "[12]", then "12", then "12.0". 2.5 already has its
    // fraction and is left as it is, and so is a number with an exponent.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    QByteArray number = array.mid(1, array.size() - 2);
    if (!number.contains('.') && !number.contains('e') && !number.contains('E'))
        number += ".0";
    return number;
}

// itemJson must return finished JSON, since nothing is escaped here. An empty list gives [].
template <typename T, typename Fn> QByteArray jsonList(const QList<T>& items, Fn&& itemJson)
{
    QByteArray out = "[";
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ',';
        out += itemJson(items.at(i));
    }
    return out + ']';
}

QByteArray jsonStringList(const QStringList& texts)
{
    return jsonList(texts, [](const QString& text) { return jsonString(text); });
}

QByteArray _bienBanTemplateJson(const BienBanTemplateEntry& entry)
{
    return "{\"id\":" + jsonString(entry.id) + ",\"label\":" + jsonString(entry.label) +
           ",\"builtin\":" + jsonBool(entry.builtin) +
           ",\"folderId\":" + jsonOptionalString(entry.folderId) + '}';
}

QByteArray _bienBanFolderJson(const BienBanFolder& folder)
{
    return "{\"id\":" + jsonString(folder.id) + ",\"name\":" + jsonString(folder.name) +
           ",\"createdAt\":" + jsonString(folder.createdAt) +
           ",\"parentId\":" + jsonOptionalString(folder.parentId) + '}';
}

// Keys in the order they were first set; a key set again keeps its place and takes the
// later value, as a map would.
QByteArray orderedValuesJson(const docx::OrderedValues& values)
{
    QStringList keys;
    QHash<QString, QString> byKey;
    for (const auto& [key, value] : values) {
        // Only the first sight of a key fixes its place, while the insert below overwrites its
        // value: a=1, b=2, a=3 gives {"a":"3","b":"2"}.
        if (!byKey.contains(key))
            keys.append(key);
        byKey.insert(key, value);
    }
    QByteArray out = "{";
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (i > 0)
            out += ',';
        out += jsonString(keys.at(i)) + ':' + jsonString(byKey.value(keys.at(i)));
    }
    return out + '}';
}

QByteArray searchResultJson(const BienBanSearchResult& result)
{
    return "{\"source\":" + jsonString(result.source) + ",\"label\":" + jsonString(result.label) +
           ",\"mapped\":" + orderedValuesJson(result.mapped) + '}';
}

QByteArray _fieldJson(const DocField& field)
{
    // A sub-heading is no entry field and has no value.
    const QByteArray value =
        field.isSubHeading() ? QByteArrayLiteral("null") : jsonString(field.value);
    return "{\"key\":" + jsonString(field.key) + ",\"label\":" + jsonString(field.label) +
           ",\"type\":" + jsonString(field.type) + ",\"value\":" + value + '}';
}

QByteArray _sectionsJson(const QList<DocSection>& sections)
{
    return jsonList(sections, [](const DocSection& section) {
        return "{\"title\":" + jsonString(section.title) +
               ",\"fields\":" + jsonList(section.fields, _fieldJson) + '}';
    });
}

QByteArray alignName(docx::DocFlowAlign align)
{
    // There is no default case, so a compiler can warn when an alignment is added and not handled.
    // Left leaves the switch and shares the final return.
    switch (align) {
    case docx::DocFlowAlign::right:
        return "right";
    case docx::DocFlowAlign::center:
        return "center";
    case docx::DocFlowAlign::justify:
        return "justify";
    case docx::DocFlowAlign::left:
        break;
    }
    return "left";
}

QByteArray _docFlowSegmentJson(const docx::DocFlowSegment& segment)
{
    // Text is the fallback: a segment type other than field or image is sent as "text".
    QByteArray kind = "text";
    if (segment.type == docx::DocFlowSegmentType::field)
        kind = "field";
    else if (segment.type == docx::DocFlowSegmentType::image)
        kind = "image";
    return "{\"t\":\"" + kind + "\",\"v\":" + jsonString(segment.text) + '}';
}

// The paragraph's members without the node's "type".
QByteArray paragraphMembers(const docx::DocFlowParagraph& paragraph)
{
    // A fragment without braces, because it is used in two places: a table cell wraps it as an
    // object of its own, and a top-level paragraph puts "type" in front of it.
    return "\"align\":\"" + alignName(paragraph.align) +
           "\",\"segments\":" + jsonList(paragraph.segments, _docFlowSegmentJson);
}

QByteArray _docFlowParagraphJson(const docx::DocFlowParagraph& paragraph)
{
    return '{' + paragraphMembers(paragraph) + '}';
}

QByteArray _docFlowCellJson(const docx::DocFlowCell& cell)
{
    return "{\"width\":" + jsonReal(cell.width) +
           ",\"paragraphs\":" + jsonList(cell.paragraphs, _docFlowParagraphJson) + '}';
}

QByteArray _docFlowNodeJson(const docx::DocFlowNode& node)
{
    // isTable decides which half of the node is read; a row sends its cells and the paragraph is
    // ignored.
    if (node.isTable)
        return "{\"type\":\"row\",\"cells\":" + jsonList(node.cells, _docFlowCellJson) + '}';
    return "{\"type\":\"p\"," + paragraphMembers(node.paragraph) + '}';
}

LanResponse _docxResponse(QByteArray bytes)
{
    return bytesResponse(std::move(bytes), DocumentHandlers::docxContentType);
}

// A member that may be missing or null (none) and otherwise must be a text.
std::optional<QString> optionalTextMember(const QJsonObject& body, const QString& key)
{
    const QJsonValue value = body.value(key);
    // Missing and null are treated alike, but a number or an object is refused and not quietly
    // taken as missing.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw RequestFormatError(invalidBodyText);
    return value.toString();
}

QStringList idsMember(const QJsonObject& body)
{
    const QJsonValue value = body.value(QStringLiteral("ids"));
    // No "ids" member reads the same as an empty array. Order and repeated ids are kept, and one
    // entry that isn't a text refuses the whole list.
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        throw RequestFormatError(invalidBodyText);
    QStringList ids;
    for (const QJsonValue& id : value.toArray()) {
        if (!id.isString())
            throw RequestFormatError(invalidBodyText);
        ids.append(id.toString());
    }
    return ids;
}

// Walks a JSON text that is known to be valid, to learn what QJsonObject forgets: the
// order in which an object's members were written. Values and images are ordered maps
// (a later key wins where two keys meet after the filler's key expansion).
class JsonOrderScanner
{
public:
    explicit JsonOrderScanner(const QByteArray& text) : text_(text) {}

    // Keys of the object held by the top-level member `member`, each where it first
    // appears; the member's last occurrence counts, as in QJsonObject. None when the text
    // does not read as expected.
    std::optional<QStringList> memberKeys(const QString& member)
    {
        // Starts from the beginning again, so one scanner can be asked for several members.
        pos_ = 0;
        std::optional<QStringList> found;
        if (!expect('{'))
            return std::nullopt;
        // An empty object is well formed but has no such member, so the answer is none.
        if (peek() == '}')
            return found;
        while (true) {
            const std::optional<QString> key = readKey();
            if (!key || !expect(':'))
                return std::nullopt;
            // Only keys of the outermost object are compared here: other values are skipped whole,
            // so a "values" nested deeper is never taken for the real one. A later occurrence
            // overwrites what an earlier one gave.
            if (*key == member && peek() == '{') {
                found = objectKeys();
                if (!found)
                    return std::nullopt;
            } else if (!skipValue()) {
                return std::nullopt;
            }
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            // The closing brace has to be there for the result to count. It may still be none when
            // the member never appeared.
            return expect('}') ? found : std::nullopt;
        }
    }

private:
    static bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    char peek()
    {
        while (pos_ < text_.size() && isJsonSpace(text_.at(pos_)))
            ++pos_;
        // The zero byte marks the end of the text. It equals none of the characters the callers
        // test for, so running out of text reads as a mismatch.
        return pos_ < text_.size() ? text_.at(pos_) : '\0';
    }
    bool expect(char c)
    {
        // The position moves past the character only on a match, so expect() also serves as a test
        // for something optional, such as a comma or the end of an object.
        if (peek() != c)
            return false;
        ++pos_;
        return true;
    }
    bool skipString()
    {
        if (peek() != '"')
            return false;
        for (++pos_; pos_ < text_.size(); ++pos_) {
            if (text_.at(pos_) == '\\')
                ++pos_;
            else if (text_.at(pos_) == '"') {
                ++pos_;
                return true;
            }
        }
        return false;
    }
    std::optional<QString> readKey()
    {
        // Called for its side effect of moving past white space, so that start lies on the opening
        // quote.
        peek();
        const qsizetype start = pos_;
        if (!skipString())
            return std::nullopt;
        const QJsonArray decoded =
            QJsonDocument::fromJson('[' + text_.mid(start, pos_ - start) + ']').array();
        if (decoded.size() != 1 || !decoded.at(0).isString())
            return std::nullopt;
        return decoded.at(0).toString();
    }
    bool skipValue()
    {
        const char c = peek();
        if (c == '"')
            return skipString();
        if (c == '{' || c == '[') {
            // Both kinds of bracket share one counter. The text is known to be valid, so they
            // close in the right order and needn't be matched by kind.
            int depth = 0;
            while (pos_ < text_.size()) {
                const char d = text_.at(pos_);
                // Strings are skipped whole, since a bracket inside one doesn't count: in
                // {"a":"}"} the first } is text. skipString has already moved past the closing
                // quote, hence the continue.
                if (d == '"') {
                    if (!skipString())
                        return false;
                    continue;
                }
                if (d == '{' || d == '[')
                    ++depth;
                else if (d == '}' || d == ']')
                    --depth;
                ++pos_;
                // The first character raised the depth to 1, so it is 0 again only after the
                // bracket that closes the value.
                if (depth == 0)
                    return true;
            }
            return false;
        }
        // Numbers, true, false and null run up to the next delimiter. A run of no characters is a
        // failure, as there was no value.
        const qsizetype start = pos_;
        while (pos_ < text_.size() && !isJsonSpace(text_.at(pos_)) && text_.at(pos_) != ',' &&
               text_.at(pos_) != '}' && text_.at(pos_) != ']')
            ++pos_;
        return pos_ > start;
    }
    std::optional<QStringList> objectKeys()
    {
        QStringList keys;
        if (!expect('{'))
            return std::nullopt;
        // Needs its own test because the loop below expects a key straight away.
        if (expect('}'))
            return keys;
        while (true) {
            const std::optional<QString> key = readKey();
            if (!key || !expect(':') || !skipValue())
                return std::nullopt;
            // A repeated key keeps its first place: {"b":1,"a":2,"b":3} gives b, a. Without this
            // the count would differ from the parsed object's and keysInWrittenOrder would give up
            // the written order.
            if (!keys.contains(*key))
                keys.append(*key);
            if (expect(','))
                continue;
            return expect('}') ? std::optional(keys) : std::nullopt;
        }
    }

    // A reference, so the bytes have to outlive the scanner.
    const QByteArray& text_;
    qsizetype pos_ = 0;
};

// The members of the object `member` in the order the phone wrote them; the object's
// own (sorted) order when the text cannot tell.
QStringList keysInWrittenOrder(const QJsonObject& object, const QByteArray& rawBody,
                               const QString& member)
{
    const std::optional<QStringList> written = JsonOrderScanner(rawBody).memberKeys(member);
    // The written keys are distinct, so an equal count with each of them present means the two
    // sets are the same. A caller can thus use the result without losing or inventing a member.
    if (written && written->size() == object.size() &&
        std::all_of(written->cbegin(), written->cend(),
                    [&object](const QString& key) { return object.contains(key); }))
        return *written;
    return object.keys();
}

// The object member `name` of the body as (key, value) pairs in the order the phone wrote
// them, each value made by `convert(key, jsonValue)`; missing or null gives none.
template <typename Value, typename Convert>
QList<QPair<QString, Value>> orderedMember(const QJsonObject& body, const QByteArray& rawBody,
                                           const QString& name, Convert convert)
{
    const QJsonValue value = body.value(name);
    if (value.isUndefined() || value.isNull())
        return {};
    // Refused before the raw text is scanned, so the scanner is only asked about a member that
    // parsed as an object.
    if (!value.isObject())
        throw RequestFormatError(QStringLiteral("\"%1\" phải là một đối tượng JSON.").arg(name));
    QList<QPair<QString, Value>> entries;
    const QJsonObject object = value.toObject();
    // The scan supplies the order alone; the values come from the parsed object. An exception from
    // convert drops the entries made so far.
    for (const QString& key : keysInWrittenOrder(object, rawBody, name))
        entries.append({key, convert(key, object.value(key))});
    return entries;
}

// "values": {key: text}; a null value is an empty text.
docx::OrderedValues valuesMember(const QJsonObject& body, const QByteArray& rawBody)
{
    return orderedMember<QString>(
        body, rawBody, QStringLiteral("values"), [](const QString& key, const QJsonValue& text) {
            // Numbers and booleans aren't turned into text: {"n":5} is refused and the message
            // names n. A null passes, and toString() gives an empty text for it.
            if (!text.isNull() && !text.isString())
                throw RequestFormatError(
                    QStringLiteral("Giá trị của «%1» không phải văn bản.").arg(key));
            return text.toString();
        });
}

// Base64 as phones write it: the standard alphabet, or the URL-safe one.
std::optional<QByteArray> decodeBase64(const QString& text)
{
    if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0x7f; }))
        return std::nullopt;
    const QByteArray ascii = text.toLatin1();
    // Each alphabet is tried on the whole text. One with neither + / nor - _ already succeeds in
    // the first round, and one mixing both kinds fails in both rounds.
    for (const auto option : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
        // Without AbortOnBase64DecodingErrors Qt skips characters it doesn't know, so the first
        // round would accept URL-safe text and return wrong bytes. Being strict also means that a
        // line break within the text is refused.
        QByteArray::FromBase64Result decoded =
            QByteArray::fromBase64Encoding(ascii, option | QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            return std::move(decoded.decoded);
    }
    return std::nullopt;
}

// "images": {key: Base64 text}.
docx::OrderedImages _decodeImages(const QJsonObject& body, const QByteArray& rawBody)
{
    return orderedMember<QByteArray>(
        body, rawBody, QStringLiteral("images"), [](const QString& key, const QJsonValue& encoded) {
            // Stays empty for null and for other kinds that aren't text, so a null image is
            // refused, whereas a null in "values" counts as empty text.
            std::optional<QByteArray> bytes;
            if (encoded.isString())
                bytes = decodeBase64(encoded.toString());
            if (!bytes)
                throw RequestFormatError(
                    QStringLiteral("Ảnh «%1» không phải dữ liệu Base64 hợp lệ.").arg(key));
            return *std::move(bytes);
        });
}

// A query parameter as a browser form sends it: "+" stands for a space.
QString queryParameter(const QUrlQuery& query, const QString& key)
{
    // Taken still encoded, because a real plus sign arrives as %2B and has to stay distinct from +
    // until the spaces are restored: "a+b%2Bc" becomes "a%20b%2Bc" and then "a b+c". Decoding
    // first would turn both into spaces.
    QString encoded = query.queryItemValue(key, QUrl::FullyEncoded);
    encoded.replace(QLatin1Char('+'), QStringLiteral("%20"));
    return QUrl::fromPercentEncoding(encoded.toLatin1());
}

} // namespace

// The services are held by reference and templates by plain pointer, so none of them is owned here
// and they must outlive the handlers. templates may be null, in which case templates() falls back
// to the shared repository.
DocumentHandlers::DocumentHandlers(BienBanService& bienBan, DocGenService& docGen,
                                   BienBanTemplateRepository* templates)
    : bienBan_(bienBan), docGen_(docGen), templates_(templates)
{
}

BienBanTemplateRepository& DocumentHandlers::templates()
{
    if (templates_)
        return *templates_;
    // Asked at each call and not in the constructor, so the shared repository may be set up after
    // the handlers. When there is none, the request fails with a readable message.
    if (!BienBanTemplateRepository::hasInstance())
        throw VelmoraError(QStringLiteral("Chưa có kho mẫu biên bản cho máy chủ LAN."));
    return BienBanTemplateRepository::instance();
}

// Returns a copy, so the entry stays valid after the list it came from is gone. An unknown id
// throws, which failureText shows with its "Bad state: " prefix.
BienBanTemplateEntry DocumentHandlers::_findBienBanEntry(const QString& id)
{
    for (const BienBanTemplateEntry& entry : bienBan_.listAllTemplates()) {
        if (entry.id == id)
            return entry;
    }
    throw BienBanStateError(templateNotFoundText);
}

QList<BienBanTemplateEntry> DocumentHandlers::_resolveBienBanEntries(const QStringList& ids)
{
    // Fetched once for the whole request. The result follows the order of ids, repeats included,
    // and the first unknown id fails the whole request by name.
    const QList<BienBanTemplateEntry> all = bienBan_.listAllTemplates();
    QList<BienBanTemplateEntry> entries;
    for (const QString& id : ids) {
        const auto found = std::find_if(
            all.cbegin(), all.cend(), [&id](const BienBanTemplateEntry& e) { return e.id == id; });
        if (found == all.cend())
            throw BienBanStateError(QStringLiteral("Không tìm thấy mẫu: ") + id);
        entries.append(*found);
    }
    return entries;
}

LanResponse DocumentHandlers::doiTuongTemplates(const QString& recordId)
{
    QList<DocTemplate> templates;
    try {
        templates = docGen_.doiTuongTemplates(recordId);
    } catch (const DocGenException& error) {
        return errorResponse(404, error.message());
    }
    return jsonTextResponse("{\"templates\":" +
                            jsonList(templates,
                                     [](const DocTemplate& t) {
                                         return "{\"key\":" + jsonString(t.key) +
                                                ",\"label\":" + jsonString(t.label) + '}';
                                     }) +
                            '}');
}

LanResponse DocumentHandlers::doiTuongFields(const QString& recordId, const QString& tplKey)
{
    QList<DocSection> sections;
    try {
        // The wait is inside the try because a failure on the thread pool shows up only when the
        // result is taken.
        sections = awaited(docGen_.doiTuongTemplateFields(recordId, tplKey));
    } catch (const DocGenException& error) {
        return errorResponse(404, error.message());
    }
    return jsonTextResponse("{\"sections\":" + _sectionsJson(sections) + '}');
}

LanResponse DocumentHandlers::doiTuongGenerate(const LanRequest& request, const QString& recordId,
                                               const QString& tplKey)
{
    const std::optional<QJsonObject> body = decodeBody(request);
    if (!body)
        return errorResponse(400, invalidBodyText);
    // A RequestFormatError raised here is not a DocGenException, so it leaves the handler and
    // isn't answered as a 404.
    const docx::OrderedValues values = valuesMember(*body, request.body);
    try {
        return _docxResponse(awaited(docGen_.generateDoiTuong(recordId, tplKey, values)));
    } catch (const DocGenException& error) {
        return errorResponse(404, error.message());
    }
}

LanResponse DocumentHandlers::bienBanManifest()
{
    // Asked first, so a missing repository throws before a file is read.
    BienBanTemplateRepository& repository = templates();
    // One file in memory at a time: the hash is all the phone needs to decide.
    const QByteArray list =
        jsonList(repository.listTemplates(), [&repository](const BienBanCustomTemplate& t) {
            // The hash covers the bytes of the stored file, so it changes with the content and not
            // with the label or folder. It is hex digits only, which is why it goes into the JSON
            // without jsonString.
            const QByteArray hash = QCryptographicHash::hash(repository.readTemplateBytes(t),
                                                             QCryptographicHash::Sha256)
                                        .toHex();
            return "{\"id\":" + jsonString(t.id) + ",\"label\":" + jsonString(t.label) +
                   ",\"folderId\":" + jsonOptionalString(t.folderId) +
                   ",\"createdAt\":" + jsonString(t.createdAt) + ",\"hash\":\"" + hash + "\"}";
        });
    return jsonTextResponse("{\"templates\":" + list + ",\"folders\":" +
                            jsonList(bienBan_.listFolders(), _bienBanFolderJson) + '}');
}

LanResponse DocumentHandlers::bienBanTemplateFile(const QString& id)
{
    // Built-in templates are part of the application, not the phone's to download.
    for (const BienBanTemplateEntry& entry : bienBan_.listAllTemplates()) {
        // The id of a built-in template falls through to the same 404 as an unknown one.
        if (!entry.builtin && entry.id == id)
            return _docxResponse(bienBan_.loadBytes(entry));
    }
    return errorResponse(404, templateNotFoundText);
}

LanResponse DocumentHandlers::bienBanTemplates()
{
    // Takes the service's full list, so unlike bienBanTemplateFile it doesn't filter out built-in
    // entries; "builtin" tells the phone which is which.
    return jsonTextResponse(
        "{\"templates\":" + jsonList(bienBan_.listAllTemplates(), _bienBanTemplateJson) + '}');
}

LanResponse DocumentHandlers::bienBanPlaceholders(const QString& id)
{
    try {
        // The lookup and the extraction share one try, so an unknown id and a document that can't
        // be read both answer 404, with different texts.
        const QStringList keys = awaited(bienBan_.extractPlaceholders(_findBienBanEntry(id)));
        return jsonTextResponse("{\"placeholders\":" + jsonStringList(keys) + '}');
    } catch (const std::exception& error) {
        return errorResponse(404, failureText(error));
    }
}

LanResponse DocumentHandlers::bienBanFlow(const QString& id)
{
    try {
        const QList<docx::DocFlowNode> nodes =
            awaited(bienBan_.extractDocumentFlow(_findBienBanEntry(id)));
        return jsonTextResponse("{\"nodes\":" + jsonList(nodes, _docFlowNodeJson) + '}');
    } catch (const std::exception& error) {
        return errorResponse(404, failureText(error));
    }
}

LanResponse DocumentHandlers::bienBanPlaceholdersMulti(const LanRequest& request)
{
    const std::optional<QJsonObject> body = decodeBody(request);
    if (!body)
        return errorResponse(400, invalidBodyText);
    // Read before the try: a malformed "ids" leaves the handler as a RequestFormatError, while an
    // unknown id is answered below with 404.
    const QStringList ids = idsMember(*body);
    try {
        const QStringList keys =
            awaited(bienBan_.extractPlaceholdersMulti(_resolveBienBanEntries(ids)));
        return jsonTextResponse("{\"placeholders\":" + jsonStringList(keys) + '}');
    } catch (const std::exception& error) {
        return errorResponse(404, failureText(error));
    }
}

LanResponse DocumentHandlers::bienBanUpload(const LanRequest& request)
{
    const std::optional<QJsonObject> body = decodeBody(request);
    if (!body)
        return errorResponse(400, invalidBodyText);
    const QString label = optionalTextMember(*body, QStringLiteral("label")).value_or(QString());
    const std::optional<QString> folderId = optionalTextMember(*body, QStringLiteral("folderId"));
    const QJsonValue encoded = body->value(QStringLiteral("bytes"));
    // Only absence is tested for the file content. A number in "bytes" passes here and is refused
    // below as invalid Base64, so the phone gets the more fitting message. A label of blanks
    // counts as missing.
    if (label.trimmed().isEmpty() || encoded.isUndefined() || encoded.isNull())
        return errorResponse(400, QStringLiteral("Thiếu tên mẫu hoặc nội dung file."));
    try {
        std::optional<QByteArray> bytes;
        if (encoded.isString())
            bytes = decodeBase64(encoded.toString());
        if (!bytes)
            throw RequestFormatError(QStringLiteral("Nội dung file không phải Base64 hợp lệ."));
        bienBan_.addCustomTemplate(label.trimmed(), *bytes, folderId);
    } catch (const std::exception& error) {
        // Failures of the service while adding the template share this 400 with the Base64
        // refusal; the text tells them apart.
        return errorResponse(400, failureText(error));
    }
    return okResponse();
}

LanResponse DocumentHandlers::bienBanDeleteTemplate(const QString& id)
{
    try {
        bienBan_.deleteCustomTemplate(id);
    } catch (const std::exception& error) {
        return errorResponse(404, failureText(error));
    }
    return okResponse();
}

LanResponse DocumentHandlers::bienBanMoveTemplate(const LanRequest& request, const QString& id)
{
    const std::optional<QJsonObject> body = decodeBody(request);
    if (!body)
        return errorResponse(400, invalidBodyText);
    // Missing and null "folderId" both arrive as none, so the service can't tell them apart. There
    // is no try here: a wrong type or a failed move goes to the caller.
    bienBan_.moveCustomTemplate(id, optionalTextMember(*body, QStringLiteral("folderId")));
    return okResponse();
}

LanResponse DocumentHandlers::bienBanGenerate(const LanRequest& request, const QString& id)
{
    const std::optional<QJsonObject> body = decodeBody(request);
    if (!body)
        return errorResponse(400, invalidBodyText);
    try {
        // Looked up before the values and images are read, so an unknown template is reported
        // without decoding what may be large images.
        const BienBanTemplateEntry entry = _findBienBanEntry(id);
        const docx::OrderedValues values = valuesMember(*body, request.body);
        const docx::OrderedImages images = _decodeImages(*body, request.body);
        return _docxResponse(awaited(bienBan_.generate(entry, values, images)));
    } catch (const std::exception& error) {
        // A malformed value or image is also caught here, so it answers 404 with its own message
        // and not 400.
        return errorResponse(404, failureText(error));
    }
}

LanResponse DocumentHandlers::bienBanGenerateBulk(const LanRequest& request)
{
    const std::optional<QJsonObject> body = decodeBody(request);
    if (!body)
        return errorResponse(400, invalidBodyText);
    const QStringList ids = idsMember(*body);
    // Each id is a whole document filled in memory; the library never holds this many.
    if (ids.size() > maxBulkIds)
        return errorResponse(
            413, QStringLiteral("Chọn quá nhiều mẫu trong 1 lần (tối đa %1).").arg(maxBulkIds));
    try {
        const QList<BienBanTemplateEntry> entries = _resolveBienBanEntries(ids);
        const docx::OrderedValues values = valuesMember(*body, request.body);
        const docx::OrderedImages images = _decodeImages(*body, request.body);
        // One set of values and images fills the whole selection, and the result is a single zip.
        return bytesResponse(awaited(bienBan_.generateBulkZip(entries, values, images)),
                             zipContentType);
    } catch (const std::exception& error) {
        return errorResponse(404, failureText(error));
    }
}

LanResponse DocumentHandlers::bienBanFolders()
{
    return jsonTextResponse("{\"folders\":" + jsonList(bienBan_.listFolders(), _bienBanFolderJson) +
                            '}');
}

LanResponse DocumentHandlers::bienBanCreateFolder(const LanRequest& request)
{
    const std::optional<QJsonObject> body = decodeBody(request);
    if (!body)
        return errorResponse(400, invalidBodyText);
    const QString name =
        optionalTextMember(*body, QStringLiteral("name")).value_or(QString()).trimmed();
    // Read before the name is tested, so a "parentId" of the wrong type throws even when the name
    // is empty too.
    const std::optional<QString> parentId = optionalTextMember(*body, QStringLiteral("parentId"));
    if (name.isEmpty())
        return errorResponse(400, emptyFolderNameText);
    // Answers with the new folder and not just ok, so the phone learns the id it needs for later
    // requests.
    return jsonTextResponse(_bienBanFolderJson(bienBan_.createFolder(name, parentId)));
}

LanResponse DocumentHandlers::bienBanRenameFolder(const LanRequest& request, const QString& id)
{
    const std::optional<QJsonObject> body = decodeBody(request);
    if (!body)
        return errorResponse(400, invalidBodyText);
    const QString name =
        optionalTextMember(*body, QStringLiteral("name")).value_or(QString()).trimmed();
    // The name is already trimmed, so one made of blanks is refused like a missing one, and the
    // service gets the trimmed form.
    if (name.isEmpty())
        return errorResponse(400, emptyFolderNameText);
    bienBan_.renameFolder(id, name);
    return okResponse();
}

LanResponse DocumentHandlers::bienBanDeleteFolder(const QString& id)
{
    // No try here: what deleteFolder throws goes to the caller, and ok is sent only after it has
    // returned.
    bienBan_.deleteFolder(id);
    return okResponse();
}

LanResponse DocumentHandlers::bienBanSearch(const LanRequest& request)
{
    // A missing "q" reads as an empty text and is still passed on, so the service decides what an
    // empty search finds.
    const QList<BienBanSearchResult> results =
        bienBan_.search(queryParameter(request.query, QStringLiteral("q")));
    return jsonTextResponse("{\"results\":" + jsonList(results, searchResultJson) + '}');
}

} // namespace velmora
