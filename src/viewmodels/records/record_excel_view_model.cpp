/*
 * Runs the template download, the export and the import of one table, one at a time, from the menu
 * choice to the closing notice. Each job checks its preconditions, calls begin(), does its heavy
 * work away from this thread and comes back in a continuation that ends in end(). The busy flag
 * locks out a second job, and the progress fields are shared by all three. Cancelling only raises
 * flags, which the running work notices by itself. An import has a second phase, in which batches
 * are written on this thread through the event loop.
 */
#include "record_excel_view_model.h"

#include "notice_service.h"
#include "platform/file_chooser.h"
#include "platform/save_dialog.h"
#include "services/excel/file_share.h"
#include "services/excel/xlsx_writer.h"
#include "services/pure_task.h"
#include "viewmodels/error_text.h"

#include <QCoreApplication>
#include <QVariantMap>

namespace velmora
{

namespace
{

// Also decides whether the menu is available at all.
bool offersExport(const QString& table)
{
    return table == u"doi_tuong" || table == u"co_so" || table == u"nk_thuong_tru" ||
           table == u"nk_tam_tru" || table == u"nk_khai_bao";
}

// Template and import go together: both need a key column to match rows on.
bool offersImport(const QString& table)
{
    return !ExcelIoService::importKeyColumn(table).isEmpty();
}

// What the pool hands back for an import: the parsed sheet and the index of existing records by
// key. Both are then moved into the TableImport.
struct PreparedImport {
    UploadedSheet sheet;
    ExcelIoService::KeyIndex index;
};

} // namespace

RecordExcelViewModel::RecordExcelViewModel(QObject* parent)
    : QObject(parent), excel_(ExcelIoService::instance()), chooser_(FileChooser::instance()),
      saveDialog_(SaveDialog::instance())
{
    init();
}

RecordExcelViewModel::RecordExcelViewModel(ExcelIoService& excel, FileChooser& chooser,
                                           SaveDialog& saveDialog, QObject* parent)
    : QObject(parent), excel_(excel), chooser_(chooser), saveDialog_(saveDialog)
{
    init();
}

// Shared by both constructors, so that the timers and the quit handler are the same whichever way
// the object was built.
void RecordExcelViewModel::init()
{
    today_ = [] { return QDate::currentDate(); };
    // The application waits for its pool before the panes go: a workbook still being built
    // when the window closes is dropped then, not finished.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &RecordExcelViewModel::cancel);
    // Fires once per job: work that ends within the delay stops the timer in end() and never shows
    // the dialog.
    progressDelay_.setSingleShot(true);
    progressDelay_.setInterval(progressDelayMs);
    connect(&progressDelay_, &QTimer::timeout, this, [this] {
        if (busy_)
            setProgressVisible(true);
    });
    exportPoll_.setInterval(100);
    connect(&exportPoll_, &QTimer::timeout, this, [this] {
        // The export counts its rows in a shared counter instead of calling this object from the
        // pool; the poll copies that count into the property ten times a second.
        if (exportProgress_)
            setProgressDone(int(exportProgress_->rowsDone.load()));
    });
}

RecordExcelViewModel::~RecordExcelViewModel()
{
    // A workbook still being built for a closed pane is not wanted any more.
    if (exportProgress_)
        exportProgress_->cancelled = true;
}

void RecordExcelViewModel::setTable(const QString& table)
{
    if (table == table_)
        return;
    table_ = table;
    emit tableChanged();
}

void RecordExcelViewModel::setTitle(const QString& title)
{
    if (title == title_)
        return;
    title_ = title;
    emit titleChanged();
}

void RecordExcelViewModel::setRows(RecordRows* rows)
{
    if (rows == rows_)
        return;
    // Held through a QPointer, so it turns null if the listing is destroyed first, and
    // currentRecords() then reads the database.
    rows_ = rows;
    emit rowsChanged();
}

bool RecordExcelViewModel::isAvailable() const
{
    return offersExport(table_);
}

QVariantList RecordExcelViewModel::menuItems() const
{
    QVariantList items;
    const auto add = [&items](const char* value, const QString& text) {
        items.append(QVariantMap{{QStringLiteral("value"), QString::fromLatin1(value)},
                                 {QStringLiteral("text"), text}});
    };
    if (offersImport(table_)) {
        add("template", QStringLiteral("Tải mẫu nhập"));
        add("import", QStringLiteral("Nhập từ Excel"));
    }
    if (offersExport(table_))
        add("export", QStringLiteral("Xuất Excel"));
    return items;
}

void RecordExcelViewModel::trigger(const QString& value)
{
    // Checked against the menu as it is for the current table, so a value that is neither template
    // nor import can only be export below.
    for (const QVariant& item : menuItems()) {
        if (item.toMap().value(QStringLiteral("value")).toString() != value)
            continue;
        if (value == u"template")
            downloadTemplate();
        else if (value == u"import")
            importExcel();
        else
            exportExcel();
        return;
    }
}

// Call only after every check that may return early, because each begin() needs one end() to clear
// busy. A total of 0 stands for a job whose size is not known yet.
void RecordExcelViewModel::begin(const QString& progressTitle, int total)
{
    busy_ = true;
    cancelRequested_ = false;
    progressTitle_ = progressTitle;
    progressDone_ = 0;
    progressTotal_ = total;
    setProgressVisible(false);
    progressDelay_.start();
    emit busyChanged();
    emit progressChanged();
}

void RecordExcelViewModel::end()
{
    // Both timers stop before the state they look at is released. Every job ends here, failed and
    // cancelled ones included, so finished() follows each begin().
    progressDelay_.stop();
    exportPoll_.stop();
    exportProgress_.reset();
    import_.reset();
    busy_ = false;
    emit busyChanged(); // before the dialog closes, so closing it is not taken for "Huỷ"
    setProgressVisible(false);
    emit progressChanged();
    emit finished();
}

void RecordExcelViewModel::setProgressDone(int done)
{
    if (done == progressDone_)
        return;
    progressDone_ = done;
    emit progressChanged();
}

void RecordExcelViewModel::setProgressVisible(bool visible)
{
    if (visible == progressVisible_)
        return;
    progressVisible_ = visible;
    emit progressVisibleChanged();
}

// The result is shared and const, so the pool can read it without a copy while this thread goes
// on. The fallback read runs on the calling thread, and its exceptions are left to the caller.
std::shared_ptr<const QList<Row>> RecordExcelViewModel::currentRecords() const
{
    if (rows_ && rows_->table() == table_)
        return rows_->rows();
    // No listing from the pane (or one of another table): the live records as stored now.
    return std::make_shared<const QList<Row>>(excel_.database().listRows(table_));
}

void RecordExcelViewModel::downloadTemplate()
{
    // Repeated here although the menu filters too, since QML can call this method directly.
    if (busy_ || !offersImport(table_))
        return;
    begin(QStringLiteral("Tải mẫu nhập"), 0);
    // With this as context the continuation runs on this object's thread, where notices and
    // dialogs belong, and it is dropped if the object is destroyed first.
    excel_.buildTableTemplate(table_, title_).then(this, [this](QFuture<QByteArray> built) {
        // result() rethrows what the build threw on the pool, so build and save errors end in the
        // same notice.
        try {
            NoticeService::instance().showSaved(saveAndShareBytes(
                saveDialog_, built.result(), ExcelIoService::templateFileName(title_)));
        } catch (const std::exception& error) {
            NoticeService::instance().showError(exceptionText(error));
        }
        end();
    });
}

void RecordExcelViewModel::exportExcel()
{
    if (busy_ || !offersExport(table_))
        return;
    std::shared_ptr<const QList<Row>> records;
    // Done before begin(): a failed read shows its notice and leaves the object idle, with no
    // finished() signal.
    try {
        records = currentRecords();
    } catch (const std::exception& error) {
        NoticeService::instance().showError(exceptionText(error));
        return;
    }
    begin(QStringLiteral("Xuất Excel"), int(records->size()));
    exportProgress_ = std::make_shared<ExportProgress>();
    exportPoll_.start();
    // The local copy keeps the counter alive for the pool and the continuation, even after the
    // member has been reset or this object destroyed.
    const auto progress = exportProgress_;
    ExcelIoService::exportRecords(table_, title_, records, progress)
        .then(this, [this, progress](QFuture<QByteArray> built) {
            try {
                const QByteArray bytes = built.result();
                // The last poll may be up to 100 ms old, so the count is set to the full total
                // before the save dialog opens.
                setProgressDone(progressTotal_);
                NoticeService::instance().showSaved(saveAndShareBytes(
                    saveDialog_, bytes, ExcelIoService::exportFileName(title_, today_())));
            } catch (const ExportCancelled&) {
                // Cancelling 500 rows after 120 reports 120/500. The count comes from the shared
                // counter, as the polled property may lag behind it.
                NoticeService::instance().show(
                    QStringLiteral("Đã huỷ xuất Excel sau %1/%2 dòng; chưa lưu file nào.")
                        .arg(progress->rowsDone.load())
                        .arg(progressTotal_));
            } catch (const std::exception& error) {
                NoticeService::instance().showError(exceptionText(error));
            }
            end();
        });
}

void RecordExcelViewModel::importExcel()
{
    const QString keyColumn = ExcelIoService::importKeyColumn(table_);
    if (busy_ || keyColumn.isEmpty())
        return;
    const QList<ChosenFile> chosen =
        chooser_.choose(QStringLiteral("Nhập từ Excel"), {QStringLiteral("xlsx")});
    // A dismissed chooser, or a file without bytes, ends quietly before anything has started. Only
    // the first chosen file is used.
    if (chosen.isEmpty() || !chosen.first().bytes)
        return;
    std::shared_ptr<const QList<Row>> records;
    try {
        records = currentRecords();
    } catch (const std::exception& error) {
        NoticeService::instance().showError(exceptionText(error));
        return;
    }
    begin(QStringLiteral("Nhập từ Excel"), 0);
    // The task captures values and a shared list, not this, so it stays valid if the pane closes
    // while the sheet is being read.
    runPure([bytes = *chosen.first().bytes, records, keyColumn]() {
        return PreparedImport{ExcelIoService::readUploadedSheet(bytes),
                              ExcelIoService::keyIndex(*records, keyColumn)};
    }).then(this, [this](QFuture<PreparedImport> prepared) {
        try {
            PreparedImport ready = prepared.result();
            import_ = std::make_unique<TableImport>(excel_.database(), table_,
                                                    std::move(ready.sheet), std::move(ready.index));
        } catch (const std::exception& error) {
            // Not a workbook, or headers that are not the table's: nothing was written.
            NoticeService::instance().show(QStringLiteral("File không hợp lệ: ") +
                                           exceptionText(error));
            end();
            return;
        }
        // The number of rows is known only once the sheet has been read; until here the total was
        // 0.
        progressTotal_ = import_->total();
        emit progressChanged();
        // "Huỷ" pressed during reading could only set the flag, as there was no import to tell. It
        // is passed on before the first batch.
        if (cancelRequested_)
            import_->cancel();
        runImportStep();
    });
}

// Writes one batch and then queues itself again until the import reports that it is finished. The
// queued call is tied to this object, so it does not fire after destruction.
void RecordExcelViewModel::runImportStep()
{
    // end() releases the import, so a call that arrives after it has nothing to do.
    if (!import_)
        return;
    if (cancelRequested_)
        import_->cancel();
    // The time budget, not a row count, bounds a batch, so slow rows mean fewer rows per turn.
    if (!import_->finished())
        import_->step(std::chrono::milliseconds(batchBudgetMs));
    setProgressDone(import_->done());
    if (import_->finished()) {
        finishImport();
        return;
    }
    // Back to the event loop between batches: the window draws and "Huỷ" is heard.
    QTimer::singleShot(0, this, &RecordExcelViewModel::runImportStep);
}

void RecordExcelViewModel::finishImport()
{
    // Copied out first, because end() destroys the import it comes from.
    const ImportSummary summary = import_->summary();
    NoticeService::instance().show(summary.message(), 8000);
    // Comes before imported(), so a pane that reloads on that signal finds this object idle again.
    end();
    emit imported();
}

void RecordExcelViewModel::cancel()
{
    if (!busy_)
        return;
    // Busy stays true here: the import reads this flag before its next batch, the export's worker
    // reads its own flag, and the job itself then calls end().
    cancelRequested_ = true;
    if (exportProgress_)
        exportProgress_->cancelled = true;
}

} // namespace velmora
