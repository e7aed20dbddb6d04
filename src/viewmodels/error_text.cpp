#include "error_text.h"

#include "data/errors.h"
#include "data/local_database.h"
#include "data_integrity.h"

#include <QException>
#include <QList>
#include <QRegularExpression>

namespace velmora
{

namespace
{

struct SystemError {
    // Fragments of SQLite's, Qt's and the C library's texts, compared case-insensitively.
    QList<QLatin1StringView> fragments;
    QString sentence;
};

const QList<SystemError>& systemErrors()
{
    // Order matters: a read-only file system also reads as "permission denied" in some
    // texts, and the more specific sentence wins.
    static const QList<SystemError> errors{
        {{QLatin1StringView("database or disk is full"), QLatin1StringView("no space left"),
          QLatin1StringView("disk full"), QLatin1StringView("quota exceeded")},
         QStringLiteral("Ổ đĩa đã đầy. Hãy giải phóng dung lượng trống rồi thử lại.")},
        {{QLatin1StringView("readonly database"), QLatin1StringView("read-only"),
          QLatin1StringView("read only"), QLatin1StringView("is not writable"),
          QLatin1StringView("unable to open database file")},
         QStringLiteral("Không ghi được vào thư mục dữ liệu vì nó chỉ cho phép đọc. Hãy "
                        "kiểm tra quyền ghi của thư mục (hoặc ổ đĩa) rồi mở lại ứng dụng.")},
        {{QLatin1StringView("database is locked"), QLatin1StringView("database table is locked"),
          QLatin1StringView("resource busy"), QLatin1StringView("locked")},
         QStringLiteral("Dữ liệu đang được một chương trình khác sử dụng. Hãy đóng chương "
                        "trình đó (hoặc cửa sổ Velmora còn mở) rồi thử lại.")},
        {{QLatin1StringView("malformed"), QLatin1StringView("not a database"),
          QLatin1StringView("corrupt")},
         QStringLiteral("Tệp dữ liệu bị hỏng. Hãy khôi phục từ một bản sao lưu hoặc nhờ "
                        "người hỗ trợ kiểm tra tệp.")},
        {{QLatin1StringView("permission denied"), QLatin1StringView("access denied"),
          QLatin1StringView("operation not permitted"), QLatin1StringView("access permission")},
         QStringLiteral("Tài khoản máy tính này không có quyền mở tệp hoặc thư mục dữ liệu. "
                        "Hãy kiểm tra quyền truy cập của thư mục.")},
        {{QLatin1StringView("no such file"), QLatin1StringView("not found"),
          QLatin1StringView("does not exist")},
         QStringLiteral("Không tìm thấy tệp hoặc thư mục cần dùng. Hãy kiểm tra lại đường "
                        "dẫn hoặc ổ đĩa chứa dữ liệu.")},
    };
    return errors;
}

// While the start-up check has not answered, or a damaged data file waits for the officer's
// word, every connection is read-only on purpose: a refused write is that hold, not the
// folder's permissions (which it is, for a read-only folder).
QString sentenceFor(const SystemError& error)
{
    if (LocalDatabase::writesAllowed() || &error != &systemErrors().at(1) ||
        LocalDatabase::folderReadOnly())
        return error.sentence;
    if (DataIntegrity::instance().checking())
        return QStringLiteral("Ứng dụng đang kiểm tra tệp dữ liệu; hãy thử lại sau giây lát.");
    return QStringLiteral("Ứng dụng đang tạm dừng ghi vì tệp dữ liệu có thể bị hỏng. Hãy "
                          "chọn \"Sao lưu ngay\" hoặc \"Khôi phục từ bản sao lưu\" trên "
                          "thanh cảnh báo, hoặc \"Vẫn ghi tiếp\" nếu chắc chắn.");
}

// A library's bare class name in place of a message ("std::exception", "std::bad_alloc",
// "Unknown exception"): nothing the officer can read, so a sentence goes in front.
bool isBareExceptionName(const QString& technical)
{
    static const QRegularExpression name(
        QStringLiteral("^\\s*(std::[\\w:]+|[\\w:]*(?:Exception|exception)|unknown exception)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    return name.match(technical).hasMatch();
}

} // namespace

QString userErrorText(const QString& technical)
{
    if (isBareExceptionName(technical))
        return QStringLiteral("Đã xảy ra lỗi ngoài dự kiến. Hãy thử lại; nếu lỗi còn lặp lại, "
                              "hãy báo người hỗ trợ.\nChi tiết: ") +
               technical.trimmed();
    for (const SystemError& error : systemErrors()) {
        for (QLatin1StringView fragment : error.fragments) {
            const qsizetype at = technical.indexOf(fragment, 0, Qt::CaseInsensitive);
            if (at < 0)
                continue;
            // Our own words before the system's ("Không xoá được phiên đăng nhập đã lưu:
            // database is locked") stay in front; only the system's part is explained.
            const qsizetype split = technical.lastIndexOf(QStringLiteral(": "), at);
            const QString context = split < 0 ? QString() : technical.left(split + 2);
            const QString detail = split < 0 ? technical : technical.mid(split + 2);
            return context + sentenceFor(error) + QStringLiteral("\nChi tiết: ") + detail;
        }
    }
    return technical;
}

void withThrown(const std::exception& error,
                const std::function<void(const std::exception* thrown)>& use)
{
    // The wrapper's what() is only "std::exception": the failure itself is inside.
    if (const auto* wrapped = dynamic_cast<const QUnhandledException*>(&error)) {
        if (const std::exception_ptr inner = wrapped->exception()) {
            try {
                std::rethrow_exception(inner);
            } catch (const std::exception& cause) {
                withThrown(cause, use);
                return;
            } catch (...) {
                use(nullptr);
                return;
            }
        }
    }
    use(&error);
}

QString exceptionText(const std::exception& error)
{
    QString text = QString::fromUtf8(error.what());
    bool ours = false;
    withThrown(error, [&](const std::exception* thrown) {
        if (const auto* own = dynamic_cast<const VelmoraError*>(thrown)) {
            text = own->message();
            ours = true;
        } else if (thrown) {
            text = QString::fromUtf8(thrown->what());
        }
    });
    if (ours)
        return text;
    // Only a bare class name is put in words here: a system text is explained once, by
    // userErrorText where it is shown.
    return isBareExceptionName(text) ? userErrorText(text) : text;
}

} // namespace velmora
