#include "backup_archive.h"

#include "backup_folders.h"
#include "data/integrity.h"
#include "data/local_database.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryFile>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::backup
{

namespace
{

// The file: a fixed header, then the stream of records cut into frames. A frame is its
// length (the top bit marks the last frame), its bytes and, when encrypted, the AES-GCM tag
// of those bytes; the tag also covers the header, the frame's number and the last-frame
// mark, so frames cannot be swapped, dropped or cut short unnoticed. The stream is records:
// 'F' name size bytes for each member (the manifest last), then 'E' and the SHA-256 of the
// header and every stream byte before it, which catches any change to an unencrypted file.
constexpr char magic[16] = {'V', 'E', 'L', 'M', 'O', 'R', 'A',  '-',
                            'B', 'A', 'C', 'K', 'U', 'P', '\n', '\0'};
constexpr int headerSize = 64;
constexpr quint8 formatVersion = 1;
constexpr qint64 frameSize = 1 << 20;
constexpr quint32 lastFrameBit = 0x80000000u;
constexpr int tagSize = 16;
constexpr int saltSize = 16;
constexpr int noncePrefixSize = 8;
constexpr int verifierSize = 16;
constexpr quint32 kdfIterations = 300000;
constexpr quint32 maxKdfIterations = 10000000;
constexpr qint64 maxManifestBytes = 16 << 20;
constexpr int maxNameBytes = 4096;
constexpr int maxMembers = 1000000;
const QString databaseMember = QStringLiteral("velmora.db");
const QString manifestMember = QStringLiteral("manifest.json");
const QString filesPrefix = QStringLiteral("files/");

// Header layout: magic(16) version(1) encrypted(1) reserved(2) iterations(4) salt(16)
// nonce prefix(8) password check(16).
struct Header {
    QByteArray bytes = QByteArray(headerSize, '\0');
    bool encrypted() const { return bytes.at(17) == 1; }
    quint32 iterations() const { return qFromBigEndian<quint32>(bytes.constData() + 20); }
    QByteArray salt() const { return bytes.mid(24, saltSize); }
    QByteArray noncePrefix() const { return bytes.mid(40, noncePrefixSize); }
    QByteArray verifier() const { return bytes.mid(48, verifierSize); }
};

struct Keys {
    QByteArray key;      // 32 bytes for AES-256-GCM
    QByteArray verifier; // tells a wrong password from a damaged file
};

Keys deriveKeys(const QString& password, const QByteArray& salt, quint32 iterations)
{
    const QByteArray secret = password.normalized(QString::NormalizationForm_C).toUtf8();
    QByteArray derived(64, '\0');
    if (PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), int(iterations), EVP_sha256(), int(derived.size()),
                          reinterpret_cast<unsigned char*>(derived.data())) != 1)
        throw BackupError(BackupError::Kind::Damaged,
                          QStringLiteral("Không tạo được khoá mã hoá."));
    Keys keys;
    keys.key = derived.left(32);
    keys.verifier =
        QCryptographicHash::hash(derived.mid(32), QCryptographicHash::Sha256).left(verifierSize);
    return keys;
}

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        throw BackupError(BackupError::Kind::Storage,
                          QStringLiteral("Không tạo được số ngẫu nhiên để mã hoá."));
    return bytes;
}

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

BackupError storageError(const QString& what)
{
    return BackupError(BackupError::Kind::Storage, what + QStringLiteral(": ") + systemReason());
}

BackupError damaged()
{
    return BackupError(BackupError::Kind::Damaged,
                       QStringLiteral("Bản sao lưu bị hỏng, không đầy đủ hoặc đã bị thay đổi. "
                                      "Dữ liệu hiện tại không bị thay đổi."));
}

BackupError cancelled()
{
    return BackupError(BackupError::Kind::Cancelled, QStringLiteral("Đã huỷ."));
}

QByteArray frameAad(const Header& header, quint64 index, bool last)
{
    QByteArray aad = header.bytes;
    char number[8];
    qToBigEndian(index, number);
    aad.append(number, 8);
    aad.append(last ? '\1' : '\0');
    return aad;
}

QByteArray frameNonce(const Header& header, quint64 index)
{
    QByteArray nonce = header.noncePrefix();
    char counter[4];
    qToBigEndian(quint32(index), counter);
    nonce.append(counter, 4);
    return nonce;
}

// AES-256-GCM of one frame; encrypt fills tag, decrypt checks it (false when it fails).
bool gcm(bool encrypt, const QByteArray& key, const QByteArray& nonce, const QByteArray& aad,
         const char* in, int length, char* out, unsigned char* tag)
{
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(),
                                                                   EVP_CIPHER_CTX_free);
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* iv = reinterpret_cast<const unsigned char*>(nonce.constData());
    int outLength = 0;
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k, iv, encrypt ? 1 : 0) != 1)
        return false;
    if (EVP_CipherUpdate(ctx.get(), nullptr, &outLength,
                         reinterpret_cast<const unsigned char*>(aad.constData()),
                         int(aad.size())) != 1)
        return false;
    if (length > 0 && EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out), &outLength,
                                       reinterpret_cast<const unsigned char*>(in), length) != 1)
        return false;
    if (!encrypt && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag) != 1)
        return false;
    int finalLength = 0;
    if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out) + outLength,
                           &finalLength) != 1)
        return false;
    if (encrypt && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, tag) != 1)
        return false;
    return true;
}

void writeAll(int fd, const char* data, qint64 size, const QString& path)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw storageError(QStringLiteral("Không ghi được tệp %1").arg(path));
        }
        data += written;
        size -= written;
    }
}

// Cuts the record stream into frames and writes them, encrypted when a key is given.
class FrameWriter
{
public:
    FrameWriter(int fd, QString path, Header header, QByteArray key)
        : fd_(fd), path_(std::move(path)), header_(std::move(header)), key_(std::move(key))
    {
        writeAll(fd_, header_.bytes.constData(), headerSize, path_);
        hash_.addData(header_.bytes);
    }

    void write(const char* data, qint64 size)
    {
        hash_.addData(QByteArrayView(data, size));
        buffer_.append(data, size);
        while (buffer_.size() > frameSize) {
            emitFrame(buffer_.left(frameSize), false);
            buffer_.remove(0, frameSize);
        }
    }
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }

    void finish()
    {
        write("E", 1);
        buffer_.append(hash_.result());
        while (buffer_.size() > frameSize) {
            emitFrame(buffer_.left(frameSize), false);
            buffer_.remove(0, frameSize);
        }
        emitFrame(buffer_, true);
        buffer_.clear();
    }

private:
    void emitFrame(const QByteArray& plain, bool last)
    {
        char length[4];
        qToBigEndian(quint32(plain.size()) | (last ? lastFrameBit : 0u), length);
        writeAll(fd_, length, 4, path_);
        if (key_.isEmpty()) {
            writeAll(fd_, plain.constData(), plain.size(), path_);
        } else {
            QByteArray sealed(plain.size() + tagSize, '\0');
            auto* tag = reinterpret_cast<unsigned char*>(sealed.data() + plain.size());
            if (!gcm(true, key_, frameNonce(header_, index_), frameAad(header_, index_, last),
                     plain.constData(), int(plain.size()), sealed.data(), tag))
                throw BackupError(BackupError::Kind::Storage, QStringLiteral("Mã hoá thất bại."));
            writeAll(fd_, sealed.constData(), sealed.size(), path_);
        }
        ++index_;
    }

    int fd_;
    QString path_;
    Header header_;
    QByteArray key_;
    QByteArray buffer_;
    quint64 index_ = 0;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
};

// Reads the header and gives back the record stream, frame by frame.
class FrameReader
{
public:
    explicit FrameReader(const QString& path) : file_(path)
    {
        if (!file_.open(QIODevice::ReadOnly))
            throw BackupError(
                BackupError::Kind::Storage,
                QStringLiteral("Không đọc được tệp %1: %2").arg(path, file_.errorString()));
        header_.bytes = file_.read(headerSize);
        const bool magicMatches =
            header_.bytes.startsWith(
                QByteArray(magic, std::min<qsizetype>(sizeof magic, header_.bytes.size()))) &&
            !header_.bytes.isEmpty();
        if (!magicMatches || (header_.bytes.size() < qsizetype(sizeof magic)))
            throw BackupError(BackupError::Kind::Foreign,
                              QStringLiteral("Tệp đã chọn không phải là bản sao lưu dữ liệu."));
        if (header_.bytes.size() < headerSize)
            throw damaged();
        if (quint8(header_.bytes.at(16)) > formatVersion)
            throw BackupError(BackupError::Kind::TooNew,
                              QStringLiteral("Bản sao lưu này do phiên bản mới hơn của ứng dụng "
                                             "tạo ra; hãy cập nhật ứng dụng trước khi khôi phục."));
        if (quint8(header_.bytes.at(16)) != formatVersion || quint8(header_.bytes.at(17)) > 1)
            throw damaged();
        hash_.addData(header_.bytes);
    }

    const Header& header() const { return header_; }
    qint64 fileSize() const { return file_.size(); }
    qint64 position() const { return file_.pos(); }

    void unlock(const QString& password)
    {
        if (!header_.encrypted())
            return;
        if (password.isEmpty())
            throw BackupError(BackupError::Kind::NeedsPassword,
                              QStringLiteral("Bản sao lưu này được bảo vệ bằng mật khẩu."));
        const quint32 iterations = header_.iterations();
        if (iterations == 0 || iterations > maxKdfIterations)
            throw damaged();
        const Keys keys = deriveKeys(password, header_.salt(), iterations);
        if (keys.verifier != header_.verifier())
            throw BackupError(BackupError::Kind::WrongPassword,
                              QStringLiteral("Mật khẩu của bản sao lưu không đúng."));
        key_ = keys.key;
    }

    // Exactly size bytes of the stream; a stream that ends first is a damaged file.
    void read(char* out, qint64 size, bool hashed = true)
    {
        while (size > 0) {
            if (offset_ == current_.size())
                nextFrame();
            const qint64 take = std::min(size, current_.size() - offset_);
            std::memcpy(out, current_.constData() + offset_, size_t(take));
            if (hashed)
                hash_.addData(QByteArrayView(out, take));
            offset_ += take;
            out += take;
            size -= take;
        }
    }
    QByteArray read(qint64 size, bool hashed = true)
    {
        QByteArray bytes(size, '\0');
        read(bytes.data(), size, hashed);
        return bytes;
    }
    QByteArray streamHash() const { return hash_.result(); }

    // The stream ended in the last frame, exactly at the end of the file.
    void expectEnd()
    {
        if (offset_ != current_.size() || !sawLast_ || !file_.atEnd())
            throw damaged();
    }

private:
    void nextFrame()
    {
        if (sawLast_)
            throw damaged();
        char lengthBytes[4];
        if (file_.read(lengthBytes, 4) != 4)
            throw damaged();
        const quint32 word = qFromBigEndian<quint32>(lengthBytes);
        const bool last = (word & lastFrameBit) != 0;
        const qint64 length = word & ~lastFrameBit;
        if (length > frameSize || (length == 0 && !last))
            throw damaged();
        const qint64 sealedLength = length + (key_.isEmpty() ? 0 : tagSize);
        QByteArray sealed = file_.read(sealedLength);
        if (sealed.size() != sealedLength)
            throw damaged();
        if (key_.isEmpty()) {
            current_ = std::move(sealed);
        } else {
            current_ = QByteArray(length, '\0');
            auto* tag = reinterpret_cast<unsigned char*>(sealed.data() + length);
            if (!gcm(false, key_, frameNonce(header_, index_), frameAad(header_, index_, last),
                     sealed.constData(), int(length), current_.data(), tag))
                throw damaged();
        }
        offset_ = 0;
        sawLast_ = last;
        ++index_;
    }

    QFile file_;
    Header header_;
    QByteArray key_;
    QByteArray current_;
    qint64 offset_ = 0;
    quint64 index_ = 0;
    bool sawLast_ = false;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
};

// A member name as stored: relative, '/'-separated, no empty, "." or ".." part, nothing a
// restore must never write (the session, the private key, the lock).
bool isSafeMemberName(const QString& name)
{
    if (name == databaseMember || name == manifestMember)
        return true;
    if (!name.startsWith(filesPrefix))
        return false;
    const QString relative = name.mid(filesPrefix.size());
    if (relative.isEmpty() || relative.contains(QLatin1Char('\\')) ||
        relative.contains(QChar(u'\0')))
        return false;
    const QStringList parts = relative.split(QLatin1Char('/'));
    for (const QString& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return !isExcludedFromBackup(relative);
}

void writeMemberHeader(FrameWriter& out, const QString& name, qint64 size)
{
    const QByteArray utf8 = name.toUtf8();
    char fixed[3];
    fixed[0] = 'F';
    qToBigEndian(quint16(utf8.size()), fixed + 1);
    out.write(fixed, 3);
    out.write(utf8);
    char sizeBytes[8];
    qToBigEndian(quint64(size), sizeBytes);
    out.write(sizeBytes, 8);
}

struct Member {
    qint64 size = 0;
    QByteArray sha256;
};

// Copies a file into the stream; its size is taken when it is opened, and the open file keeps
// its bytes even if the application replaces it meanwhile (files are replaced by renaming).
Member streamFile(FrameWriter& out, const QString& path, const QString& name,
                  const std::function<bool(qint64)>& advance)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BackupError(
            BackupError::Kind::Storage,
            QStringLiteral("Không đọc được tệp %1: %2").arg(path, file.errorString()));
    const qint64 size = file.size();
    writeMemberHeader(out, name, size);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(256 * 1024, '\0');
    qint64 left = size;
    while (left > 0) {
        const qint64 got = file.read(chunk.data(), std::min<qint64>(left, chunk.size()));
        if (got <= 0)
            throw BackupError(BackupError::Kind::Storage,
                              QStringLiteral("Tệp %1 thay đổi trong khi sao lưu.").arg(path));
        out.write(chunk.constData(), got);
        hash.addData(QByteArrayView(chunk.constData(), got));
        left -= got;
        if (!advance(got))
            throw cancelled();
    }
    return {size, hash.result()};
}

} // namespace

bool isExcludedFromBackup(const QString& relativePath)
{
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    for (const QString& part : parts)
        if (part.startsWith(QLatin1Char('.')) || part.endsWith(QLatin1String(".part")))
            return true; // temporary files
    const QString first = parts.first();
    static const QSet<QString> excluded{
        QStringLiteral("velmora.db"),     QStringLiteral("velmora.db-wal"),
        QStringLiteral("velmora.db-shm"), QStringLiteral("velmora.db-journal"),
        QStringLiteral("velmora.lock"),   QStringLiteral("auth_session.json"),
        QStringLiteral("lan_tls"),        integrity::safetyFolderName,
        folders::pendingRestore,          folders::stagingRestore,
    };
    return excluded.contains(first) || first.startsWith(folders::beforeRestorePrefix);
}

QStringList supportFiles(const QString& dataDir)
{
    QStringList files;
    const QDir root(dataDir);
    QDirIterator it(dataDir, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = root.relativeFilePath(it.next());
        if (!isExcludedFromBackup(relative))
            files.append(relative);
    }
    files.sort();
    return files;
}

void writeBackup(const QString& dataDir, const QString& outputPath, const QString& password,
                 const Progress& progress)
{
    const QString databasePath = QDir(dataDir).filePath(databaseMember);
    const QStringList files = supportFiles(dataDir);
    qint64 total = QFileInfo(databasePath).size() * 2;
    for (const QString& file : files)
        total += QFileInfo(QDir(dataDir).filePath(file)).size();
    qint64 done = 0;
    auto advance = [&](qint64 bytes) {
        done += bytes;
        return !progress || progress(std::min(done, total), total);
    };

    // The consistent copy of the database goes to a private temporary file of the data
    // folder (never to the chosen folder, which may be a shared stick).
    const QString snapshot = QDir(dataDir).filePath(
        QStringLiteral(".sao-luu-%1.db").arg(QDateTime::currentMSecsSinceEpoch()));
    auto removeSnapshot = qScopeGuard([&] {
        for (const char* suffix : {"", "-journal", "-wal", "-shm", ".part"})
            QFile::remove(snapshot + QLatin1String(suffix));
    });
    const qint64 databaseBytes = QFileInfo(databasePath).size();
    try {
        qint64 lastCopied = 0;
        integrity::copyDatabase(
            databasePath, snapshot,
            [&](qint64 copied, qint64 pages) {
                const qint64 now = pages > 0 ? databaseBytes * copied / pages : 0;
                const bool go = advance(now - lastCopied);
                lastCopied = now;
                return go;
            },
            false);
        // One self-contained file: the copy leaves the write-ahead mode of its source.
        SqliteConnection copy;
        copy.open(snapshot, false);
        copy.exec(QStringLiteral("PRAGMA synchronous = OFF"));
        copy.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
    } catch (const BackupError&) {
        throw;
    } catch (const DatabaseError& error) {
        if ((error.code() & 0xff) == 9 /* SQLITE_INTERRUPT */)
            throw cancelled();
        throw BackupError(BackupError::Kind::Storage, error.message());
    } catch (const IoError& error) {
        throw BackupError(BackupError::Kind::Storage, error.message());
    }

    Header header;
    std::memcpy(header.bytes.data(), magic, sizeof magic);
    header.bytes[16] = char(formatVersion);
    QByteArray key;
    if (!password.isEmpty()) {
        header.bytes[17] = 1;
        qToBigEndian(kdfIterations, header.bytes.data() + 20);
        const QByteArray salt = randomBytes(saltSize);
        std::memcpy(header.bytes.data() + 24, salt.constData(), saltSize);
        const QByteArray prefix = randomBytes(noncePrefixSize);
        std::memcpy(header.bytes.data() + 40, prefix.constData(), noncePrefixSize);
        const Keys keys = deriveKeys(password, salt, kdfIterations);
        std::memcpy(header.bytes.data() + 48, keys.verifier.constData(), verifierSize);
        key = keys.key;
    }

    const QString partPath = outputPath + QStringLiteral(".part");
    const QByteArray partName = QFile::encodeName(partPath);
    ::unlink(partName.constData());
    // Holds the accounts' password hashes and every record: its owner's alone.
    const int fd = ::open(partName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw storageError(QStringLiteral("Không tạo được tệp %1").arg(outputPath));
    bool finished = false;
    auto closeAndClean = qScopeGuard([&] {
        if (!finished) {
            ::close(fd);
            ::unlink(partName.constData());
        }
    });

    FrameWriter out(fd, outputPath, header, key);
    QJsonArray members;
    auto record = [&](const QString& name, const Member& member) {
        members.append(
            QJsonObject{{QStringLiteral("name"), name},
                        {QStringLiteral("size"), member.size},
                        {QStringLiteral("sha256"), QString::fromLatin1(member.sha256.toHex())}});
    };
    // The stream's share of the copy's progress was counted above; the rest comes here.
    const qint64 snapshotBytes = QFileInfo(snapshot).size();
    done = std::max<qint64>(done, databaseBytes);
    record(databaseMember, streamFile(out, snapshot, databaseMember, [&](qint64 got) {
               return advance(databaseBytes > 0
                                  ? got * databaseBytes / std::max<qint64>(1, snapshotBytes)
                                  : 0);
           }));
    for (const QString& file : files)
        record(filesPrefix + file,
               streamFile(out, QDir(dataDir).filePath(file), filesPrefix + file, advance));

    // A damaged database is still worth carrying as it is (the banner's "make a backup copy
    // now"); its manifest then says it could not be counted, and a restore will refuse it
    // at the integrity check.
    QJsonObject counts;
    bool counted = true;
    int schemaVersion = 0;
    try {
        const QMap<QString, qint64> tables = integrity::tableCounts(snapshot);
        for (auto it = tables.cbegin(); it != tables.cend(); ++it)
            counts.insert(it.key(), it.value());
        schemaVersion = integrity::storedSchemaVersion(snapshot);
    } catch (const DatabaseError& error) {
        counted = false;
        qWarning("backup of a database that cannot be read whole: %s", qPrintable(error.message()));
    }
    const QJsonObject manifest{
        {QStringLiteral("format"), int(formatVersion)},
        {QStringLiteral("application_version"), applicationVersion},
        {QStringLiteral("schema_version"), schemaVersion},
        {QStringLiteral("counted"), counted},
        {QStringLiteral("created_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {QStringLiteral("encrypted"), !password.isEmpty()},
        {QStringLiteral("tables"), counts},
        {QStringLiteral("members"), members},
    };
    const QByteArray manifestBytes = QJsonDocument(manifest).toJson(QJsonDocument::Indented);
    writeMemberHeader(out, manifestMember, manifestBytes.size());
    out.write(manifestBytes);
    out.finish();

    if (::fsync(fd) != 0)
        throw storageError(QStringLiteral("Không ghi được tệp %1").arg(outputPath));
    if (::close(fd) != 0) {
        finished = true; // closed: the guard must not close it again
        ::unlink(partName.constData());
        throw storageError(QStringLiteral("Không ghi được tệp %1").arg(outputPath));
    }
    finished = true;
    if (::rename(partName.constData(), QFile::encodeName(outputPath).constData()) != 0) {
        const BackupError error =
            storageError(QStringLiteral("Không ghi được tệp %1").arg(outputPath));
        ::unlink(partName.constData());
        throw error;
    }
    if (progress)
        progress(total, total);
}

bool needsPassword(const QString& path)
{
    FrameReader reader(path);
    return reader.header().encrypted();
}

Manifest extractBackup(const QString& path, const QString& password, const QString& stagingDir,
                       const Progress& progress)
{
    FrameReader reader(path);
    reader.unlock(password);

    if (QFileInfo::exists(stagingDir) && !QDir(stagingDir).removeRecursively())
        throw BackupError(BackupError::Kind::Storage,
                          QStringLiteral("Không xoá được thư mục tạm %1.").arg(stagingDir));
    if (::mkdir(QFile::encodeName(stagingDir).constData(), 0700) != 0)
        throw storageError(QStringLiteral("Không tạo được thư mục %1").arg(stagingDir));
    bool kept = false;
    auto removeStaging = qScopeGuard([&] {
        if (!kept)
            QDir(stagingDir).removeRecursively();
    });

    const qint64 total = reader.fileSize();
    QMap<QString, Member> extracted;
    QByteArray manifestBytes;
    bool sawManifest = false;
    QByteArray chunk(256 * 1024, '\0');
    for (;;) {
        char type = 0;
        reader.read(&type, 1);
        if (type == 'E')
            break;
        if (type != 'F' || sawManifest || extracted.size() >= maxMembers)
            throw damaged();
        const QByteArray lengthBytes = reader.read(2);
        const quint16 nameLength = qFromBigEndian<quint16>(lengthBytes.constData());
        if (nameLength == 0 || nameLength > maxNameBytes)
            throw damaged();
        const QByteArray nameUtf8 = reader.read(nameLength);
        const QString name = QString::fromUtf8(nameUtf8);
        if (name.toUtf8() != nameUtf8 || !isSafeMemberName(name) || extracted.contains(name))
            throw damaged();
        const QByteArray sizeBytes = reader.read(8);
        const quint64 size = qFromBigEndian<quint64>(sizeBytes.constData());
        if (size > quint64(std::numeric_limits<qint64>::max()))
            throw damaged();

        if (name == manifestMember) {
            if (qint64(size) > maxManifestBytes)
                throw damaged();
            manifestBytes = reader.read(qint64(size));
            sawManifest = true;
            continue;
        }

        const QString target =
            QDir(stagingDir).filePath(name == databaseMember ? name : name.mid(filesPrefix.size()));
        QDir().mkpath(QFileInfo(target).absolutePath());
        const QByteArray targetName = QFile::encodeName(target);
        const int fd = ::open(targetName.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            throw storageError(QStringLiteral("Không ghi được tệp %1").arg(target));
        auto closeFd = qScopeGuard([fd] { ::close(fd); });
        QCryptographicHash hash(QCryptographicHash::Sha256);
        qint64 left = qint64(size);
        while (left > 0) {
            const qint64 take = std::min<qint64>(left, chunk.size());
            reader.read(chunk.data(), take);
            hash.addData(QByteArrayView(chunk.constData(), take));
            writeAll(fd, chunk.constData(), take, target);
            left -= take;
            if (progress && !progress(reader.position(), total))
                throw cancelled();
        }
        if (::fsync(fd) != 0)
            throw storageError(QStringLiteral("Không ghi được tệp %1").arg(target));
        extracted.insert(name, {qint64(size), hash.result()});
    }
    const QByteArray streamHash = reader.streamHash();
    if (reader.read(32, false) != streamHash)
        throw damaged();
    reader.expectEnd();
    if (!sawManifest || !extracted.contains(databaseMember))
        throw damaged();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(manifestBytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw damaged();
    const QJsonObject json = document.object();
    const QJsonArray members = json.value(QStringLiteral("members")).toArray();
    if (members.size() != extracted.size())
        throw damaged();
    for (const QJsonValue& value : members) {
        const QJsonObject member = value.toObject();
        const QString name = member.value(QStringLiteral("name")).toString();
        const auto found = extracted.constFind(name);
        if (found == extracted.cend() ||
            qint64(member.value(QStringLiteral("size")).toDouble(-1)) != found->size ||
            member.value(QStringLiteral("sha256")).toString().toLatin1() != found->sha256.toHex())
            throw damaged();
    }

    Manifest manifest;
    manifest.json = json;
    manifest.applicationVersion = json.value(QStringLiteral("application_version")).toString();
    manifest.schemaVersion = json.value(QStringLiteral("schema_version")).toInt(-1);
    manifest.createdAt = json.value(QStringLiteral("created_at")).toString();
    const QJsonObject counts = json.value(QStringLiteral("tables")).toObject();
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        manifest.tableCounts.insert(it.key(), qint64(it.value().toDouble(-1)));

    // The members are what was written; now the database they make must be sound and hold
    // what the manifest says before anything of the current data is touched.
    const QString database = QDir(stagingDir).filePath(databaseMember);
    const integrity::CheckResult check = integrity::quickCheck(database);
    if (!check.sound)
        throw damaged();
    try {
        const int stored = integrity::storedSchemaVersion(database);
        if (stored != manifest.schemaVersion)
            throw damaged();
        if (stored > LocalDatabase::schemaVersion)
            throw BackupError(BackupError::Kind::TooNew,
                              QStringLiteral("Bản sao lưu này do phiên bản mới hơn của ứng dụng "
                                             "tạo ra; hãy cập nhật ứng dụng trước khi khôi phục."));
        if (integrity::tableCounts(database) != manifest.tableCounts)
            throw damaged();
    } catch (const DatabaseError&) {
        throw damaged();
    }
    kept = true;
    return manifest;
}

} // namespace velmora::backup
