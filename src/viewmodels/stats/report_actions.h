#pragma once

#include <QByteArray>
#include <QDate>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace velmora
{

class Ct12Kv8Service;
class SaveDialog;

// The file names the report workbooks are offered under.
namespace report_files
{
// The template as it ships, for the officer to fill by hand.
QString blankFormName();
// After "Lưu & Xuất": the period as typed (trimmed), every "/" made "-".
QString savedReportName(const QString& period);
// A quick export carries the month it was made in.
QString quickExportName(const QDate& today);
// The period a form starts from when nothing was saved yet: this month, "05/2024".
QString currentPeriod(const QDate& today);
} // namespace report_files

// What the statistics screen and the report screen share: the busy flag and the one way
// an export runs. While one runs a second press does nothing; a failure shows "Lỗi: " and
// the error; a cancelled save dialog is no failure. A screen closed meanwhile is never
// touched: the continuation is bound to this object.
class ReportActionRunner : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)

public:
    bool isBusy() const { return busy_; }
    // The date file names and default periods use; today unless a test says otherwise.
    void setToday(std::function<QDate()> today) { today_ = std::move(today); }

signals:
    void busyChanged();
    // An export that was started has ended, whatever its outcome (tests wait for it).
    void actionFinished(bool succeeded);

protected:
    ReportActionRunner(Ct12Kv8Service* service, SaveDialog* saveDialog, QObject* parent);

    Ct12Kv8Service& service() const;
    SaveDialog& saveDialog() const;
    QDate today() const { return today_(); }

    // Starts the workbook, offers it under fileName and, once saved (or the dialog
    // cancelled), runs afterSave. Returns false when an export was already running.
    bool _run(const std::function<QFuture<QByteArray>()>& start, QString fileName,
              std::function<void()> afterSave = {});

private:
    void setBusy(bool busy);

    Ct12Kv8Service* service_;
    SaveDialog* saveDialog_;
    std::function<QDate()> today_;
    bool busy_ = false;
};

} // namespace velmora
