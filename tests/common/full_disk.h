#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace velmora::test
{

// A real small file system (tmpfs) that tests can fill up, so a full disk is met by the real
// system calls. Mounting needs root, which CI has; elsewhere isMounted() is false and the test
// skips.
class SmallDisk
{
public:
    explicit SmallDisk(int kilobytes = 256)
    {
        const QString options = QStringLiteral("size=%1k,mode=0700").arg(kilobytes);
        mounted_ =
            dir_.isValid() &&
            QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               options, QStringLiteral("tmpfs"), dir_.path()}) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), dir_.path()});
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool isMounted() const { return mounted_; }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

    // Takes every free block, so the next write of any size fails with "no space".
    void fill()
    {
        QFile filler(dir_.filePath(QStringLiteral(".filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        const QByteArray byte(1, 'x');
        while (filler.write(byte) == 1 && filler.flush()) {
        }
    }
    // Gives the space back.
    void empty() { QFile::remove(dir_.filePath(QStringLiteral(".filler"))); }
    // Turns the whole disk read-only, as a write-protected stick is.
    bool makeReadOnly()
    {
        return mounted_ && QProcess::execute(QStringLiteral("mount"),
                                             {QStringLiteral("-o"), QStringLiteral("remount,ro"),
                                              dir_.path()}) == 0;
    }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

} // namespace velmora::test
