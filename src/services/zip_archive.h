#pragma once

#include "data/errors.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace velmora
{

// A ZIP package that is not one, is damaged, or would inflate past the limits.
class ZipError : public VelmoraError
{
public:
    using VelmoraError::VelmoraError;
};

// Guards against hostile packages (uploads, phone requests): sizes are checked while
// inflating, not taken from the headers, which a ZIP bomb can fake.
struct ZipLimits {
    qint64 maxEntryBytes = 200LL * 1024 * 1024; // one entry, inflated
    qint64 maxTotalBytes = 200LL * 1024 * 1024; // all entries read, inflated
    qint64 maxRatio = 1000;                     // inflated / compressed, for entries over 1 MB
    int maxEntries = 10000;
};

// DOCX, XLSX and bulk-ZIP packages in memory. Reading keeps the compressed bytes and
// inflates an entry only when asked for it, so one large sheet can be read without
// inflating the rest. Writing deflates every entry and stores UTF-8 names; entries
// keep their order.
class ZipArchive
{
public:
    ZipArchive();
    ~ZipArchive();
    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;

    // Throws ZipError when the bytes are not a readable ZIP package.
    static ZipArchive read(const QByteArray& bytes, const ZipLimits& limits = {});

    QStringList names() const; // archive order
    bool contains(const QString& name) const;
    // Inflated content of an entry; throws ZipError when it is missing, damaged or
    // breaks the limits.
    QByteArray entry(const QString& name) const;

    // Replaces an entry's content in place, or appends a new entry at the end.
    void set(const QString& name, const QByteArray& content);
    void remove(const QString& name);

    // The package as bytes (deflate). Throws ZipError if libzip fails.
    QByteArray write() const;

private:
    struct Entry {
        QString name;
        qint64 source = -1; // index in the read package, -1 for content set here
        QByteArray content; // set here, or inflated and cached
        bool loaded = false;
    };
    int find(const QString& name) const;
    QByteArray inflate(qint64 index) const;

    struct Source;
    std::unique_ptr<Source> source_;
    mutable QList<Entry> entries_;
    ZipLimits limits_;
    mutable qint64 inflatedTotal_ = 0;
};

} // namespace velmora
