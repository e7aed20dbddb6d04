/*
 * Decides whether this process may write to the database, by setting the write and read-only flags
 * of LocalDatabase. A check holds writes, reads the file on the thread pool, and its answer either
 * lifts the hold or records the damage. After damage the hold stays until allowWrites is called,
 * which has no effect in a read-only folder. The banner text is worked out from the same state.
 */
#include "data_integrity.h"

#include "data/integrity.h"
#include "data/local_database.h"

#include <QQmlEngine>
#include <QtConcurrent/QtConcurrentRun>

namespace velmora
{

DataIntegrity& DataIntegrity::instance()
{
    // Created on first use and not deleted, so no destructor runs for it at exit while other
    // objects may still use it.
    static DataIntegrity* integrity = new DataIntegrity;
    return *integrity;
}

DataIntegrity* DataIntegrity::create(QQmlEngine*, QJSEngine*)
{
    // Without this the QML engine would take ownership of the singleton and delete it along with
    // itself.
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

QFuture<void> DataIntegrity::check(const QString& databasePath)
{
    // A write made before the answer could land in a damaged file and spread the damage.
    checking_ = true;
    LocalDatabase::setWritesAllowed(false);
    return QtConcurrent::run([databasePath] { return integrity::quickCheck(databasePath); })
        .then(this,
              [this](integrity::CheckResult result) { report(result.sound, result.problem); });
}

void DataIntegrity::holdForReadOnlyFolder()
{
    LocalDatabase::setFolderReadOnly(true);
    emit changed();
}

bool DataIntegrity::readOnlyFolder() const
{
    return LocalDatabase::folderReadOnly();
}

void DataIntegrity::report(bool sound, const QString& problem)
{
    checking_ = false;
    if (sound) {
        LocalDatabase::setWritesAllowed(true);
        return;
    }
    // From here on no connection of this process changes the file until the user decides.
    LocalDatabase::setWritesAllowed(false);
    damaged_ = true;
    writesHeld_ = true;
    problem_ = problem;
    qWarning("the data file failed its check: %s", qPrintable(problem));
    emit changed();
}

QString DataIntegrity::bannerText() const
{
    // The folder comes first because allowWrites cannot help there; damage is only added as a
    // second sentence.
    if (readOnlyFolder())
        return QStringLiteral("Thư mục dữ liệu chỉ cho phép đọc: ứng dụng mở dữ liệu để xem, "
                              "không ghi được thay đổi nào. Hãy cho phép ghi vào thư mục rồi "
                              "mở lại ứng dụng.") +
               (damaged_ ? QStringLiteral(" Tệp dữ liệu còn bị hỏng.") : QString());
    if (!damaged_)
        return {};
    if (writesHeld_)
        return QStringLiteral("Tệp dữ liệu bị hỏng. Để không mất thêm dữ liệu, ứng dụng đang "
                              "tạm ngừng ghi vào tệp này. Hãy sao lưu ngay rồi khôi phục từ "
                              "một bản sao lưu còn tốt.");
    return QStringLiteral("Tệp dữ liệu bị hỏng. Nên sao lưu ngay rồi khôi phục từ một bản sao "
                          "lưu còn tốt.");
}

void DataIntegrity::allowWrites()
{
    // While the first check is still running writesHeld_ is false, so a call then does not end
    // that hold early.
    if (!writesHeld_ || readOnlyFolder())
        return;
    LocalDatabase::setWritesAllowed(true);
    // damaged_ stays set, so the banner remains and only changes to its shorter text.
    writesHeld_ = false;
    emit changed();
}

void DataIntegrity::reset()
{
    LocalDatabase::setWritesAllowed(true);
    LocalDatabase::setFolderReadOnly(false);
    damaged_ = false;
    writesHeld_ = false;
    checking_ = false;
    problem_.clear();
    emit changed();
}

} // namespace velmora
