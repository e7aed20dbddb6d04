#include "backup_archive.h"

#include "backup_folders.h"
#include "data/integrity.h"
#include "data/local_database.h"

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
#include <future>
#include <limits>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <system_error>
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

BackupError cryptoFailure()
{
    return BackupError(BackupError::Kind::Storage, QStringLiteral("Mã hoá thất bại."));
}

// SHA-256 through OpenSSL, which uses the processor's SHA instructions: several times faster
// than QCryptographicHash, and every byte of a backup goes through it twice.
class Sha256
{
public:
    Sha256()
    {
        if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1)
            throw cryptoFailure();
    }
    void add(const char* data, qint64 size)
    {
        if (size > 0 && EVP_DigestUpdate(ctx_.get(), data, size_t(size)) != 1)
            throw cryptoFailure();
    }
    // The digest of what was added so far; adding may go on afterwards.
    QByteArray result() const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(),
                                                                     EVP_MD_CTX_free);
        QByteArray digest(32, '\0');
        unsigned int length = 0;
        if (!copy || EVP_MD_CTX_copy_ex(copy.get(), ctx_.get()) != 1 ||
            EVP_DigestFinal_ex(copy.get(), reinterpret_cast<unsigned char*>(digest.data()),
                               &length) != 1 ||
            length != 32)
            throw cryptoFailure();
        return digest;
    }
    static QByteArray of(const QByteArray& bytes)
    {
        Sha256 hash;
        hash.add(bytes.constData(), bytes.size());
        return hash.result();
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

// Member bytes feed two hashes (the member's and the whole stream's), the costliest work of
// a backup: a large block is hashed twice side by side on two cores; a small one slice by
// slice, so the second pass over a slice finds it still in the processor's cache.
void hashBoth(Sha256& stream, Sha256* member, const char* data, qint64 size)
{
    constexpr qint64 parallelFrom = 256 * 1024;
    if (member && size >= parallelFrom) {
        std::future<void> other;
        try {
            other = std::async(std::launch::async, [=] { member->add(data, size); });
        } catch (const std::system_error&) {
            // No thread to be had: the same work, one hash after the other.
        }
        stream.add(data, size);
        if (other.valid())
            other.get();
        else
            member->add(data, size);
        return;
    }
    constexpr qint64 slice = 64 * 1024;
    for (qint64 at = 0; at < size; at += slice) {
        const qint64 take = std::min(slice, size - at);
        stream.add(data + at, take);
        if (member)
            member->add(data + at, take);
    }
}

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
    keys.verifier = Sha256::of(derived.mid(32)).left(verifierSize);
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

// AES-256-GCM of frames in place, one context for the whole file: the key is expanded once
// and each frame only sets its nonce.
class FrameCipher
{
public:
    FrameCipher(const QByteArray& key, bool encrypt) : encrypt_(encrypt)
    {
        if (!ctx_ || EVP_CipherInit_ex(ctx_.get(), EVP_aes_256_gcm(), nullptr,
                                       reinterpret_cast<const unsigned char*>(key.constData()),
                                       nullptr, encrypt ? 1 : 0) != 1)
            throw cryptoFailure();
    }

    // Encrypting fills tag; decrypting checks it (false when it fails).
    bool run(const QByteArray& nonce, const QByteArray& aad, char* data, int length,
             unsigned char* tag)
    {
        auto* bytes = reinterpret_cast<unsigned char*>(data);
        int outLength = 0;
        if (EVP_CipherInit_ex(ctx_.get(), nullptr, nullptr, nullptr,
                              reinterpret_cast<const unsigned char*>(nonce.constData()),
                              encrypt_ ? 1 : 0) != 1)
            return false;
        if (EVP_CipherUpdate(ctx_.get(), nullptr, &outLength,
                             reinterpret_cast<const unsigned char*>(aad.constData()),
                             int(aad.size())) != 1)
            return false;
        if (length > 0 && EVP_CipherUpdate(ctx_.get(), bytes, &outLength, bytes, length) != 1)
            return false;
        if (!encrypt_ && EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag) != 1)
            return false;
        int finalLength = 0;
        if (EVP_CipherFinal_ex(ctx_.get(), bytes + outLength, &finalLength) != 1)
            return false;
        if (encrypt_ && EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_GET_TAG, tagSize, tag) != 1)
            return false;
        return true;
    }

private:
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx_{EVP_CIPHER_CTX_new(),
                                                                         EVP_CIPHER_CTX_free};
    bool encrypt_;
};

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

// A file read from start to end: opened, sized and closed in one place. The open file
// keeps its bytes even if the application replaces it meanwhile (files are replaced by
// renaming), so the size taken at opening holds.
class InputFile
{
public:
    explicit InputFile(const QString& path) : path_(path)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat info {
        };
        if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
            if (fd_ >= 0)
                ::close(fd_);
            throw storageError(QStringLiteral("Không đọc được tệp %1").arg(path));
        }
        size_ = info.st_size;
#ifdef POSIX_FADV_SEQUENTIAL
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    }
    ~InputFile()
    {
        ::close(fd_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    qint64 size() const
    {
        return size_;
    }
    // As many of size bytes as are left (fewer only at the end); throws on a read error.
    qint64 readUpTo(char* data, qint64 size)
    {
        qint64 got = 0;
        while (got < size) {
            const ssize_t n = ::read(fd_, data + got, size_t(size - got));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw storageError(QStringLiteral("Không đọc được tệp %1").arg(path_));
            }
            if (n == 0)
                break;
            got += n;
        }
        return got;
    }

private:
    QString path_;
    int fd_ = -1;
    qint64 size_ = 0;
};

// Hands what a file has been given so far to the disk while more is being made, so that the
// flush that makes it durable does not find all of it still waiting in memory.
class WriteBehind
{
public:
    explicit WriteBehind(int fd, qint64 alreadyWritten = 0) : fd_(fd), written_(alreadyWritten) {}
    void wrote(qint64 bytes, bool force = false)
    {
        written_ += bytes;
#ifdef __linux__
        constexpr qint64 stride = 8 << 20;
        if (written_ > flushed_ && (force || written_ - flushed_ >= stride)) {
            ::sync_file_range(fd_, flushed_, written_ - flushed_, SYNC_FILE_RANGE_WRITE);
            flushed_ = written_;
        }
#else
        Q_UNUSED(force);
#endif
    }

private:
    int fd_;
    qint64 written_;
    qint64 flushed_ = 0;
};

// Cuts the record stream into frames and writes them, encrypted when a key is given. The
// frame being filled is the only buffer: members are read straight into it, hashed there,
// sealed in place and written with one call per frame.
class FrameWriter
{
public:
    FrameWriter(int fd, QString path, Header header, const QByteArray& key)
        : fd_(fd), path_(std::move(path)), header_(std::move(header)),
          frame_(4 + frameSize + tagSize, '\0')
    {
        if (!key.isEmpty())
            cipher_ = std::make_unique<FrameCipher>(key, true);
        writeAll(fd_, header_.bytes.constData(), headerSize, path_);
        hash_.add(header_.bytes.constData(), headerSize);
    }

    // Where the next bytes of the stream go, and how many fit there.
    char* room(qint64& space)
    {
        if (fill_ == frameSize)
            emitFrame(false);
        space = frameSize - fill_;
        return payload() + fill_;
    }
    // The next count bytes were put at room(); they count toward member's hash too.
    void commit(qint64 count, Sha256* member = nullptr)
    {
        hashBoth(hash_, member, payload() + fill_, count);
        fill_ += count;
    }

    void write(const char* data, qint64 size, bool hashed = true)
    {
        while (size > 0) {
            qint64 space = 0;
            char* at = room(space);
            const qint64 take = std::min(size, space);
            std::memcpy(at, data, size_t(take));
            if (hashed)
                commit(take);
            else
                fill_ += take;
            data += take;
            size -= take;
        }
    }
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }

    void finish()
    {
        write("E", 1);
        write(hash_.result().constData(), 32, false);
        emitFrame(true);
    }

private:
    char* payload() { return frame_.data() + 4; }

    void emitFrame(bool last)
    {
        qToBigEndian(quint32(fill_) | (last ? lastFrameBit : 0u), frame_.data());
        qint64 length = 4 + fill_;
        if (cipher_) {
            auto* tag = reinterpret_cast<unsigned char*>(payload() + fill_);
            if (!cipher_->run(frameNonce(header_, index_), frameAad(header_, index_, last),
                              payload(), int(fill_), tag))
                throw cryptoFailure();
            length += tagSize;
        }
        writeAll(fd_, frame_.constData(), length, path_);
        writeBehind_.wrote(length);
        fill_ = 0;
        ++index_;
    }

    int fd_;
    QString path_;
    Header header_;
    std::unique_ptr<FrameCipher> cipher_;
    QByteArray frame_; // length word, payload, room for the tag
    qint64 fill_ = 0;
    quint64 index_ = 0;
    WriteBehind writeBehind_{fd_, headerSize};
    Sha256 hash_;
};

// Reads the header and gives back the record stream, frame by frame.
class FrameReader
{
public:
    explicit FrameReader(const QString& path) : file_(path), frame_(frameSize + tagSize, '\0')
    {
        header_.bytes.resize(file_.readUpTo(header_.bytes.data(), headerSize));
        position_ = header_.bytes.size();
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
        hash_.add(header_.bytes.constData(), headerSize);
    }
    const Header& header() const { return header_; }
    qint64 fileSize() const { return file_.size(); }
    qint64 position() const { return position_; }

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
        cipher_ = std::make_unique<FrameCipher>(keys.key, false);
    }

    // The next stream bytes, at most size of them, where they lie in the current frame;
    // hashed into the stream's hash and into member's.
    const char* take(qint64 size, qint64& taken, Sha256* member = nullptr)
    {
        if (offset_ == length_)
            nextFrame();
        const char* at = frame_.constData() + offset_;
        taken = std::min(size, length_ - offset_);
        hashBoth(hash_, member, at, taken);
        offset_ += taken;
        return at;
    }

    // Exactly size bytes of the stream; a stream that ends first is a damaged file.
    void read(char* out, qint64 size, bool hashed = true)
    {
        while (size > 0) {
            if (offset_ == length_)
                nextFrame();
            const qint64 take = std::min(size, length_ - offset_);
            std::memcpy(out, frame_.constData() + offset_, size_t(take));
            if (hashed)
                hash_.add(out, take);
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
        char extra = 0;
        if (offset_ != length_ || !sawLast_ || file_.readUpTo(&extra, 1) != 0)
            throw damaged();
    }

private:
    void nextFrame()
    {
        if (sawLast_)
            throw damaged();
        char lengthBytes[4];
        if (file_.readUpTo(lengthBytes, 4) != 4)
            throw damaged();
        const quint32 word = qFromBigEndian<quint32>(lengthBytes);
        const bool last = (word & lastFrameBit) != 0;
        const qint64 length = word & ~lastFrameBit;
        if (length > frameSize || (length == 0 && !last))
            throw damaged();
        const qint64 sealedLength = length + (cipher_ ? tagSize : 0);
        if (file_.readUpTo(frame_.data(), sealedLength) != sealedLength)
            throw damaged();
        position_ += 4 + sealedLength;
        if (cipher_) {
            auto* tag = reinterpret_cast<unsigned char*>(frame_.data() + length);
            if (!cipher_->run(frameNonce(header_, index_), frameAad(header_, index_, last),
                              frame_.data(), int(length), tag))
                throw damaged();
        }
        length_ = length;
        offset_ = 0;
        sawLast_ = last;
        ++index_;
    }

    InputFile file_;
    qint64 position_ = 0;
    Header header_;
    std::unique_ptr<FrameCipher> cipher_;
    QByteArray frame_; // the current frame, decrypted in place
    qint64 length_ = 0;
    qint64 offset_ = 0;
    quint64 index_ = 0;
    bool sawLast_ = false;
    Sha256 hash_;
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

// Copies a file into the stream, as big as it was when opened.
Member streamFile(FrameWriter& out, const QString& path, const QString& name,
                  const std::function<bool(qint64)>& advance)
{
    InputFile file(path);
    const qint64 size = file.size();
    writeMemberHeader(out, name, size);
    Sha256 hash;
    qint64 left = size;
    while (left > 0) {
        qint64 space = 0;
        char* at = out.room(space);
        const qint64 got = file.readUpTo(at, std::min(left, space));
        if (got <= 0)
            throw BackupError(BackupError::Kind::Storage,
                              QStringLiteral("Tệp %1 thay đổi trong khi sao lưu.").arg(path));
        out.commit(got, &hash);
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
    QStringList written;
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
        Sha256 hash;
        WriteBehind writeBehind(fd);
        qint64 left = qint64(size);
        while (left > 0) {
            qint64 taken = 0;
            const char* at = reader.take(left, taken, &hash);
            writeAll(fd, at, taken, target);
            left -= taken;
            writeBehind.wrote(taken, left == 0);
            if (progress && !progress(reader.position(), total))
                throw cancelled();
        }
        written.append(target);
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
    // Flushed once everything is known good, all files one after the other: the first flush
    // commits the file system's journal for all of them, where a flush after each file made
    // the disk wait once per photo.
    for (const QString& file : written) {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        const bool synced = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!synced)
            throw storageError(QStringLiteral("Không ghi được tệp %1").arg(file));
    }
    kept = true;
    return manifest;
}

} // namespace velmora::backup
