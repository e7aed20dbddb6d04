/*
 * Scans XML that arrives in chunks and hands out the bytes inside the container element in runs
 * that stop at child boundaries. feed() appends to buffer_, and scan() moves pos_ over complete
 * markup while depth_ tells the end of a child from that of an element nested in it. The state
 * goes from prolog to data to done, or to one of the two failures, after which feed() ignores its
 * input. finish() has to follow the last feed(), since only it turns a missing container or end
 * tag into a failure.
 */
#include "sheet_data_splitter.h"

#include <cstring>

namespace velmora::xlsx
{

namespace
{

// Bytes kept before the scan position are dropped once they pass this.
constexpr qsizetype compactAfter = 4LL * 1024 * 1024;

bool startsWith(const QByteArray& buffer, qsizetype at, const char* prefix)
{
    const auto length = qsizetype(std::strlen(prefix));
    // The size is tested first, so a prefix cut off by the end of the buffer is no match and
    // memcmp does not read past it.
    return buffer.size() - at >= length &&
           std::memcmp(buffer.constData() + at, prefix, length) == 0;
}

// The local part of the tag name starting at at + 1 (after '<' or "</").
QByteArrayView localName(const QByteArray& buffer, qsizetype from, qsizetype end)
{
    qsizetype stop = from;
    while (stop < end) {
        const char c = buffer.at(stop);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>')
            break;
        ++stop;
    }
    QByteArrayView name(buffer.constData() + from, stop - from);
    const qsizetype colon = name.lastIndexOf(':');
    return colon >= 0 ? name.sliced(colon + 1) : name;
}

// The value of encoding="…" in an XML declaration, or empty.
QByteArray declaredEncoding(QByteArrayView declaration)
{
    const qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return {};
    // 8 is the length of "encoding". Either kind of quote may open the value, and the same kind
    // has to close it.
    qsizetype i = at + 8;
    while (i < declaration.size() && declaration.at(i) != '"' && declaration.at(i) != '\'')
        ++i;
    if (i >= declaration.size())
        return {};
    const char quote = declaration.at(i);
    const qsizetype close = declaration.indexOf(quote, i + 1);
    return close < 0 ? QByteArray() : declaration.sliced(i + 1, close - i - 1).toByteArray();
}

} // namespace

SheetDataSplitter::SheetDataSplitter(OnRun onRun, QByteArrayView container)
    : onRun_(std::move(onRun)), container_(container.toByteArray())
{
}

void SheetDataSplitter::feed(QByteArrayView bytes)
{
    if (state_ != State::prolog && state_ != State::data)
        return;
    buffer_.append(bytes.data(), bytes.size());
    scan();
}

void SheetDataSplitter::finish()
{
    if (state_ == State::prolog || state_ == State::data)
        scan();
    if (state_ == State::prolog)
        fail(State::unsupported,
             QStringLiteral("không có <%1>").arg(QString::fromLatin1(container_)));
    else if (state_ == State::data)
        fail(State::malformed, QStringLiteral("trang tính bị cắt cụt"));
}

void SheetDataSplitter::fail(State state, const QString& problem)
{
    state_ = state;
    problem_ = problem;
    // The held bytes are of no more use, since feed() and finish() leave a failed state as it is.
    buffer_.clear();
}

qsizetype SheetDataSplitter::markupEnd(qsizetype at) const
{
    const auto after = [this](qsizetype from, const char* terminator) -> qsizetype {
        const qsizetype found = buffer_.indexOf(terminator, from);
        return found < 0 ? -1 : found + qsizetype(std::strlen(terminator));
    };
    // The longest opener tested below, "<![CDATA[", has 9 bytes. With fewer at hand, a comment or
    // CDATA section could be taken for a plain tag and end at the first ">" inside it.
    if (buffer_.size() - at < 2 || (buffer_.size() - at < 9 && buffer_.at(at + 1) == '!'))
        return -1; // too short to tell the kind of markup yet
    if (startsWith(buffer_, at, "<!--"))
        return after(at + 4, "-->");
    if (startsWith(buffer_, at, "<![CDATA["))
        return after(at + 9, "]]>");
    if (startsWith(buffer_, at, "<?"))
        return after(at + 2, "?>");
    // A ">" inside quotes is data: in <c a="x>y"> only the last one ends the tag.
    char quote = 0;
    const char* data = buffer_.constData();
    for (qsizetype i = at + 1; i < buffer_.size(); ++i) {
        const char c = data[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return -1;
}

void SheetDataSplitter::emitPending(qsizetype upTo)
{
    if (upTo <= runStart_)
        return;
    const qsizetype start = runStart_;
    // Moved before the call, so a run is not handed out twice if onRun_ throws. The callback may
    // overwrite these bytes because pos_ is already past them.
    runStart_ = upTo;
    onRun_(buffer_.data() + start, upTo - start);
}

void SheetDataSplitter::scan()
{
    if (!prologChecked_) {
        if (buffer_.size() < 4)
            return;
        const auto byte = [this](int i) { return static_cast<unsigned char>(buffer_.at(i)); };
        // A UTF-16 byte order mark or a zero among the first four bytes shows a wide encoding:
        // "<?" in little-endian UTF-16 is 3C 00 3F 00.
        if ((byte(0) == 0xFE && byte(1) == 0xFF) || (byte(0) == 0xFF && byte(1) == 0xFE) ||
            !byte(0) || !byte(1) || !byte(2) || !byte(3)) {
            fail(State::unsupported, QStringLiteral("không phải UTF-8"));
            return;
        }
        if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
            pos_ = 3;
        prologChecked_ = true;
    }
    while (state_ == State::prolog || state_ == State::data) {
        const char* from = buffer_.constData() + pos_;
        const auto* found =
            static_cast<const char*>(std::memchr(from, '<', size_t(buffer_.size() - pos_)));
        if (!found) {
            pos_ = buffer_.size();
            break;
        }
        const qsizetype at = found - buffer_.constData();
        const qsizetype end = markupEnd(at);
        if (end < 0) {
            // The scan resumes at this "<" once more bytes have come. depth_ has not been changed
            // for it yet, so no tag is counted twice.
            pos_ = at;
            break;
        }
        pos_ = end;
        const char second = buffer_.at(at + 1);
        if (second == '?') {
            if (state_ == State::prolog && startsWith(buffer_, at, "<?xml")) {
                const QByteArray encoding =
                    declaredEncoding(QByteArrayView(buffer_.constData() + at, end - at));
                if (!encoding.isEmpty() && encoding.compare("utf-8", Qt::CaseInsensitive) != 0 &&
                    encoding.compare("utf8", Qt::CaseInsensitive) != 0) {
                    fail(State::unsupported, QStringLiteral("không phải UTF-8"));
                    return;
                }
            }
            continue;
        }
        if (second == '!') {
            if (startsWith(buffer_, at, "<!--") || startsWith(buffer_, at, "<![CDATA["))
                continue;
            if (state_ == State::prolog)
                fail(State::unsupported, QStringLiteral("có khai báo kiểu tài liệu"));
            else
                fail(State::malformed, QStringLiteral("khai báo không hợp lệ trong dữ liệu"));
            return;
        }
        if (second == '/') {
            if (state_ == State::data) {
                // Depth 0 is directly inside the container, so its own end tag takes the count to
                // -1. For <row><c/></row> the depth goes 1, 1, 0, and runEnd_ moves only at
                // </row>.
                if (--depth_ < 0) { // the container's end tag
                    emitPending(at);
                    state_ = State::done;
                    buffer_.clear();
                    return;
                }
                if (depth_ == 0)
                    runEnd_ = end;
            }
            continue;
        }
        const bool selfClosing = buffer_.at(end - 2) == '/';
        if (state_ == State::prolog) {
            if (localName(buffer_, at + 1, end) == container_) {
                if (selfClosing) {
                    state_ = State::done;
                    buffer_.clear();
                    return;
                }
                state_ = State::data;
                depth_ = 0;
                // With <sheetData> at offset 0 both become 11; a <row/> right after it moves
                // runEnd_ to 17, and those 6 bytes form a run.
                runStart_ = runEnd_ = end;
            }
            continue;
        }
        if (!selfClosing)
            ++depth_;
        else if (depth_ == 0)
            runEnd_ = end;
    }
    if (state_ != State::prolog && state_ != State::data)
        return;
    if (state_ == State::data) {
        // All complete children go out in one call. What is left belongs to an unfinished one, so
        // the size test below measures that child.
        emitPending(runEnd_);
        if (buffer_.size() - runStart_ > maxChildBytes) {
            fail(State::malformed, QStringLiteral("một phần tử quá lớn"));
            return;
        }
    }
    const qsizetype keepFrom = state_ == State::data ? runStart_ : pos_;
    // Removing bytes shifts the rest down, so it is done in large steps and not on each feed. The
    // offsets must move with the buffer; in the prolog the run offsets may go negative, but the
    // container's start tag sets them anew.
    if (keepFrom > compactAfter) {
        buffer_.remove(0, keepFrom);
        pos_ -= keepFrom;
        runStart_ -= keepFrom;
        runEnd_ -= keepFrom;
    }
}

} // namespace velmora::xlsx
