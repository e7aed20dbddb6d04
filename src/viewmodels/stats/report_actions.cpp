/*
 * Names the report workbooks and runs exports one at a time for the view-models derived from
 * ReportActionRunner. _run() raises the busy flag and starts the work; when that ends it offers
 * the bytes for saving, shows a notice, lowers the flag, calls afterSave on success and emits
 * actionFinished last. A null service or save dialog in the constructor means the shared instance
 * is used.
 */
#include "report_actions.h"

#include "data/errors.h"
#include "platform/save_dialog.h"
#include "services/ct12_kv8_service.h"
#include "services/excel/file_share.h"
#include "services/future_util.h"
#include "viewmodels/error_text.h"
#include "viewmodels/notice_service.h"

namespace velmora
{

namespace report_files
{

QString blankFormName()
{
    return QStringLiteral("Mau - CT12 - KV8.xlsx");
}

QString savedReportName(const QString& period)
{
    QString name = period.trimmed();
    // A slash would be read as a folder separator; "05/2024" becomes "05-2024".
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return QStringLiteral("CT12-KV8 - ") + name + QStringLiteral(".xlsx");
}

QString quickExportName(const QDate& today)
{
    // For a day in May 2024 this is "CT12-KV8 - 05-2024.xlsx", the same name savedReportName()
    // gives for the period "05/2024".
    return QStringLiteral("CT12-KV8 - ") + today.toString(QStringLiteral("MM")) + QLatin1Char('-') +
           today.toString(QStringLiteral("yyyy")) + QStringLiteral(".xlsx");
}

QString currentPeriod(const QDate& today)
{
    return today.toString(QStringLiteral("MM")) + QLatin1Char('/') +
           today.toString(QStringLiteral("yyyy"));
}

} // namespace report_files

ReportActionRunner::ReportActionRunner(Ct12Kv8Service* service, SaveDialog* saveDialog,
                                       QObject* parent)
    : QObject(parent), service_(service), saveDialog_(saveDialog),
      today_([] { return QDate::currentDate(); })
{
}

Ct12Kv8Service& ReportActionRunner::service() const
{
    return service_ ? *service_ : Ct12Kv8Service::instance();
}

SaveDialog& ReportActionRunner::saveDialog() const
{
    return saveDialog_ ? *saveDialog_ : SaveDialog::instance();
}

void ReportActionRunner::setBusy(bool busy)
{
    if (busy == busy_)
        return;
    busy_ = busy;
    emit busyChanged();
}

bool ReportActionRunner::_run(const std::function<QFuture<QByteArray>()>& start, QString fileName,
                              std::function<void()> afterSave)
{
    if (busy_)
        return false;
    setBusy(true);
    QFuture<QByteArray> work = guardedStart<QByteArray>(start);
    // Takes the future instead of the bytes, so a failed build is rethrown by done.result() and
    // ends in the catch below.
    work.then(this, [this, fileName = std::move(fileName),
                     afterSave = std::move(afterSave)](QFuture<QByteArray> done) {
        bool succeeded = false;
        try {
            NoticeService::instance().showSaved(
                saveAndShareBytes(saveDialog(), done.result(), fileName));
            succeeded = true;
        } catch (const std::exception& error) {
            NoticeService::instance().showError(exceptionText(error));
        }
        // Lowered before afterSave runs, so a follow-up that starts another export is not turned
        // away.
        setBusy(false);
        if (succeeded && afterSave)
            afterSave();
        emit actionFinished(succeeded);
    });
    return true;
}

} // namespace velmora
