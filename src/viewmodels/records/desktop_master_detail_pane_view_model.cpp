/*
 * Keeps one table's listing together with the record opened from it, and moves that record between
 * the empty, view, edit and add modes. Choosing a table empties the old listing and starts a
 * background reload; the result comes back through the event loop and is taken only if no newer
 * reload has begun. Deleting or marking a record writes to the database first and then reloads, so
 * the list changes through a fresh listing and not in place. Mode changes go through setSelection,
 * which looks the open record up again in the current rows.
 */
#include "desktop_master_detail_pane_view_model.h"

#include "data/errors.h"
#include "data/local_database.h"
#include "data/record_lister.h"
#include "data/schema.h"
#include "viewmodels/notice_service.h"

namespace velmora
{

namespace
{

// The tables whose records go to and come from workbooks.
bool hasWorkbooks(const QString& table)
{
    static const QStringList tables{QStringLiteral("doi_tuong"), QStringLiteral("co_so"),
                                    QStringLiteral("nk_thuong_tru"), QStringLiteral("nk_tam_tru"),
                                    QStringLiteral("nk_khai_bao")};
    return tables.contains(table);
}

// The first row with this _id, compared as SQLite's bytes: a lookup in 100 000 rows
// should not decode 100 000 texts.
const Row* findRow(const QList<Row>& rows, const QString& id)
{
    // The column position is taken from the first row and used for the rest, so the rows of a
    // listing must share one column order. The returned pointer leads into the list and must not
    // be kept past a change of it.
    if (id.isEmpty() || rows.isEmpty())
        return nullptr;
    const int idColumn = int(rows.first().columns().indexOf(QStringLiteral("_id")));
    if (idColumn < 0)
        return nullptr;
    const QByteArray wanted = id.toUtf8();
    for (const Row& row : rows) {
        // An _id stored as anything but text never matches, even if it would print the same.
        if (row.cellType(idColumn) == Row::Text && row.cellBytes(idColumn) == wanted)
            return &row;
    }
    return nullptr;
}

} // namespace

DesktopMasterDetailPaneViewModel::DesktopMasterDetailPaneViewModel(LocalDatabase* database,
                                                                   QObject* parent)
    : QObject(parent), database_(database), rows_(new RecordRows(this))
{
}

LocalDatabase& DesktopMasterDetailPaneViewModel::database() const
{
    // Falls back to the shared instance when no database was given.
    return database_ ? *database_ : LocalDatabase::instance();
}

void DesktopMasterDetailPaneViewModel::setTable(const QString& table)
{
    if (table == table_)
        return;
    // The new name must be in place before the reload, and the rows emptied before the selection
    // is cleared, so listeners never see the new table with the old table's rows.
    table_ = table;
    // What was listed and opened belongs to the old table; a listing of it still running
    // is outdated by the new reload.
    rows_->setRows(table_, nullptr);
    setSelection(QString(), Mode::Empty);
    emit tableChanged();
    emit headerTextChanged();
    _reload();
}

void DesktopMasterDetailPaneViewModel::setTitle(const QString& title)
{
    if (title == title_)
        return;
    title_ = title;
    emit titleChanged();
    emit headerTextChanged();
}

QString DesktopMasterDetailPaneViewModel::modeName() const
{
    switch (mode_) {
    case Mode::Empty:
        return QStringLiteral("empty");
    case Mode::View:
        return QStringLiteral("view");
    case Mode::Edit:
        return QStringLiteral("edit");
    case Mode::Add:
        return QStringLiteral("add");
    }
    return QString();
}

QString DesktopMasterDetailPaneViewModel::rightKey() const
{
    // The key changes whenever another record or mode is shown: id 7 gives view-7, then edit-7.
    // Only viewing checks that the record is still listed.
    switch (mode_) {
    case Mode::Empty:
        return QString();
    case Mode::View:
        return selectedFound() ? QStringLiteral("view-") + selectedId_
                               : QStringLiteral("not-found");
    case Mode::Edit:
        return QStringLiteral("edit-") + selectedId_;
    case Mode::Add:
        return QStringLiteral("add");
    }
    return QString();
}

QString DesktopMasterDetailPaneViewModel::headerText() const
{
    return title_ + QStringLiteral(" (") + QString::number(rows_->count()) + QStringLiteral(")");
}

bool DesktopMasterDetailPaneViewModel::showExcelMenu() const
{
    return hasWorkbooks(table_);
}

bool DesktopMasterDetailPaneViewModel::showLapHoSoXoa() const
{
    const schema::TableDef* def = schema::find(table_);
    // A table the schema doesn't know gives false.
    return def && def->dataColumns.contains(lapHoSoXoaColumn);
}

void DesktopMasterDetailPaneViewModel::_selectRow(const QString& id)
{
    setSelection(id, Mode::View);
}

void DesktopMasterDetailPaneViewModel::_startAdd()
{
    setSelection(QString(), Mode::Add);
}

void DesktopMasterDetailPaneViewModel::_startEdit()
{
    if (!selectedId_.isEmpty())
        setSelection(selectedId_, Mode::Edit);
}

void DesktopMasterDetailPaneViewModel::_back()
{
    // Leaving an edit returns to viewing the same record; leaving a view or an add closes the
    // right side.
    if (mode_ == Mode::Edit)
        setSelection(selectedId_, Mode::View);
    else
        setSelection(QString(), Mode::Empty);
}

void DesktopMasterDetailPaneViewModel::_reload(const QString& keepSelectedId)
{
    if (table_.isEmpty())
        return;
    // Taken before anything can fail, so even a reload that stops at the catch below outdates the
    // listings still running.
    const quint64 serial = ++reloadSerial_;
    setLoading(true);
    QString path;
    try {
        database().database(); // the reader needs the file made and its tables created
        path = database().filePath();
    } catch (const VelmoraError& error) {
        setLoading(false);
        NoticeService::instance().showError(error.message());
        return;
    }
    // The listing carries its own table name, since table_ may have changed by the time it
    // arrives.
    const QString table = table_;
    listLiveRowsInBackground(path, table)
        .then(this, [this, serial, table, keepSelectedId](const RecordListing& listing) {
            // Handed over from the event loop even when the listing was done before this
            // continuation was attached: a reload never changes the pane in the middle of
            // the call that asked for it, and a newer call always outdates it.
            QMetaObject::invokeMethod(
                this, [=, this] { takeListing(serial, table, keepSelectedId, listing); },
                Qt::QueuedConnection);
        });
}

// With reloads 1 and 2 both running, the result of 1 is dropped without touching the loading flag,
// which stays set until 2 arrives.
void DesktopMasterDetailPaneViewModel::takeListing(quint64 serial, const QString& table,
                                                   const QString& keepSelectedId,
                                                   const RecordListing& listing)
{
    // A newer reload (or another table) is on its way: this listing is stale.
    if (serial != reloadSerial_)
        return;
    if (!listing.error.isEmpty()) {
        setLoading(false);
        NoticeService::instance().showError(listing.error);
        return;
    }
    rows_->setRows(table, listing.rows);
    const QList<Row>& rows = *rows_->rows();
    // A record asked for by id is opened for viewing, even from edit mode. Otherwise an open
    // record that is gone from the new rows is closed, and anything else keeps its id and mode.
    if (!keepSelectedId.isEmpty() && findRow(rows, keepSelectedId))
        setSelection(keepSelectedId, Mode::View);
    else if (!selectedId_.isEmpty() && !findRow(rows, selectedId_))
        setSelection(QString(), Mode::Empty);
    else
        setSelection(selectedId_, mode_); // the open record's values may have changed
    setLoading(false);
    emit headerTextChanged();
    emit reloaded();
}

void DesktopMasterDetailPaneViewModel::_delete()
{
    if (selectedId_.isEmpty())
        return;
    try {
        database().softDeleteRow(table_, selectedId_);
    } catch (const VelmoraError& error) {
        NoticeService::instance().showError(error.message());
        return;
    }
    setSelection(QString(), Mode::Empty);
    _reload();
}

void DesktopMasterDetailPaneViewModel::_toggleLapHoSoXoa()
{
    if (!selectedFound())
        return;
    // The mark is read from the last listing, and blank text counts as unmarked: a cell of two
    // spaces becomes X, while any other text is cleared.
    const bool marked = !selectedRecord_.value(lapHoSoXoaColumn).toString().trimmed().isEmpty();
    try {
        database().updateRow(table_, selectedId_,
                             {{lapHoSoXoaColumn, marked ? QString() : QStringLiteral("X")}});
    } catch (const VelmoraError& error) {
        NoticeService::instance().showError(error.message());
        return;
    }
    // Passing the id brings the pane back to viewing this record once the new listing holds the
    // changed mark.
    _reload(selectedId_);
}

void DesktopMasterDetailPaneViewModel::setLoading(bool loading)
{
    if (loading == loading_)
        return;
    loading_ = loading;
    emit loadingChanged();
}

void DesktopMasterDetailPaneViewModel::setSelection(const QString& id, Mode mode)
{
    selectedId_ = id;
    mode_ = mode;
    // An id that is empty or not listed leaves the record map empty. The signal goes out even for
    // an unchanged id and mode, because a reload relies on it to show new values.
    const Row* row = findRow(*rows_->rows(), selectedId_);
    selectedRecord_ = row ? row->toVariantMap() : QVariantMap();
    emit selectionChanged();
}

} // namespace velmora
