/*
 * Reads ZIP packages with libzip, lets entries be looked up, replaced or removed in a list, and
 * builds a new package from that list in memory. read() opens a package and lists its names
 * without inflating anything; entry() and stream() later go through openSource(), whose stream
 * counts the bytes it yields. The archive and its open streams share one Source, so the inflated
 * total is common to them and the libzip handle lives until the last holder lets go. write() hands
 * the entries to libzip as sources, but the data of copied and produced entries moves during
 * zip_close, so whatever those sources point at must live until then.
 */
#include "zip_archive.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <exception>
#include <list>
#include <zip.h>

namespace velmora
{

namespace
{

// The text may be held by the error itself, so callers fetch it before zip_error_fini.
QString zipErrorText(zip_error_t* error)
{
    return QString::fromUtf8(zip_error_strerror(error));
}

// Feeds libzip from a Producer; an exception is kept to be rethrown once libzip gives up.
struct ProducedSource {
    ZipArchive::Producer produce;
    // Bytes from the latest produce() call; at marks how many of them libzip has already taken.
    QByteArray block;
    qsizetype at = 0;
    // Set when produce() returns false. The bytes added by that last call are still handed out,
    // because the flag is looked at only once the block is used up.
    bool ended = false;
    std::exception_ptr failure;
    zip_error_t error;
};

// The callback libzip drives during zip_close. Nothing is rewound on open and seeking is not
// announced as supported, so a producer is read through once, front to back.
zip_int64_t readProduced(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* source = static_cast<ProducedSource*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_READ: {
        auto* out = static_cast<char*>(data);
        zip_uint64_t copied = 0;
        try {
            // Fills the whole buffer where it can, calling produce() as often as needed. With a
            // length of 8192 and blocks of 5000 bytes, it copies 5000, asks for the next block,
            // copies 3192 and leaves at at 3192 for the next call. A call that adds nothing but
            // returns true just leads to another one.
            while (copied < length) {
                if (source->at == source->block.size()) {
                    if (source->ended)
                        break;
                    // The producer appends, so the used block has to be emptied first or its bytes
                    // would be sent again.
                    source->block.resize(0);
                    source->at = 0;
                    source->ended = !source->produce(source->block);
                    continue;
                }
                const auto n = std::min<zip_uint64_t>(
                    length - copied, zip_uint64_t(source->block.size() - source->at));
                std::memcpy(out + copied, source->block.constData() + source->at, size_t(n));
                source->at += qsizetype(n);
                copied += n;
            }
        } catch (...) {
            // An exception must not travel through libzip's C code. It is parked here and turned
            // into a plain read error, which makes zip_close fail; write() then rethrows it.
            source->failure = std::current_exception();
            zip_error_set(&source->error, ZIP_ER_INTERNAL, 0);
            return -1;
        }
        // Zero tells libzip the data has ended; it comes up when the producer is done and the
        // block is used up.
        return zip_int64_t(copied);
    }
    case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        // Only the time is declared. The size is not known before the producer has finished, so it
        // is left out of the valid flags.
        stat->mtime = std::time(nullptr);
        stat->valid |= ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
    default:
        zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

QString tooLarge(const QString& name)
{
    return QStringLiteral("Tệp ZIP giải nén quá lớn (mục %1)").arg(name);
}

} // namespace

// The read package: libzip reads straight from our copy of the bytes. Shared with the
// streams opened on it, which count what they inflate against the same limits.
struct ZipArchive::Source {
    // libzip is given a pointer into this array, not a copy, so it must stay unchanged for as long
    // as zip is open. The destructor body runs before members are destroyed, which closes zip
    // while the bytes still exist.
    QByteArray bytes;
    zip_t* zip = nullptr;
    ZipLimits limits;
    // Grows with every read of every stream on this package and never goes down, so inflating the
    // same entry twice counts twice.
    qint64 inflatedTotal = 0;
    ~Source()
    {
        if (zip)
            zip_discard(zip);
    }
};

// Either an entry inflating from the package, or content already in memory.
struct ZipEntryStream::State {
    // Null for content in memory; readData() tells the two kinds apart by file and touches source
    // only when file is set.
    std::shared_ptr<ZipArchive::Source> source;
    zip_file_t* file = nullptr;
    QString name;
    // Zero when the package does not state it, which switches the ratio check off.
    qint64 compressed = 0;
    qint64 inflated = 0;
    QByteArray memory;
    qint64 position = 0;
    ~State()
    {
        // The entry is closed here, before the source member is released, because that release may
        // discard the package it belongs to.
        if (file)
            zip_fclose(file);
    }
};

ZipEntryStream::ZipEntryStream(std::unique_ptr<State> state) : state_(std::move(state))
{
    // Unbuffered keeps QIODevice from reading ahead, so the counters follow what the caller asked
    // for.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

ZipEntryStream::~ZipEntryStream() = default;

// A read loop that stops at zero or less cannot tell a clean end from a failure, so callers that
// need the whole entry call this after the loop.
void ZipEntryStream::throwIfFailed() const
{
    if (!failure_.isEmpty())
        throw ZipError(failure_);
}

// Serves bytes from memory when no libzip file is open, otherwise inflates the next piece and
// checks it against the limits. A failure is final: later calls return -1 without touching libzip.
qint64 ZipEntryStream::readData(char* data, qint64 maxSize)
{
    State& s = *state_;
    if (!failure_.isEmpty())
        return -1;
    if (!s.file) {
        const qint64 n = std::min(maxSize, qint64(s.memory.size()) - s.position);
        if (n <= 0)
            return 0;
        std::memcpy(data, s.memory.constData() + s.position, size_t(n));
        s.position += n;
        return n;
    }
    // Never trust the declared size: count what really comes out and stop at the limits.
    const zip_int64_t n = zip_fread(s.file, data, zip_uint64_t(maxSize));
    if (n < 0) {
        failure_ = QStringLiteral("Mục %1 trong tệp ZIP bị hỏng: %2")
                       .arg(s.name, QString::fromUtf8(zip_file_strerror(s.file)));
        setErrorString(failure_);
        return -1;
    }
    const ZipLimits& limits = s.source->limits;
    s.inflated += n;
    s.source->inflatedTotal += n;
    const bool tooBig =
        s.inflated > limits.maxEntryBytes || s.source->inflatedTotal > limits.maxTotalBytes;
    // Small entries are exempt, since a few repetitive bytes compress very well. The division
    // drops the remainder: with 2000 compressed bytes and a ratio of 1000, 2001999 inflated bytes
    // still pass (1000) and 2002000 are refused (1001).
    const bool bombRatio =
        s.inflated > 1024 * 1024 && s.compressed > 0 && s.inflated / s.compressed > limits.maxRatio;
    if (tooBig || bombRatio) {
        failure_ = tooLarge(s.name);
        setErrorString(failure_);
        // The piece that crossed the limit is already in data, but returning -1 keeps the caller
        // from using it.
        return -1;
    }
    return n;
}

ZipArchive::ZipArchive() = default;
ZipArchive::~ZipArchive() = default;
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;

ZipArchive ZipArchive::read(const QByteArray& bytes, const ZipLimits& limits)
{
    // libzip opens an empty buffer as an empty archive; a real package has at least
    // its 22-byte end-of-directory record.
    if (bytes.size() < 22)
        throw ZipError(QStringLiteral("Không phải tệp ZIP hợp lệ"));
    ZipArchive archive;
    archive.source_ = std::make_shared<Source>();
    // Bytes and limits go into the shared Source first, because libzip is pointed at this copy and
    // not at the caller's array.
    archive.source_->bytes = bytes;
    archive.source_->limits = limits;

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(
        archive.source_->bytes.constData(), zip_uint64_t(archive.source_->bytes.size()), 0, &error);
    if (!source) {
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        throw ZipError(text);
    }
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip) {
        // A failed open leaves the source with us; a successful one passes it to zip, which frees
        // it when discarded.
        zip_source_free(source);
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        throw ZipError(QStringLiteral("Không phải tệp ZIP hợp lệ (%1)").arg(text));
    }
    zip_error_fini(&error);
    // From here the Source destructor closes the package, so the throws below need no cleanup of
    // their own.
    archive.source_->zip = zip;

    const zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count > limits.maxEntries)
        throw ZipError(QStringLiteral("Tệp ZIP có quá nhiều mục (%1)").arg(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(zip, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!name)
            throw ZipError(QStringLiteral("Tệp ZIP bị hỏng"));
        // The index i is what later ties this entry to its compressed bytes, even after entries
        // before it have been removed from the list.
        archive.entries_.append(Entry{QString::fromUtf8(name), i, {}, false, false, {}});
    }
    return archive;
}

// A linear search by exact, case-sensitive name; when a name occurs twice, the first one wins.
int ZipArchive::find(const QString& name) const
{
    for (int i = 0; i < entries_.size(); ++i) {
        if (entries_.at(i).name == name)
            return i;
    }
    return -1;
}

QStringList ZipArchive::names() const
{
    QStringList result;
    result.reserve(entries_.size());
    for (const Entry& e : entries_)
        result.append(e.name);
    return result;
}

bool ZipArchive::contains(const QString& name) const
{
    return find(name) >= 0;
}

// index is the position in the read package (Entry::source), not the one in entries_. Each call
// gives an independent stream that starts at the entry's beginning.
std::unique_ptr<ZipEntryStream> ZipArchive::openSource(qint64 index) const
{
    zip_t* zip = source_->zip;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip, zip_uint64_t(index), 0, &stat) != 0)
        throw ZipError(QStringLiteral("Tệp ZIP bị hỏng"));
    auto state = std::make_unique<ZipEntryStream::State>();
    // This share keeps the package open for the stream even if the archive is destroyed first.
    state->source = source_;
    state->name = QString::fromUtf8(stat.name);
    state->compressed = (stat.valid & ZIP_STAT_COMP_SIZE) ? qint64(stat.comp_size) : 0;
    state->file = zip_fopen_index(zip, zip_uint64_t(index), 0);
    if (!state->file)
        throw ZipError(QStringLiteral("Không đọc được mục %1 trong tệp ZIP: %2")
                           .arg(state->name, QString::fromUtf8(zip_strerror(zip))));
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<ZipEntryStream>(new ZipEntryStream(std::move(state)));
}

void ZipArchive::verifySource(qint64 index) const
{
    // Reading to the end is what makes libzip compare the checksum.
    const std::unique_ptr<ZipEntryStream> stream = openSource(index);
    // The bytes are thrown away, but they still count towards the package's inflated total.
    char buffer[64 * 1024];
    while (stream->read(buffer, sizeof buffer) > 0) {
    }
    stream->throwIfFailed();
}

// Returns content set or cached earlier at once; otherwise inflates the entry through a stream and
// keeps the result, so a second call costs nothing and is not counted again.
QByteArray ZipArchive::entry(const QString& name) const
{
    const int i = find(name);
    if (i < 0)
        throw ZipError(QStringLiteral("Thiếu mục %1 trong tệp ZIP").arg(name));
    Entry& e = entries_[i];
    if (e.loaded)
        return e.content;
    if (e.producer)
        throw ZipError(QStringLiteral("Mục %1 chỉ được tạo khi ghi tệp ZIP").arg(name));

    zip_stat_t stat;
    zip_stat_init(&stat);
    // The declared size serves just to reserve memory, and only within the entry limit: a header
    // that claims 10 GB must not cause such an allocation. How much is really read is decided by
    // the stream.
    const bool sized = zip_stat_index(source_->zip, zip_uint64_t(e.source), 0, &stat) == 0 &&
                       (stat.valid & ZIP_STAT_SIZE);
    const std::unique_ptr<ZipEntryStream> stream = openSource(e.source);
    QByteArray content;
    if (sized && qint64(stat.size) <= source_->limits.maxEntryBytes)
        content.reserve(qsizetype(stat.size));
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = stream->read(buffer, sizeof buffer);
        if (n <= 0)
            break;
        content.append(buffer, qsizetype(n));
    }
    // Must come before caching, or a truncated entry would be kept as loaded and returned as good
    // by the next call.
    stream->throwIfFailed();
    e.content = content;
    e.loaded = true;
    return content;
}

std::unique_ptr<ZipEntryStream> ZipArchive::stream(const QString& name) const
{
    const int i = find(name);
    if (i < 0)
        throw ZipError(QStringLiteral("Thiếu mục %1 trong tệp ZIP").arg(name));
    const Entry& e = entries_.at(i);
    if (!e.loaded)
        return openSource(e.source);
    // Content in memory needs neither source nor file, and reading it is not counted against the
    // limits.
    auto state = std::make_unique<ZipEntryStream::State>();
    state->name = name;
    state->memory = e.content;
    return std::unique_ptr<ZipEntryStream>(new ZipEntryStream(std::move(state)));
}

void ZipArchive::set(const QString& name, const QByteArray& content)
{
    const int i = find(name);
    if (i >= 0) {
        entries_[i].content = content;
        entries_[i].loaded = true;
        entries_[i].modified = true;
        // Cuts the tie to the read package, so write() takes the new content instead of copying
        // the old bytes. The entry keeps its place in the order.
        entries_[i].source = -1;
    } else {
        entries_.append(Entry{name, -1, content, true, true, {}});
    }
}

void ZipArchive::setProduced(const QString& name, Producer producer)
{
    // Unlike set(), this moves an existing name to the end of the package.
    remove(name);
    entries_.append(Entry{name, -1, {}, false, true, std::move(producer)});
}

void ZipArchive::remove(const QString& name)
{
    const int i = find(name);
    if (i >= 0)
        entries_.removeAt(i);
}

// Adds one libzip source per entry, lets zip_close do the work, then reads the result back from
// the buffer kept alive for it. Without entries the result is 4 + 18 = 22 bytes, the smallest size
// read() lets through.
QByteArray ZipArchive::write(int deflateLevel) const
{
    // libzip writes nothing at all for an archive without entries; an empty archive is
    // still an archive (a bulk download of nothing), made of its end record alone.
    if (entries_.isEmpty())
        return QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!target) {
        zip_error_fini(&error);
        throw ZipError(QStringLiteral("Không tạo được tệp ZIP"));
    }
    zip_t* zip = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!zip) {
        zip_source_free(target);
        throw ZipError(QStringLiteral("Không tạo được tệp ZIP"));
    }
    zip_source_keep(target); // read the bytes back after zip_close

    // Every early exit drops the half-made archive and its buffer.
    const auto abandon = [&] {
        // Two references exist after zip_source_keep: discarding zip drops its own, the free drops
        // ours.
        zip_discard(zip);
        zip_source_free(target);
    };
    auto fail = [&](const QString& what) {
        // The reason must be copied before abandon(), because the text belongs to zip.
        const QString reason = QString::fromUtf8(zip_strerror(zip));
        abandon();
        throw ZipError(QStringLiteral("Không tạo được tệp ZIP (%1: %2)").arg(what, reason));
    };
    // Contents must outlive zip_close, which is when libzip reads them.
    QList<QByteArray> contents;
    // A list, because libzip holds the address of each element and a growing vector would move
    // them.
    std::list<ProducedSource> produced;
    contents.reserve(entries_.size());
    // A copied entry is never inflated here, so only its declared size can be weighed;
    // a package whose headers announce a bomb is refused as if it had been inflated.
    qint64 declaredTotal = source_ ? source_->inflatedTotal : 0;
    for (const Entry& e : entries_) {
        const QByteArray nameBytes = e.name.toUtf8();
        // An entry of the read package that nobody replaced keeps its compressed bytes
        // (and CRC and sizes): nothing to inflate or deflate again. Stored and deflated
        // entries only; anything else is inflated and deflated as before.
        zip_int32_t rawMethod = -1;
        if (e.source >= 0 && !e.modified) {
            zip_stat_t stat;
            zip_stat_init(&stat);
            const zip_uint64_t want =
                ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_CRC | ZIP_STAT_SIZE;
            if (zip_stat_index(source_->zip, zip_uint64_t(e.source), 0, &stat) == 0 &&
                (stat.valid & want) == want && stat.encryption_method == ZIP_EM_NONE &&
                (stat.comp_method == ZIP_CM_STORE || stat.comp_method == ZIP_CM_DEFLATE))
                rawMethod = stat.comp_method;
            // A loaded entry skips the checks: entry() has already inflated it to its end within
            // the limits, which covered the checksum too. Its compressed bytes are still what gets
            // copied.
            if (rawMethod >= 0 && !e.loaded) {
                const ZipLimits& limits = source_->limits;
                const qint64 size = qint64(stat.size);
                const qint64 compressed =
                    (stat.valid & ZIP_STAT_COMP_SIZE) ? qint64(stat.comp_size) : 0;
                // Example with a 200 MB total: if streams have already inflated 150 MB, a copied
                // entry declaring 60 MB brings this to 210 MB and is refused before it is
                // inflated.
                declaredTotal += size;
                if (size > limits.maxEntryBytes || declaredTotal > limits.maxTotalBytes ||
                    (size > 1024 * 1024 && compressed > 0 && size / compressed > limits.maxRatio)) {
                    abandon();
                    throw ZipError(tooLarge(e.name));
                }
                // Copied bytes are never looked at, so a damaged entry would pass into the
                // new package unseen: inflate it once, into nothing, to check its checksum.
                try {
                    verifySource(e.source);
                } catch (const ZipError&) {
                    abandon();
                    throw;
                }
            }
        }
        zip_source_t* source = nullptr;
        if (e.producer) {
            ProducedSource& state = produced.emplace_back();
            state.produce = e.producer;
            zip_error_init(&state.error);
            zip_error_t sourceError;
            zip_error_init(&sourceError);
            source = zip_source_function_create(readProduced, &state, &sourceError);
            zip_error_fini(&sourceError);
        } else if (rawMethod >= 0) {
            // ZIP_FL_COMPRESSED hands over the raw bytes, from offset 0 to the end (-1). They are
            // fetched during zip_close, so the read package has to stay open until then.
            source =
                zip_source_zip(zip, source_->zip, zip_uint64_t(e.source), ZIP_FL_COMPRESSED, 0, -1);
        } else {
            try {
                // entry() may throw for damage or a broken limit, and the half-made archive must
                // be dropped before that leaves.
                contents.append(e.loaded ? e.content : entry(e.name));
            } catch (const ZipError&) {
                abandon();
                throw;
            }
            const QByteArray& data = contents.last();
            source = zip_source_buffer(zip, data.constData(), zip_uint64_t(data.size()), 0);
        }
        if (!source)
            fail(e.name);
        const zip_int64_t index =
            zip_file_add(zip, nameBytes.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // libzip takes the source over only when the add succeeds; after a failure it is still
            // ours to free.
            zip_source_free(source);
            fail(e.name);
        }
        // A copied entry is given the method its bytes are already in, so they are not compressed
        // again; other entries are deflated at the requested level.
        const int set = rawMethod >= 0
                            ? zip_set_file_compression(zip, zip_uint64_t(index), rawMethod, 0)
                            : zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE,
                                                       zip_uint32_t(deflateLevel));
        if (set != 0)
            fail(e.name);
    }
    // Producers run inside this call. When it fails, zip stays open and must still be abandoned,
    // and a producer's own exception is preferred to libzip's general message.
    if (zip_close(zip) != 0) {
        for (const ProducedSource& state : produced) {
            if (state.failure) {
                abandon();
                std::rethrow_exception(state.failure);
            }
        }
        fail(QStringLiteral("close"));
    }

    QByteArray bytes;
    // zip is gone after a successful close, so from here only our reference to target is left to
    // free.
    if (zip_source_open(target) != 0) {
        zip_source_free(target);
        throw ZipError(QStringLiteral("Không tạo được tệp ZIP"));
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    zip_source_stat(target, &stat);
    bytes.resize(qsizetype(stat.size));
    const zip_int64_t read = zip_source_read(target, bytes.data(), stat.size);
    zip_source_close(target);
    zip_source_free(target);
    // A short read would leave unset bytes at the end of the array, so it counts as a failure.
    if (read != zip_int64_t(stat.size))
        throw ZipError(QStringLiteral("Không tạo được tệp ZIP"));
    return bytes;
}

} // namespace velmora
