#pragma once

#include "data/errors.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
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

// Inflated content of one entry, read as it inflates: a sheet of some hundred MB is parsed
// without ever being whole in memory. The limits are checked as the bytes come; a stream
// that breaks them (or meets damaged data) ends early, and failure() tells why. It shares
// the package it came from, so it may outlive the ZipArchive object. Sequential only.
class ZipEntryStream : public QIODevice
{
public:
    ~ZipEntryStream() override;
    bool isSequential() const override { return true; }
    // The reason the stream stopped before the end of the entry; empty while it is sound.
    QString failure() const { return failure_; }
    // Throws ZipError with failure() if the stream stopped early.
    void throwIfFailed() const;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    friend class ZipArchive;
    struct State;
    explicit ZipEntryStream(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
    QString failure_;
};

// DOCX, XLSX and bulk-ZIP packages in memory. Reading keeps the compressed bytes and
// inflates an entry only when asked for it, so one large sheet can be read without
// inflating the rest. Writing stores UTF-8 names and keeps the entries' order; entries
// set here are deflated, while entries of the read package that were not replaced are
// copied still compressed, byte for byte, once their checksum is found sound.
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
    // The same content as a stream, inflated as it is read and counted against the limits
    // like entry(). Throws ZipError when the entry is missing or cannot be opened.
    std::unique_ptr<ZipEntryStream> stream(const QString& name) const;

    // Replaces an entry's content in place, or appends a new entry at the end.
    void set(const QString& name, const QByteArray& content);
    void remove(const QString& name);
    // An entry whose bytes are made while the package is written, block by block, so a
    // large part is never whole in memory: each call appends the next bytes to out and
    // returns false once the entry is complete. An exception it throws ends write() with
    // that exception. Such an entry is not readable from this object.
    using Producer = std::function<bool(QByteArray& out)>;
    void setProduced(const QString& name, Producer producer);

    // Level for the entries deflated here. Filled documents are written far more often
    // than they are stored, and deflate's fast level takes a third of the time of level 6
    // for some 10 % more bytes on document XML.
    static constexpr int fastDeflateLevel = 1;
    static constexpr int bestDeflateLevel = 9;

    // The package as bytes. Throws ZipError if libzip fails.
    QByteArray write(int deflateLevel = fastDeflateLevel) const;

private:
    struct Entry {
        QString name;
        qint64 source = -1; // index in the read package, -1 for content set here
        QByteArray content; // set here, or inflated and cached
        bool loaded = false;
        bool modified = false; // content set here: the package's compressed bytes are stale
        Producer producer;     // bytes made during write()
    };
    int find(const QString& name) const;
    std::unique_ptr<ZipEntryStream> openSource(qint64 index) const;
    // Inflates an entry of the read package to its end; throws ZipError if it is damaged.
    void verifySource(qint64 index) const;

    struct Source;
    friend class ZipEntryStream;
    std::shared_ptr<Source> source_;
    mutable QList<Entry> entries_;
};

} // namespace velmora
