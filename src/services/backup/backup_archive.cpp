#include "backup_archive.h"

#include "backup_folders.h"
#include "data/integrity.h"
#include "data/local_database.h"
#include "data/restored_database.h"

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
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace velmora::backup
{

namespace
{

// The file: a fixed header, then the stream of records cut into frames. A frame is its
// length (the top bit marks the last frame), its bytes and, when encrypted, the AES-GCM tag
// of those bytes; the tag also covers the header, the frame's number and the last-frame
// mark, so frames cannot be swapped, dropped or cut short unnoticed. The stream is records:
// 'F' name size bytes for each member (the manifest last), then 'E' and a closing SHA-256,
// which catches any change to an unencrypted file. In format 1 the closing hash is of the
// header and every stream byte before it; format 2 hashes a member's bytes once, for the
// member's own hash, and the closing hash takes that member hash in place of its bytes (the
// header, every record's framing and the manifest still go in whole). Both are read.
constexpr char magic[16] = {'V', 'E', 'L', 'M', 'O', 'R', 'A',  '-',
                            'B', 'A', 'C', 'K', 'U', 'P', '\n', '\0'};
constexpr int headerSize = 64;
constexpr quint8 formatVersion = 2;      // what is written
constexpr quint8 firstFormatVersion = 1; // the oldest still read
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
// Where the database a backup carries is put while it is read: a hidden name, never one the
// application opens (a member name never starts with a dot).
const QString carriedDatabase = QStringLiteral(".sao-luu-mang-theo.db");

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
// than QCryptographicHash, and every byte of a backup goes through it (twice when reading
// format 1).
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

// Format 1 feeds member bytes to two hashes (the member's and the closing one), slice by
// slice, so the second pass over a slice finds it still in the processor's cache.
void hashBoth(Sha256& stream, Sha256& member, const char* data, qint64 size)
{
    constexpr qint64 slice = 64 * 1024;
    for (qint64 at = 0; at < size; at += slice) {
        const qint64 take = std::min(slice, size - at);
        stream.add(data + at, take);
        member.add(data + at, take);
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

BackupError notARegularFile(const QString& path)
{
    return BackupError(BackupError::Kind::Foreign,
                       QStringLiteral("%1 không phải là một tệp thông thường (có thể là thư mục, "
                                      "ống dẫn hoặc thiết bị) nên không được đọc.")
                           .arg(path));
}

BackupError tooNew()
{
    return BackupError(BackupError::Kind::TooNew,
                       QStringLiteral("Bản sao lưu này do phiên bản mới hơn của ứng dụng "
                                      "tạo ra; hãy cập nhật ứng dụng trước khi khôi phục."));
}

BackupError fileChanged(const QString& path)
{
    return BackupError(BackupError::Kind::Storage,
                       QStringLiteral("Tệp %1 thay đổi trong khi sao lưu.").arg(path));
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
        // Only a regular file is read: a named pipe or a device would block the reader for
        // ever. It is looked at before opening, and opened without waiting, in case it was
        // swapped in between.
        const QByteArray name = QFile::encodeName(path);
        struct stat info {
        };
        if (::stat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode))
            throw notARegularFile(path);
        fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
            if (fd_ >= 0)
                ::close(fd_);
            throw storageError(QStringLiteral("Không đọc được tệp %1").arg(path));
        }
        if (!S_ISREG(info.st_mode)) {
            ::close(fd_);
            throw notARegularFile(path);
        }
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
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

// Hashing is the costliest work of a backup. It runs on a thread of its own, in the order
// it was asked for, while the caller goes on reading and writing; a ticket says when a piece
// of work is done. Without a thread to be had, each piece runs at once.
class HashQueue
{
public:
    HashQueue()
    {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
        }
    }
    ~HashQueue()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    HashQueue(const HashQueue&) = delete;
    HashQueue& operator=(const HashQueue&) = delete;

    // Queues work; returns its ticket.
    quint64 push(std::function<void()> work)
    {
        if (!thread_.joinable()) {
            work();
            return ++done_;
        }
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
            ++pushed_;
        }
        wake_.notify_one();
        return pushed_;
    }
    quint64 lastTicket() const { return thread_.joinable() ? pushed_ : done_; }
    // Waits until the work of ticket and all before it is done; rethrows what it threw.
    void waitFor(quint64 ticket)
    {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return done_ >= ticket || failure_; });
        if (failure_)
            std::rethrow_exception(failure_);
    }
    void waitAll() { waitFor(lastTicket()); }
    bool isDone(quint64 ticket)
    {
        std::lock_guard lock(mutex_);
        return done_ >= ticket && !failure_;
    }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_)
                return; // given up: what is still queued is not wanted
            std::function<void()> work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            std::exception_ptr failure;
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            ++done_;
            if (failure && !failure_)
                failure_ = failure;
            finished_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<std::function<void()>> queue_;
    quint64 pushed_ = 0; // written by the caller's thread only
    quint64 done_ = 0;
    bool stop_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

// Cuts the record stream into frames and writes them, encrypted when a key is given. A few
// frame buffers take turns: members are read straight into one while the bytes of those
// before it are hashed; a full frame is sealed and written once its hashing is done, so
// reading, hashing and writing overlap.
class FrameWriter
{
public:
    FrameWriter(int fd, QString path, Header header, const QByteArray& key)
        : fd_(fd), path_(std::move(path)), header_(std::move(header))
    {
        for (Frame& frame : frames_)
            frame.bytes = QByteArray(4 + frameSize + tagSize, '\0');
        if (!key.isEmpty())
            cipher_ = std::make_unique<FrameCipher>(key, true);
        writeAll(fd_, header_.bytes.constData(), headerSize, path_);
        closing_.bytes = header_.bytes;
    }

    // A member's content hash: made from the bytes as they stream (commit), or, for content
    // hashed elsewhere (commitHashedElsewhere), given before the writer finishes.
    struct MemberHash {
        Sha256 streamed;
        QByteArray given;
        QByteArray digest() const { return given.isEmpty() ? streamed.result() : given; }
    };

    // Where the next bytes of the stream go, and how many fit there.
    char* room(qint64& space)
    {
        if (current().fill == frameSize)
            turn();
        space = frameSize - current().fill;
        return current().payload() + current().fill;
    }
    // Writes a member's record up to its content; returns the hash of its content, which
    // lives as long as the writer (hashing may still be under way when a caller goes).
    MemberHash* beginMember(const QString& name, qint64 size)
    {
        writeRecordHeader(name, size);
        return &memberHashes_.emplace_back();
    }
    // A record's type, name and size; its content follows.
    void writeRecordHeader(const QString& name, qint64 size)
    {
        const QByteArray utf8 = name.toUtf8();
        char fixed[3];
        fixed[0] = 'F';
        qToBigEndian(quint16(utf8.size()), fixed + 1);
        write(fixed, 3);
        write(utf8);
        char sizeBytes[8];
        qToBigEndian(quint64(size), sizeBytes);
        write(sizeBytes, 8);
    }

    // The next count bytes were put at room(); they belong to member's content.
    void commit(qint64 count, MemberHash* member)
    {
        const char* at = current().payload() + current().fill;
        hashes_.push([=] { member->streamed.add(at, count); });
        current().fill += count;
    }
    // The same for content whose hash is being made elsewhere.
    void commitHashedElsewhere(qint64 count) { current().fill += count; }

    // Framing bytes, hashed into the closing hash (unless hashed is false).
    void write(const char* data, qint64 size, bool hashed = true)
    {
        while (size > 0) {
            qint64 space = 0;
            char* at = room(space);
            const qint64 take = std::min(size, space);
            std::memcpy(at, data, size_t(take));
            if (hashed)
                closing_.bytes.append(data, take);
            current().fill += take;
            data += take;
            size -= take;
        }
    }
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }

    // A member's content is complete: the closing hash takes its hash there.
    void endMember(MemberHash* member)
    {
        closing_.members.emplace_back(closing_.bytes.size(), member);
    }
    // Every hash of streamed content asked for so far is done.
    void settle() { hashes_.waitAll(); }

    void finish()
    {
        write("E", 1);
        settle();
        const QByteArray closing = closingHash();
        write(closing.constData(), 32, false);
        while (!full_.empty())
            writeOldest();
        writeFrame(current_, true);
    }

private:
    struct Frame {
        QByteArray bytes; // length word, payload, room for the tag
        qint64 fill = 0;
        quint64 ticket = 0; // the last hashing of its bytes
        char* payload() { return bytes.data() + 4; }
    };
    Frame& current() { return frames_[current_]; }

    // The closing hash goes over the header, the framing and the members' hashes: these few
    // bytes are kept as they pass, and hashed at the end, when every member's hash is known.
    QByteArray closingHash() const
    {
        Sha256 hash;
        qsizetype from = 0;
        for (const auto& [at, member] : closing_.members) {
            hash.add(closing_.bytes.constData() + from, at - from);
            const QByteArray digest = member->digest();
            hash.add(digest.constData(), digest.size());
            from = at;
        }
        hash.add(closing_.bytes.constData() + from, closing_.bytes.size() - from);
        return hash.result();
    }

    // The current frame is full: it waits for its hashing, and full frames whose hashing is
    // done go to the file. The next free buffer takes the next bytes; with none free, the
    // oldest full frame is waited for.
    void turn()
    {
        const int filled = current_;
        current().ticket = hashes_.lastTicket();
        full_.push_back(filled);
        while (!full_.empty() && hashes_.isDone(frames_[full_.front()].ticket))
            writeOldest();
        if (full_.size() == std::size(frames_))
            writeOldest();
        current_ = (filled + 1) % int(std::size(frames_));
    }
    void writeOldest()
    {
        const int oldest = full_.front();
        full_.pop_front();
        writeFrame(oldest, false);
    }

    void writeFrame(int which, bool last)
    {
        Frame& frame = frames_[which];
        hashes_.waitFor(last ? hashes_.lastTicket() : frame.ticket);
        qToBigEndian(quint32(frame.fill) | (last ? lastFrameBit : 0u), frame.bytes.data());
        qint64 length = 4 + frame.fill;
        if (cipher_) {
            auto* tag = reinterpret_cast<unsigned char*>(frame.payload() + frame.fill);
            if (!cipher_->run(frameNonce(header_, index_), frameAad(header_, index_, last),
                              frame.payload(), int(frame.fill), tag))
                throw cryptoFailure();
            length += tagSize;
        }
        writeAll(fd_, frame.bytes.constData(), length, path_);
        writeBehind_.wrote(length);
        frame.fill = 0;
        ++index_;
    }

    int fd_;
    QString path_;
    Header header_;
    std::unique_ptr<FrameCipher> cipher_;
    Frame frames_[2];
    int current_ = 0;
    std::deque<int> full_; // frames waiting to be written, oldest first
    quint64 index_ = 0;
    WriteBehind writeBehind_{fd_, headerSize};
    struct {
        QByteArray bytes;                                       // header and framing, as written
        std::vector<std::pair<qsizetype, MemberHash*>> members; // where each member's hash goes
    } closing_;
    std::deque<MemberHash> memberHashes_;
    HashQueue hashes_; // last: its thread stops before what it works on goes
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
            throw tooNew();
        version_ = quint8(header_.bytes.at(16));
        if (version_ < firstFormatVersion || quint8(header_.bytes.at(17)) > 1)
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

    // The next bytes of member's content, at most size of them, where they lie in the
    // current frame; hashed into member's hash (and in format 1 the closing hash).
    const char* take(qint64 size, qint64& taken, Sha256& member)
    {
        if (offset_ == length_)
            nextFrame();
        const char* at = frame_.constData() + offset_;
        taken = std::min(size, length_ - offset_);
        if (version_ == 1)
            hashBoth(hash_, member, at, taken);
        else
            member.add(at, taken);
        offset_ += taken;
        return at;
    }
    // A member's content is complete; in format 2 the closing hash takes its hash.
    void endMember(const QByteArray& digest)
    {
        if (version_ >= 2)
            hash_.add(digest.constData(), digest.size());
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
    int version_ = formatVersion;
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

struct Member {
    qint64 size = 0;
    QByteArray sha256;
};

// Copies a file into the stream, as big as it was when opened. Its hash is made as it
// streams, known once the writer has settled, unless it is being made elsewhere
// (hashedElsewhere), from the same unchanging file.
std::pair<qint64, FrameWriter::MemberHash*> streamFile(FrameWriter& out, const QString& path,
                                                       const QString& name,
                                                       const std::function<bool(qint64)>& advance,
                                                       bool hashedElsewhere = false)
{
    InputFile file(path);
    const qint64 size = file.size();
    FrameWriter::MemberHash* hash = out.beginMember(name, size);
    qint64 left = size;
    while (left > 0) {
        qint64 space = 0;
        char* at = out.room(space);
        const qint64 got = file.readUpTo(at, std::min(left, space));
        if (got <= 0)
            throw fileChanged(path);
        if (hashedElsewhere)
            out.commitHashedElsewhere(got);
        else
            out.commit(got, hash);
        left -= got;
        if (!advance(got))
            throw cancelled();
    }
    out.endMember(hash);
    return {size, hash};
}

// The size and SHA-256 of a whole file; stops (Cancelled) when asked to.
std::pair<qint64, QByteArray> hashFile(const QString& path, const std::atomic<bool>& stop)
{
    InputFile file(path);
    Sha256 hash;
    QByteArray block(frameSize, Qt::Uninitialized);
    qint64 total = 0;
    while (const qint64 got = file.readUpTo(block.data(), block.size())) {
        if (stop)
            throw cancelled();
        hash.add(block.constData(), got);
        total += got;
    }
    return {total, hash.result()};
}

} // namespace

bool isExcludedFromBackup(const QString& relativePath)
{
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    for (const QString& part : parts)
        if (part.startsWith(QLatin1Char('.')) || part.endsWith(QLatin1String(".part")))
            return true; // temporary files
    // Backups saved inside the data folder: each later backup would carry all the earlier ones.
    if (relativePath.endsWith(QLatin1Char('.') + fileExtension))
        return true;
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

QStringList supportFiles(const QString& dataDir, QStringList* links)
{
    QStringList files;
    const QDir root(dataDir);
    // Links are never followed out of the data folder (nor into a folder they point to);
    // those standing where a file of ours would be are named to the caller.
    QDirIterator it(dataDir, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = root.relativeFilePath(path);
        if (isExcludedFromBackup(relative))
            continue;
        if (info.isSymLink()) {
            if (links)
                links->append(relative);
        } else if (info.isFile()) {
            files.append(relative);
        }
    }
    files.sort();
    if (links)
        links->sort();
    return files;
}

namespace
{

// Runs work on a thread of its own; without a thread to be had, when its result is asked for.
template <typename Work> auto beside(Work&& work)
{
    try {
        return std::async(std::launch::async, std::forward<Work>(work));
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, std::forward<Work>(work));
    }
}

// Waits for work that is running; work that never started (deferred) is dropped.
template <typename T> void waitIfStarted(std::future<T>& work)
{
    if (work.valid() && work.wait_for(std::chrono::seconds(0)) != std::future_status::deferred)
        work.wait();
}

// Waits for work on another thread, telling the progress meanwhile; Cancelled when the
// progress asks to stop.
template <typename T, typename Report> void awaitReporting(std::future<T>& work, Report& report)
{
    while (work.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout)
        if (!report())
            throw cancelled();
}

// The consistent copy of the database a backup carries, made with SQLite's online backup
// while the application goes on writing. Runs beside the streaming of the support files:
// reports the source bytes copied so far, and stops when asked to.
void snapshotDatabase(const QString& databasePath, const QString& snapshot, qint64 databaseBytes,
                      std::atomic<qint64>& copiedBytes, const std::atomic<bool>& stop)
{
    try {
        integrity::copyDatabase(
            databasePath, snapshot,
            [&](qint64 copied, qint64 pages) {
                copiedBytes = pages > 0 ? databaseBytes * copied / pages : 0;
                return !stop;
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
}

// What the manifest says of the database: its tables' counts and schema version. A damaged
// database is still worth carrying as it is (the banner's "make a backup copy now"); its
// manifest then says it could not be counted, and a restore will refuse it at the
// integrity check.
struct DatabaseCounts {
    QJsonObject tables;
    bool counted = true;
    int schemaVersion = 0;
};

DatabaseCounts countDatabase(const QString& snapshot)
{
    DatabaseCounts counts;
    try {
        const QMap<QString, qint64> tables = integrity::tableCounts(snapshot);
        for (auto it = tables.cbegin(); it != tables.cend(); ++it)
            counts.tables.insert(it.key(), it.value());
        counts.schemaVersion = integrity::storedSchemaVersion(snapshot);
    } catch (const DatabaseError& error) {
        counts = {};
        counts.counted = false;
        qWarning("backup of a database that cannot be read whole: %s", qPrintable(error.message()));
    }
    return counts;
}

} // namespace

QStringList writeBackup(const QString& dataDir, const QString& outputPath,
                        const QString& password, const Progress& progress, bool fromDamaged)
{
    const QString databasePath = QDir(dataDir).filePath(databaseMember);
    QStringList links;
    const QStringList files = supportFiles(dataDir, &links);
    const qint64 databaseBytes = QFileInfo(databasePath).size();
    qint64 total = databaseBytes * 2;
    for (const QString& file : files)
        total += QFileInfo(QDir(dataDir).filePath(file)).size();
    // Copying the database counts once and streaming its copy once; the copy's share is
    // reported by the copying thread.
    std::atomic<qint64> copiedBytes{0};
    qint64 streamed = 0;
    auto report = [&] {
        return !progress || progress(std::min(streamed + copiedBytes, total), total);
    };
    auto advance = [&](qint64 bytes) {
        streamed += bytes;
        return report();
    };

    // The consistent copy of the database goes to a private temporary file of the data
    // folder (never to the chosen folder, which may be a shared stick). It is made while the
    // support files stream, on the other core.
    const QString snapshot = QDir(dataDir).filePath(
        QStringLiteral(".sao-luu-%1.db").arg(QDateTime::currentMSecsSinceEpoch()));
    auto removeSnapshot = qScopeGuard([&] {
        for (const char* suffix : {"", "-journal", "-wal", "-shm", ".part"})
            QFile::remove(snapshot + QLatin1String(suffix));
    });
    // Once made, the copy is streamed here while its own thread counts its rows and hashes it:
    // hashing is the costliest work, and this way the two cores share it.
    struct Snapshot {
        DatabaseCounts counts;
        qint64 size = 0;
        QByteArray sha256;
    };
    std::atomic<bool> stopSnapshot{false};
    std::promise<void> copied;
    std::future<void> snapshotCopied = copied.get_future();
    std::future<Snapshot> snapshotDone = beside([&] {
        try {
            snapshotDatabase(databasePath, snapshot, databaseBytes, copiedBytes, stopSnapshot);
        } catch (...) {
            copied.set_exception(std::current_exception());
            throw;
        }
        copied.set_value();
        Snapshot made;
        made.counts = countDatabase(snapshot);
        std::tie(made.size, made.sha256) = hashFile(snapshot, stopSnapshot);
        return made;
    });
    // Whatever ends this early, nothing may still be working on the snapshot when it goes.
    auto stopWork = qScopeGuard([&] {
        stopSnapshot = true;
        waitIfStarted(snapshotDone);
    });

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
    std::vector<std::pair<QString, std::pair<qint64, FrameWriter::MemberHash*>>> streamedMembers;
    for (const QString& file : files)
        streamedMembers.emplace_back(
            filesPrefix + file,
            streamFile(out, QDir(dataDir).filePath(file), filesPrefix + file, advance));

    // The support files are in; the database copy may still be under way.
    if (snapshotDone.wait_for(std::chrono::seconds(0)) == std::future_status::deferred)
        snapshotDone.wait(); // no thread to be had: made here and now
    awaitReporting(snapshotCopied, report);
    snapshotCopied.get();
    copiedBytes = databaseBytes;
    const qint64 snapshotBytes = QFileInfo(snapshot).size();
    const auto database = streamFile(
        out, snapshot, databaseMember,
        [&](qint64 got) {
            return advance(got * databaseBytes / std::max<qint64>(1, snapshotBytes));
        },
        true);
    streamedMembers.emplace_back(databaseMember, database);

    awaitReporting(snapshotDone, report);
    const Snapshot made = snapshotDone.get();
    if (made.size != database.first)
        throw fileChanged(snapshot);
    database.second->given = made.sha256;
    const DatabaseCounts& counts = made.counts;
    out.settle();
    QJsonArray members;
    for (const auto& [name, member] : streamedMembers)
        members.append(QJsonObject{
            {QStringLiteral("name"), name},
            {QStringLiteral("size"), member.first},
            {QStringLiteral("sha256"), QString::fromLatin1(member.second->digest().toHex())}});
    const QJsonObject manifest{
        {QStringLiteral("format"), int(formatVersion)},
        {QStringLiteral("application_version"), applicationVersion},
        {QStringLiteral("schema_version"), counts.schemaVersion},
        {QStringLiteral("counted"), counts.counted},
        {QStringLiteral("source_damaged"), fromDamaged || !counts.counted},
        {QStringLiteral("created_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {QStringLiteral("encrypted"), !password.isEmpty()},
        {QStringLiteral("tables"), counts.tables},
        {QStringLiteral("members"), members},
    };
    const QByteArray manifestBytes = QJsonDocument(manifest).toJson(QJsonDocument::Indented);
    out.writeRecordHeader(manifestMember, manifestBytes.size());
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
    return links;
}

bool needsPassword(const QString& path)
{
    FrameReader reader(path);
    return reader.header().encrypted();
}

Manifest extractBackup(const QString& path, const QString& password, const QString& stagingDir,
                       const Progress& progress, const QString& restoredBy)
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

        const QString target = QDir(stagingDir).filePath(
            name == databaseMember ? carriedDatabase : name.mid(filesPrefix.size()));
        QDir().mkpath(QFileInfo(target).absolutePath());
        const QByteArray targetName = QFile::encodeName(target);
        const int fd = ::open(targetName.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            throw storageError(QStringLiteral("Không ghi được tệp %1").arg(target));
        auto closeFd = qScopeGuard([fd] { ::close(fd); });
        Sha256 hash;
        // The carried database is only read to build the restored one, then removed: sending
        // it to the disk would double the writing of the biggest member for nothing.
        const bool keptMember = name != databaseMember;
        WriteBehind writeBehind(fd);
        qint64 left = qint64(size);
        while (left > 0) {
            qint64 taken = 0;
            const char* at = reader.take(left, taken, hash);
            writeAll(fd, at, taken, target);
            left -= taken;
            if (keptMember)
                writeBehind.wrote(taken, left == 0);
            if (progress && !progress(reader.position(), total))
                throw cancelled();
        }
        written.append(target);
        const QByteArray digest = hash.result();
        reader.endMember(digest);
        extracted.insert(name, {qint64(size), digest});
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

    // The members are what was written. The database among them is read as data only, and
    // the one restored is built from our own schema with its rows copied in; it must hold
    // what the manifest says before anything of the current data is touched.
    const QString carried = QDir(stagingDir).filePath(carriedDatabase);
    const QString database = QDir(stagingDir).filePath(databaseMember);
    if (manifest.schemaVersion > LocalDatabase::schemaVersion)
        throw tooNew();
    // A backup taken because the database was damaged ("Sao lưu ngay") is restored as far as
    // it reads; the officer is warned before confirming.
    manifest.sourceDamaged = json.value(QStringLiteral("source_damaged")).toBool() ||
                             !json.value(QStringLiteral("counted")).toBool(true);
    restored_database::Contents contents;
    try {
        contents = restored_database::rebuild(
            carried, database, restoredBy,
            QStringLiteral("bản sao lưu %1 (tạo lúc %2)")
                .arg(QFileInfo(path).fileName(), manifest.createdAt),
            manifest.sourceDamaged);
    } catch (const restored_database::Refused& refused) {
        if (refused.reason() == restored_database::Refused::Reason::Damaged)
            throw damaged();
        throw BackupError(BackupError::Kind::Foreign, refused.message());
    } catch (const IoError& error) {
        throw BackupError(BackupError::Kind::Storage, error.message());
    } catch (const DatabaseError& error) {
        throw BackupError(BackupError::Kind::Storage, error.message());
    }
    ::unlink(QFile::encodeName(carried).constData());
    written.removeAll(carried);
    written.append(database);
    if (!manifest.sourceDamaged && (contents.schemaVersion != manifest.schemaVersion ||
                                    contents.tableCounts != manifest.tableCounts))
        throw damaged();
    if (manifest.sourceDamaged)
        manifest.tableCounts = contents.tableCounts; // what comes back, as read
    manifest.accountNames = contents.accountNames;
    manifest.partlyRead = contents.partlyRead;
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
