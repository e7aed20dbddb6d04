/*
 * Turns the body of a sync request into a Batch of cleaned records, or into a refusal with a
 * status and a text. readFast() goes over the raw bytes once: Reader checks the JSON grammar and
 * hands out scalars, and FastBatchBuilder puts them into one slot per column and builds rows from
 * them. Whatever it does not handle throws NotPlain, which readFast() turns into nullopt so that
 * the general path can take over. fromJson() does the same work from a parsed object. The two must
 * agree on limits, refusals and cleaning, so a rule changed in one has to change in the other.
 */
#include "sync_body.h"

#include "data/schema.h"
#include "data/timestamps.h"
#include "device_auth.h"
#include "sync_handler.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUtf8StringView>
#include <QVarLengthArray>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <stdexcept>

namespace velmora::sync_body
{

namespace
{

const QString tooMany = QStringLiteral("Gửi quá nhiều bản ghi trong 1 lần (tối đa 5000).");
const QString tooLarge = QStringLiteral("Dữ liệu gửi lên quá lớn.");
const QString invalidBody = QStringLiteral("Dữ liệu gửi lên không hợp lệ.");

// Whole numbers are stored as integers even when the phone wrote 3.0 or 3e0; 2.5 stays a real.
void addNumber(RowBuilder& builder, double number)
{
    if (const std::optional<qint64> integer = exactInteger(number))
        builder.addInteger(*integer);
    else
        builder.addReal(number);
}

// A record field longer than any the forms produce: the whole batch is refused before
// anything is stored rather than filling the store with it.
bool hasOversizedValue(const QJsonValue& entry)
{
    // An entry that is not an object converts to an empty one and so is never oversized.
    const QJsonObject record = entry.toObject();
    for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
        const QJsonValue value = it.value();
        qsizetype size = 0;
        if (value.isString())
            size = value.toString().size();
        else if (value.isArray())
            size = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact).size();
        else if (value.isObject())
            size = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).size();
        // Strings are measured in UTF-16 units, lists and objects by the bytes of their compact
        // JSON. A value exactly at the limit still passes.
        if (size > SyncHandler::maxValueChars)
            return true;
    }
    return false;
}

// ---- the one-pass reader -------------------------------------------------------------

// Thrown inside the reader for anything left to the general reader.
struct NotPlain {
};

// A view, not a copy: the bytes lie in the request body or, for strings with escapes, in
// Reader::storage_, and both must outlive it. utf16Size counts as QString::size() does, so both
// readers apply the same length limits.
struct Text {
    QByteArrayView utf8;
    qsizetype utf16Size = 0;
};

// Missing is kept apart from Null so that a second occurrence of a key is noticed even when the
// first value was null.
struct Value {
    enum Kind : quint8 { Missing, Null, False, True, Number, String };
    Kind kind = Missing;
    double number = 0;
    Text text;
};

// A cursor over the body that only moves forward. Each method starts exactly at p_ and leaves it
// just behind what it read; skipping white space around keys and colons is the caller's part.
// After NotPlain the position means nothing and the reader is dropped.
class Reader
{
public:
    explicit Reader(QByteArrayView bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    void skipSpace()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }
    bool atEnd() const { return p_ == end_; }
    char peek() const
    {
        // The end of the input is an error here, so callers can look at the character without
        // testing for it.
        if (p_ == end_)
            throw NotPlain{};
        return *p_;
    }
    void expect(char c)
    {
        if (p_ == end_ || *p_ != c)
            throw NotPlain{};
        ++p_;
    }
    // After a member or element: true when another follows, false at the closing mark.
    bool next(char close)
    {
        skipSpace();
        const char c = peek();
        ++p_;
        if (c == ',') {
            // Only the comma is consumed. A trailing one, as in [1,], fails afterwards because the
            // closing mark is no valid start of a value or key.
            skipSpace();
            return true;
        }
        if (c == close)
            return false;
        throw NotPlain{};
    }
    // At an opening mark: true when the container is empty (and consumed).
    bool open(char openMark, char close)
    {
        expect(openMark);
        skipSpace();
        if (peek() == close) {
            ++p_;
            return true;
        }
        return false;
    }

    // Returns a view straight into the body as long as no backslash turns up, which saves a copy
    // for ordinary strings.
    Text string()
    {
        expect('"');
        const char* start = p_;
        qsizetype units = 0;
        while (true) {
            if (p_ == end_)
                throw NotPlain{};
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                Text text{QByteArrayView(start, p_ - start), units};
                ++p_;
                return text;
            }
            // The start goes along because the part already passed has to be copied in front of
            // the decoded rest.
            if (c == '\\')
                return escapedString(start);
            if (c < 0x20)
                throw NotPlain{};
            // One UTF-16 unit per character, two for those beyond the basic plane; the
            // bytes were checked as UTF-8 before reading.
            units += (c & 0xC0) != 0x80 ? 1 : 0;
            // For example, é (C3 A9) counts 1 for its first byte and 0 for the second, while an
            // emoji (F0 9F 98 80) counts 1 + 1 for its first byte and 0 for the rest, giving 2.
            units += c >= 0xF0 ? 1 : 0;
            ++p_;
        }
    }

    // Walks the JSON grammar by hand before converting, since from_chars alone accepts forms that
    // JSON forbids, such as "1." or "inf".
    double number()
    {
        const char* start = p_;
        if (p_ < end_ && *p_ == '-')
            ++p_;
        if (p_ == end_)
            throw NotPlain{};
        if (*p_ == '0') {
            // Nothing may follow a leading zero but a fraction or an exponent: for 01 the number
            // ends here, and next() then stops at the 1.
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            digits();
        } else {
            throw NotPlain{};
        }
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (digits() == 0)
                throw NotPlain{};
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (digits() == 0)
                throw NotPlain{};
        }
        double value = 0;
        // from_chars ignores the locale, so the decimal point is a point everywhere. A number too
        // large for a double, such as 1e999, reports an error and goes to the general reader.
        const auto [ptr, error] = std::from_chars(start, p_, value);
        if (error != std::errc() || ptr != p_ || !std::isfinite(value))
            throw NotPlain{};
        return value;
    }

    void literal(const char* word)
    {
        // Does not look past the word: in "nullx" the x is left over and next() refuses it.
        for (const char* w = word; *w; ++w)
            expect(*w);
    }

    // A scalar member value; arrays and objects are left to the general reader.
    Value scalar()
    {
        Value value;
        switch (peek()) {
        case '"':
            value.kind = Value::String;
            value.text = string();
            break;
        case 't':
            literal("true");
            value.kind = Value::True;
            break;
        case 'f':
            literal("false");
            value.kind = Value::False;
            break;
        case 'n':
            literal("null");
            value.kind = Value::Null;
            break;
        default:
            // Any other character lands here too, and number() throws unless it is a minus sign or
            // a digit.
            value.kind = Value::Number;
            value.number = number();
        }
        return value;
    }

    // Any value, only checked; nesting is bounded.
    void skipValue(int depth = 0)
    {
        // Bounds the recursion, so deeply nested input cannot use up the stack. The outermost
        // value has depth 0, and one at depth 33 is given up.
        if (depth > 32)
            throw NotPlain{};
        const char c = peek();
        if (c == '{') {
            if (open('{', '}'))
                return;
            QList<QByteArray> keys;
            do {
                const QByteArray key = string().utf8.toByteArray();
                if (keys.contains(key))
                    throw NotPlain{};
                keys.append(key);
                skipSpace();
                expect(':');
                skipSpace();
                skipValue(depth + 1);
            } while (next('}'));
        } else if (c == '[') {
            if (open('[', ']'))
                return;
            do
                skipValue(depth + 1);
            while (next(']'));
        } else {
            scalar();
        }
    }

private:
    // Gives how many digits were passed; 0 tells number() that a fraction or exponent is
    // incomplete.
    qsizetype digits()
    {
        const char* start = p_;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
            ++p_;
        return p_ - start;
    }

    int hex4()
    {
        if (end_ - p_ < 4)
            throw NotPlain{};
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            // Each digit moves the earlier ones up by four bits: 00e9 becomes 0x00E9, which is
            // 233.
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= c - '0';
            else if (c >= 'a' && c <= 'f')
                value |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                value |= c - 'A' + 10;
            else
                throw NotPlain{};
        }
        return value;
    }

    // The rare string with escapes: decoded into storage that outlives the reader's pass.
    Text escapedString(const char* start)
    {
        // Everything before the first backslash needs no decoding and is copied as it is; the loop
        // goes on from the backslash.
        QByteArray decoded(start, p_ - start);
        while (true) {
            if (p_ == end_)
                throw NotPlain{};
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                break;
            }
            if (c < 0x20)
                throw NotPlain{};
            if (c != '\\') {
                decoded.append(char(c));
                ++p_;
                continue;
            }
            ++p_;
            if (p_ == end_)
                throw NotPlain{};
            const char e = *p_++;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                decoded.append(e);
                break;
            case 'b':
                decoded.append('\b');
                break;
            case 'f':
                decoded.append('\f');
                break;
            case 'n':
                decoded.append('\n');
                break;
            case 'r':
                decoded.append('\r');
                break;
            case 't':
                decoded.append('\t');
                break;
            case 'u': {
                char32_t code = char32_t(hex4());
                if (code >= 0xDC00 && code <= 0xDFFF)
                    throw NotPlain{}; // a lone low surrogate
                // Characters beyond the basic plane come as two escapes, so a high surrogate must
                // be followed at once by a low one.
                if (code >= 0xD800 && code <= 0xDBFF) {
                    expect('\\');
                    expect('u');
                    const char32_t low = char32_t(hex4());
                    if (low < 0xDC00 || low > 0xDFFF)
                        throw NotPlain{};
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                decoded.append(QString::fromUcs4(&code, 1).toUtf8());
                break;
            }
            default:
                throw NotPlain{};
            }
        }
        storage_.push_back(decoded);
        // The view has to refer to the stored element, because the local one is gone when this
        // returns.
        const QByteArray& kept = storage_.back();
        return Text{QByteArrayView(kept), QUtf8StringView(kept).toString().size()};
    }

    const char* p_;
    const char* end_;

public:
    // Decoded strings, kept while the batch is built (a deque never moves its elements).
    std::deque<QByteArray> storage_;
};

// Built for one table and one body. values_ and builder_ are reused from record to record, so each
// record has to start with cleared slots and leave no half-built row behind.
class FastBatchBuilder
{
public:
    explicit FastBatchBuilder(const QString& table)
        : columns_(schema::allColumns(table)),
          header_(QSharedPointer<const RowHeader>::create(columns_)), builder_(header_)
    {
        utf8Columns_.reserve(columns_.size());
        for (const QString& column : columns_)
            utf8Columns_.append(column.toUtf8());
        // The keys are views into utf8Columns_, so that list must be complete by now and stay
        // unchanged as long as index_ is used.
        for (qsizetype i = 0; i < utf8Columns_.size(); ++i)
            index_.insert(QByteArrayView(utf8Columns_.at(i)), int(i));
        // clean() uses the positions of _id, created_at, updated_at and is_deleted as indexes
        // without testing for -1, so the table's columns must include these four.
        idIndex_ = index_.value("_id", -1);
        createdIndex_ = index_.value("created_at", -1);
        updatedIndex_ = index_.value("updated_at", -1);
        syncedIndex_ = index_.value("is_synced", -1);
        deletedIndex_ = index_.value("is_deleted", -1);
        // Relies on the bookkeeping columns coming first in the column list; everything from this
        // position on is the table's own data.
        firstDataColumn_ = int(schema::bookkeepingColumns().size());
        values_.resize(columns_.size());
    }

    // Reads the whole body before deciding on a refusal: a syntax problem further on still sends
    // the request to the general reader, even if a limit was exceeded earlier.
    Batch read(Reader& reader)
    {
        Batch batch;
        bool seenRecords = false;
        bool seenLastSync = false;
        bool recordsNotList = false;
        qsizetype count = 0;
        bool oversized = false;
        reader.skipSpace();
        if (!reader.open('{', '}')) {
            QList<QByteArray> otherKeys;
            do {
                const Text key = reader.string();
                reader.skipSpace();
                reader.expect(':');
                reader.skipSpace();
                if (key.utf8 == "records") {
                    if (seenRecords)
                        throw NotPlain{};
                    seenRecords = true;
                    const char c = reader.peek();
                    if (c == '[') {
                        if (!reader.open('[', ']')) {
                            do {
                                // Records past the limit are still read and counted, so that the
                                // syntax is checked to the end, but they are not kept.
                                ++count;
                                Record record = readRecord(reader, oversized);
                                if (count <= SyncHandler::maxRecords)
                                    batch.records.append(std::move(record));
                            } while (reader.next(']'));
                        }
                    } else if (c == 'n') {
                        // null counts as an empty list, as in fromJson().
                        reader.literal("null");
                    } else {
                        recordsNotList = true;
                        reader.skipValue();
                    }
                } else if (key.utf8 == "last_synced_at") {
                    if (seenLastSync)
                        throw NotPlain{};
                    seenLastSync = true;
                    // A list, object, number or boolean marks the time as malformed without
                    // refusing the batch; null leaves it unset.
                    if (reader.peek() == '[' || reader.peek() == '{') {
                        reader.skipValue();
                        batch.lastSyncedAtMalformed = true;
                    } else {
                        const Value value = reader.scalar();
                        if (value.kind == Value::String)
                            batch.lastSyncedAt = QString::fromUtf8(value.text.utf8);
                        else if (value.kind != Value::Null)
                            batch.lastSyncedAtMalformed = true;
                    }
                } else {
                    const QByteArray name = key.utf8.toByteArray();
                    if (otherKeys.contains(name))
                        throw NotPlain{};
                    otherKeys.append(name);
                    reader.skipValue();
                }
            } while (reader.next('}'));
        }
        reader.skipSpace();
        // Text after the closing brace means the body is not a single JSON object.
        if (!reader.atEnd())
            throw NotPlain{};

        // The order decides which refusal is reported when several apply, and it matches
        // fromJson(): wrong type, then too many records, then an oversized value.
        if (recordsNotList) {
            batch.refusal = 400;
            batch.refusalText = invalidBody;
        } else if (count > SyncHandler::maxRecords) {
            batch.refusal = 413;
            batch.refusalText = tooMany;
        } else if (oversized) {
            batch.refusal = 413;
            batch.refusalText = tooLarge;
        }
        // Built afresh, so no record gathered before the refusal goes along with it.
        if (batch.refusal != 0)
            return Batch{batch.refusal, batch.refusalText, {}, false, {}};
        return batch;
    }

private:
    Record readRecord(Reader& reader, bool& oversized)
    {
        if (reader.peek() != '{')
            throw NotPlain{}; // entries that are not objects are rare: the general reader
        // Without this a field the current record lacks would keep the previous record's value,
        // and the duplicate test below would fail on the second record.
        std::fill(values_.begin(), values_.end(), Value());
        if (!reader.open('{', '}')) {
            QVarLengthArray<QByteArrayView, 4> otherKeys;
            do {
                const Text key = reader.string();
                reader.skipSpace();
                reader.expect(':');
                reader.skipSpace();
                // A list or object inside a record gives up the whole fast pass, even under a key
                // that is no column.
                const char c = reader.peek();
                if (c == '[' || c == '{')
                    throw NotPlain{};
                const Value value = reader.scalar();
                // Keys that are no column are measured too, as hasOversizedValue() does. The flag
                // is only ever set, so one long value anywhere marks the whole batch.
                if (value.kind == Value::String &&
                    value.text.utf16Size > SyncHandler::maxValueChars)
                    oversized = true;
                const int column = index_.value(key.utf8, -1);
                if (column >= 0) {
                    if (values_[column].kind != Value::Missing)
                        throw NotPlain{};
                    values_[column] = value;
                } else {
                    if (otherKeys.contains(key.utf8))
                        throw NotPlain{};
                    otherKeys.append(key.utf8);
                }
            } while (reader.next('}'));
        }
        return clean();
    }

    // The same cleaning as SyncHandler::sanitizeIncoming, from the values as read.
    Record clean()
    {
        // An early return with this untouched record means the entry is not usable. All such
        // checks come before the first value goes into builder_, because a row left half filled
        // would run into the next record's.
        Record record;
        const Value& id = values_[idIndex_];
        // The id must have 1 to 64 UTF-16 units.
        if (id.kind != Value::String || id.text.utf16Size == 0 || id.text.utf16Size > 64)
            return record;
        const Value& updated = values_[updatedIndex_];
        if (updated.kind != Value::String)
            return record;
        const QString updatedAt = QString::fromUtf8(updated.text.utf8);
        if (!timestamps::parseIso(updatedAt))
            return record;
        const Value& created = values_[createdIndex_];
        // null or a missing created_at is accepted and replaced by updated_at below; a number or
        // boolean makes the record malformed.
        if (created.kind != Value::String && created.kind != Value::Null &&
            created.kind != Value::Missing) {
            record.status = Record::Malformed;
            return record;
        }
        record.id = QString::fromUtf8(id.text.utf8);
        const Value& deleted = values_[deletedIndex_];
        // Only true and the number 1 count as deleted; the string "1" or the number 2 does not.
        const bool isDeleted =
            deleted.kind == Value::True || (deleted.kind == Value::Number && deleted.number == 1.0);

        // Each turn adds exactly one value, in the order of header_; skipping one would shift all
        // later values into the wrong columns.
        for (int i = 0; i < int(values_.size()); ++i) {
            if (i == createdIndex_) {
                // An empty created_at is treated like a missing one and takes updated_at.
                const bool own = created.kind == Value::String && !created.text.utf8.isEmpty();
                builder_.addText(own ? created.text.utf8 : updated.text.utf8);
            } else if (i == syncedIndex_) {
                // Set to 1 whatever the phone sent.
                builder_.addInteger(1);
            } else if (i == deletedIndex_) {
                builder_.addInteger(isDeleted ? 1 : 0);
            } else {
                const Value& value = values_[i];
                switch (value.kind) {
                case Value::String:
                    builder_.addText(value.text.utf8);
                    break;
                case Value::Number:
                    addNumber(builder_, value.number);
                    break;
                case Value::True:
                    builder_.addText("true");
                    break;
                case Value::False:
                    builder_.addText("false");
                    break;
                case Value::Null:
                case Value::Missing:
                    // Data columns get empty text instead of NULL, bookkeeping columns stay NULL;
                    // fromJson() draws the same line with firstDataColumn.
                    if (i >= firstDataColumn_)
                        builder_.addText("");
                    else
                        builder_.addNull();
                    break;
                }
            }
        }
        record.row = builder_.takeRow();
        record.updatedAt = updatedAt;
        record.status = Record::Usable;
        return record;
    }

    QStringList columns_;
    QList<QByteArray> utf8Columns_;
    QHash<QByteArrayView, int> index_;
    QSharedPointer<const RowHeader> header_;
    RowBuilder builder_;
    int idIndex_ = -1;
    int createdIndex_ = -1;
    int updatedIndex_ = -1;
    int syncedIndex_ = -1;
    int deletedIndex_ = -1;
    int firstDataColumn_ = 0;
    // One slot per column, at the same position as in columns_.
    std::vector<Value> values_;
};

bool declaresUtf8(const LanRequest& request)
{
    // As the general reader takes it: the last charset parameter counts, UTF-8 by default.
    QByteArray charset = "UTF-8";
    for (QByteArray part : request.header("content-type").split(';')) {
        part = part.trimmed();
        if (!part.toLower().startsWith("charset="))
            continue;
        // Skips the 8 characters of "charset="; quotes are then removed, so charset="UTF-8" and
        // charset=utf-8 are read alike.
        charset = part.mid(8).trimmed();
        if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
            charset = charset.mid(1, charset.size() - 2);
    }
    return charset.compare("utf-8", Qt::CaseInsensitive) == 0 ||
           charset.compare("utf8", Qt::CaseInsensitive) == 0;
}

} // namespace

// nullopt means undecided, not invalid: the caller has to use the general reader then. A refusal
// comes back as a Batch. The UTF-8 check must stay ahead of the reading, since Reader::string()
// counts characters by their lead bytes without checking them.
std::optional<Batch> readFast(const QString& table, const LanRequest& request)
{
    const QByteArray& body = request.body;
    // An empty body, a byte-order mark or another character set: the general reader.
    if (body.isEmpty() || body.startsWith("\xEF\xBB\xBF") || !declaresUtf8(request) ||
        !QUtf8StringView(body).isValidUtf8())
        return std::nullopt;
    try {
        Reader reader{QByteArrayView(body)};
        FastBatchBuilder builder(table);
        return builder.read(reader); // rows hold their own copies of the bytes
    } catch (const NotPlain&) {
        return std::nullopt;
    }
}

// The limit lies just below 2^53 (9 007 199 254 740 992), up to which a double holds every whole
// number exactly. So 5.0 gives 5, while 5.5, 9.0e15 and NaN give none and are stored as reals.
std::optional<qint64> exactInteger(double number)
{
    // The range is checked first: converting a double beyond it to an integer is undefined.
    if (std::abs(number) < 9.0e15 && number == std::trunc(number))
        return qint64(number);
    return std::nullopt;
}

Batch fromJson(const QString& table, const QJsonObject& body)
{
    Batch batch;
    const QJsonValue records = body.value(QStringLiteral("records"));
    // A missing or null "records" passes and becomes an empty list below.
    if (!records.isUndefined() && !records.isNull() && !records.isArray()) {
        batch.refusal = 400;
        batch.refusalText = invalidBody;
        return batch;
    }
    const QJsonArray incoming = records.toArray();
    // The cheap count comes before the size test, which has to turn nested values back into JSON.
    if (incoming.size() > SyncHandler::maxRecords) {
        batch.refusal = 413;
        batch.refusalText = tooMany;
        return batch;
    }
    if (std::any_of(incoming.begin(), incoming.end(), hasOversizedValue)) {
        batch.refusal = 413;
        batch.refusalText = tooLarge;
        return batch;
    }
    try {
        batch.lastSyncedAt = optionalText(body, QStringLiteral("last_synced_at"));
    } catch (const std::invalid_argument&) {
        // Only noted: the records are still read, and the caller decides what a malformed time
        // means.
        batch.lastSyncedAtMalformed = true;
    }

    const QStringList columns = schema::allColumns(table);
    // One header is shared by all rows instead of a column list for each.
    const auto header = QSharedPointer<const RowHeader>::create(columns);
    const qsizetype firstDataColumn = schema::bookkeepingColumns().size();
    for (const QJsonValue& entry : incoming) {
        // Each entry yields one record, usable or not, so positions in the batch match those in
        // the request.
        Record record;
        if (entry.isObject()) {
            try {
                if (const std::optional<QVariantMap> clean =
                        SyncHandler::sanitizeIncoming(table, entry.toObject())) {
                    QVariantList values(columns.size());
                    for (qsizetype i = 0; i < columns.size(); ++i) {
                        QVariant value = clean->value(columns.at(i));
                        // Only data columns turn null into empty text; a bookkeeping column
                        // without a value stays null.
                        if (value.isNull() && i >= firstDataColumn)
                            value = QString();
                        values[i] = std::move(value);
                    }
                    record.id = clean->value(QStringLiteral("_id")).toString();
                    record.updatedAt = clean->value(QStringLiteral("updated_at")).toString();
                    record.row = Row(header, values);
                    record.status = Record::Usable;
                }
            } catch (const std::invalid_argument&) {
                // A bad record marks only itself; the others in the batch are still read.
                record.status = Record::Malformed;
            }
        }
        batch.records.append(std::move(record));
    }
    return batch;
}

} // namespace velmora::sync_body
