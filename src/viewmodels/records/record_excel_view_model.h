#pragma once

#include "services/excel/excel_io_service.h"
#include "viewmodels/records/record_rows.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

namespace velmora
{

class FileChooser;
class SaveDialog;

// What the pane's "Excel" menu decides: which items a table offers, the file names, the
// chooser and save dialog, progress with "Huỷ" for work longer than half a second, the
// notices, and imported() once an import has run, so the pane reloads.
// Workbooks are read and built on the thread pool; an import writes a batch at a time on
// this thread and yields between batches, so the window keeps drawing.
class RecordExcelViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString table READ table WRITE setTable NOTIFY tableChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(velmora::RecordRows* rows READ rows WRITE setRows NOTIFY rowsChanged)
    Q_PROPERTY(bool available READ isAvailable NOTIFY tableChanged)
    // [{value: "template"|"import"|"export", text}], in menu order.
    Q_PROPERTY(QVariantList menuItems READ menuItems NOTIFY tableChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(bool progressVisible READ isProgressVisible NOTIFY progressVisibleChanged)
    Q_PROPERTY(QString progressTitle READ progressTitle NOTIFY progressChanged)
    Q_PROPERTY(int progressDone READ progressDone NOTIFY progressChanged)
    Q_PROPERTY(int progressTotal READ progressTotal NOTIFY progressChanged)

public:
    static constexpr int progressDelayMs = 500;
    // How long one import batch may hold this thread.
    static constexpr int batchBudgetMs = 40;

    // Built by QML: the process-wide database, save dialog and the platform's chooser.
    explicit RecordExcelViewModel(QObject* parent = nullptr);
    // Tests bring their own parts; they must outlive the view-model.
    RecordExcelViewModel(ExcelIoService& excel, FileChooser& chooser, SaveDialog& saveDialog,
                         QObject* parent = nullptr);
    ~RecordExcelViewModel() override;

    QString table() const { return table_; }
    void setTable(const QString& table);
    QString title() const { return title_; }
    void setTitle(const QString& title);
    RecordRows* rows() const { return rows_; }
    void setRows(RecordRows* rows);

    bool isAvailable() const;
    QVariantList menuItems() const;
    bool isBusy() const { return busy_; }
    bool isProgressVisible() const { return progressVisible_; }
    QString progressTitle() const { return progressTitle_; }
    int progressDone() const { return progressDone_; }
    int progressTotal() const { return progressTotal_; }

    // The date export file names carry; today unless a test says otherwise.
    void setToday(std::function<QDate()> today) { today_ = std::move(today); }

    // One of the menu's values; anything the table does not offer is ignored.
    Q_INVOKABLE void trigger(const QString& value);
    Q_INVOKABLE void downloadTemplate();
    Q_INVOKABLE void importExcel();
    Q_INVOKABLE void exportExcel();
    // "Huỷ" of the progress dialog: an import keeps what it wrote, an export saves nothing.
    Q_INVOKABLE void cancel();

signals:
    void tableChanged();
    void titleChanged();
    void rowsChanged();
    void busyChanged();
    void progressChanged();
    void progressVisibleChanged();
    void imported();
    // Work that was started has ended, whatever its outcome (for tests and the dialog).
    void finished();

private:
    void init();
    void begin(const QString& progressTitle, int total);
    void end();
    void setProgressDone(int done);
    void setProgressVisible(bool visible);
    void runImportStep();
    void finishImport();
    std::shared_ptr<const QList<Row>> currentRecords() const;

    ExcelIoService& excel_;
    FileChooser& chooser_;
    SaveDialog& saveDialog_;

    QString table_;
    QString title_;
    QPointer<RecordRows> rows_;
    std::function<QDate()> today_;

    bool busy_ = false;
    bool progressVisible_ = false;
    QString progressTitle_;
    int progressDone_ = 0;
    int progressTotal_ = 0;
    QTimer progressDelay_;
    QTimer exportPoll_;

    std::unique_ptr<TableImport> import_;
    bool cancelRequested_ = false;
    std::shared_ptr<ExportProgress> exportProgress_;
};

} // namespace velmora
