#include "small_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora
{

namespace
{

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes a descriptor once, whatever way the function is left.
class Descriptor
{
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // close() can report a write-back failure (NFS, quotas): it must be checked.
    int release()
    {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

bool writeAll(int fd, QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

mode_t modeFor(const QByteArray& target, FileAccess access)
{
    if (access == FileAccess::OwnerOnly)
        return 0600;
    struct stat existing {
    };
    if (::lstat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        return existing.st_mode & 07777;
    return 0644;
}

// Takes away what group and others may do, and nothing else: a folder or file its owner made
// read-only stays read-only.
void removeGroupAndOthers(const char* path, mode_t mode)
{
    if ((mode & 077) != 0)
        ::chmod(path, mode & 07700);
}

int tightenEntry(const char* path, const struct stat* status, int kind, struct FTW*)
{
    if (kind == FTW_D || kind == FTW_DP || (kind == FTW_F && S_ISREG(status->st_mode)))
        removeGroupAndOthers(path, status->st_mode);
    return 0; // best effort: keep walking
}

} // namespace

QString writeFileAtomically(const QString& path, QByteArrayView bytes, FileAccess access)
{
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    QByteArray temporary =
        QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()) + ".XXXXXX";
    // mkstemp creates the file exclusively with mode 0600: nothing already at that name,
    // a link included, is ever opened.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return systemReason(errno);
    Descriptor file(fd);
    auto failWith = [&](int error) {
        if (file.get() >= 0)
            file.release();
        ::unlink(temporary.constData());
        return systemReason(error);
    };
    if (!writeAll(file.get(), bytes))
        return failWith(errno);
    const mode_t mode = modeFor(target, access);
    if (mode != 0600 && ::fchmod(file.get(), mode) != 0)
        return failWith(errno);
    // On a full disk the data may only fail to reach the disk here.
    if (::fsync(file.get()) != 0)
        return failWith(errno);
    if (file.release() != 0)
        return failWith(errno);
    if (::rename(temporary.constData(), target.constData()) != 0)
        return failWith(errno);
    // The rename itself survives a power cut only once the folder is flushed too; some file
    // systems cannot flush a folder, which costs durability but not the content.
    const int folder = ::open(QFile::encodeName(info.absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return QString();
}

SmallFileRead readSmallFile(const QString& path, qint64 maxBytes, QByteArray& bytes)
{
    // O_NOFOLLOW refuses a link; O_NONBLOCK keeps a FIFO from hanging the open.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return SmallFileRead::Missing;
        if (errno == ELOOP)
            return SmallFileRead::Refused;
        return SmallFileRead::Unreadable;
    }
    Descriptor file(fd);
    struct stat status {
    };
    if (::fstat(fd, &status) != 0)
        return SmallFileRead::Unreadable;
    if (!S_ISREG(status.st_mode) || status.st_size > maxBytes)
        return SmallFileRead::Refused;
    QByteArray content;
    content.resize(qsizetype(maxBytes) + 1);
    qsizetype total = 0;
    // Read to the end rather than trusting the size: the file may grow meanwhile.
    while (total < content.size()) {
        const ssize_t got = ::read(fd, content.data() + total, size_t(content.size() - total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return SmallFileRead::Unreadable;
        }
        if (got == 0)
            break;
        total += got;
    }
    if (total > maxBytes)
        return SmallFileRead::Refused;
    content.truncate(total);
    bytes = std::move(content);
    return SmallFileRead::Ok;
}

bool makePrivateFolder(const QString& path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString prefix;
    for (const QString& part : parts) {
        prefix += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(prefix);
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    const QByteArray leaf = QFile::encodeName(absolute);
    struct stat status {
    };
    if (::stat(leaf.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    if (status.st_uid == ::geteuid())
        removeGroupAndOthers(leaf.constData(), status.st_mode);
    return true;
}

void tightenPrivateTree(const QString& path)
{
    // FTW_PHYS: links are reported as links, never followed out of the folder.
    ::nftw(QFile::encodeName(path).constData(), tightenEntry, 16, FTW_PHYS);
}

} // namespace velmora
