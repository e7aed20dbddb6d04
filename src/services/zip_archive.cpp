#include "zip_archive.h"

#include <zip.h>

namespace velmora
{

namespace
{

QString zipErrorText(zip_error_t* error)
{
    return QString::fromUtf8(zip_error_strerror(error));
}

} // namespace

// The read package: libzip reads straight from our copy of the bytes.
struct ZipArchive::Source {
    QByteArray bytes;
    zip_t* zip = nullptr;
    ~Source()
    {
        if (zip)
            zip_discard(zip);
    }
};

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
    archive.limits_ = limits;
    archive.source_ = std::make_unique<Source>();
    archive.source_->bytes = bytes;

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
        zip_source_free(source);
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        throw ZipError(QStringLiteral("Không phải tệp ZIP hợp lệ (%1)").arg(text));
    }
    zip_error_fini(&error);
    archive.source_->zip = zip;

    const zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count > limits.maxEntries)
        throw ZipError(QStringLiteral("Tệp ZIP có quá nhiều mục (%1)").arg(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(zip, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!name)
            throw ZipError(QStringLiteral("Tệp ZIP bị hỏng"));
        archive.entries_.append(Entry{QString::fromUtf8(name), i, {}, false});
    }
    return archive;
}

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

QByteArray ZipArchive::inflate(qint64 index) const
{
    zip_t* zip = source_->zip;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip, zip_uint64_t(index), 0, &stat) != 0)
        throw ZipError(QStringLiteral("Tệp ZIP bị hỏng"));
    const QString name = QString::fromUtf8(stat.name);
    zip_file_t* file = zip_fopen_index(zip, zip_uint64_t(index), 0);
    if (!file)
        throw ZipError(QStringLiteral("Không đọc được mục %1 trong tệp ZIP: %2")
                           .arg(name, QString::fromUtf8(zip_strerror(zip))));

    // Never trust the declared size: read in chunks and stop at the limits.
    QByteArray content;
    if ((stat.valid & ZIP_STAT_SIZE) && qint64(stat.size) <= limits_.maxEntryBytes)
        content.reserve(qsizetype(stat.size));
    const qint64 compressed = (stat.valid & ZIP_STAT_COMP_SIZE) ? qint64(stat.comp_size) : 0;
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            const QString reason = QString::fromUtf8(zip_file_strerror(file));
            zip_fclose(file);
            throw ZipError(QStringLiteral("Mục %1 trong tệp ZIP bị hỏng: %2").arg(name, reason));
        }
        if (n == 0)
            break;
        content.append(buffer, qsizetype(n));
        const qint64 size = content.size();
        const bool tooBig =
            size > limits_.maxEntryBytes || inflatedTotal_ + size > limits_.maxTotalBytes;
        const bool bombRatio =
            size > 1024 * 1024 && compressed > 0 && size / compressed > limits_.maxRatio;
        if (tooBig || bombRatio) {
            zip_fclose(file);
            throw ZipError(QStringLiteral("Tệp ZIP giải nén quá lớn (mục %1)").arg(name));
        }
    }
    zip_fclose(file);
    inflatedTotal_ += content.size();
    return content;
}

QByteArray ZipArchive::entry(const QString& name) const
{
    const int i = find(name);
    if (i < 0)
        throw ZipError(QStringLiteral("Thiếu mục %1 trong tệp ZIP").arg(name));
    Entry& e = entries_[i];
    if (!e.loaded) {
        e.content = inflate(e.source);
        e.loaded = true;
    }
    return e.content;
}

void ZipArchive::set(const QString& name, const QByteArray& content)
{
    const int i = find(name);
    if (i >= 0) {
        entries_[i].content = content;
        entries_[i].loaded = true;
        entries_[i].source = -1;
    } else {
        entries_.append(Entry{name, -1, content, true});
    }
}

void ZipArchive::remove(const QString& name)
{
    const int i = find(name);
    if (i >= 0)
        entries_.removeAt(i);
}

QByteArray ZipArchive::write() const
{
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

    auto fail = [&](const QString& what) {
        const QString reason = QString::fromUtf8(zip_strerror(zip));
        zip_discard(zip);
        zip_source_free(target);
        throw ZipError(QStringLiteral("Không tạo được tệp ZIP (%1: %2)").arg(what, reason));
    };
    // Contents must outlive zip_close, which is when libzip reads them.
    QList<QByteArray> contents;
    contents.reserve(entries_.size());
    for (const Entry& e : entries_)
        contents.append(e.loaded ? e.content : entry(e.name));
    for (int i = 0; i < entries_.size(); ++i) {
        const QByteArray& data = contents.at(i);
        zip_source_t* source =
            zip_source_buffer(zip, data.constData(), zip_uint64_t(data.size()), 0);
        if (!source)
            fail(entries_.at(i).name);
        const zip_int64_t index = zip_file_add(zip, entries_.at(i).name.toUtf8().constData(),
                                               source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            fail(entries_.at(i).name);
        }
        if (zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) != 0)
            fail(entries_.at(i).name);
    }
    if (zip_close(zip) != 0)
        fail(QStringLiteral("close"));

    QByteArray bytes;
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
    if (read != zip_int64_t(stat.size))
        throw ZipError(QStringLiteral("Không tạo được tệp ZIP"));
    return bytes;
}

} // namespace velmora
