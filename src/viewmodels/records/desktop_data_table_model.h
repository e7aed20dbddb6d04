#pragma once

#include "data/desktop_table_columns.h"
#include "data/row.h"
#include "record_rows.h"

#include <QAbstractListModel>
#include <QDate>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <vector>

namespace velmora
{

namespace grid_detail
{
struct Index;
struct SortOrder;
} // namespace grid_detail

// Everything the record grid decides, for the records one pane listed: search over every
// value of a row (bookkeeping columns included), column filters, the date-of-birth range,
// the sort, paging and the running numbers. The model's rows are the shown page only; the
// full listing stays in the shared RecordRows and is never copied or converted to QML.
//
// A rebuild gives exactly what a plain pass over the whole listing would give, but reuses
// what does not change while the officer types: lower-cased text of every row, built once
// per listing (off the UI thread for large listings), the results of recent searches (a
// longer query narrows the result of a query it contains), the values of every filter
// field and the order of every sorted column.
class DesktopDataTableModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT

    // Inputs from the pane.
    Q_PROPERTY(QString table READ table WRITE setTable NOTIFY tableChanged)
    Q_PROPERTY(velmora::RecordRows* rows READ rows WRITE setRows NOTIFY rowsChanged)
    Q_PROPERTY(QString selectedId READ selectedId WRITE setSelectedId NOTIFY selectedIdChanged)
    Q_PROPERTY(bool showLapHoSoXoa READ showLapHoSoXoa WRITE setShowLapHoSoXoa NOTIFY
                   showLapHoSoXoaChanged)

    // What the table shows.
    Q_PROPERTY(QStringList headers READ headers NOTIFY tableChanged)
    Q_PROPERTY(bool hasFilterButton READ hasFilterButton NOTIFY tableChanged)
    Q_PROPERTY(bool hasDobRange READ hasDobRange NOTIFY tableChanged)

    // The grid's state and what follows from it.
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY stateChanged)
    Q_PROPERTY(QString query READ query NOTIFY stateChanged)
    Q_PROPERTY(int sortColumnIndex READ sortColumnIndex NOTIFY stateChanged)
    Q_PROPERTY(bool sortAscending READ sortAscending NOTIFY stateChanged)
    Q_PROPERTY(int activeFilterCount READ activeFilterCount NOTIFY stateChanged)
    Q_PROPERTY(QVariantList filterFields READ filterFields NOTIFY filterFieldsChanged)
    Q_PROPERTY(QVariantMap filterSelection READ filterSelection NOTIFY stateChanged)
    Q_PROPERTY(QString dobFromText READ dobFromText NOTIFY stateChanged)
    Q_PROPERTY(QString dobToText READ dobToText NOTIFY stateChanged)
    Q_PROPERTY(QStringList pageSizeItems READ pageSizeItems CONSTANT)
    Q_PROPERTY(int pageSizeIndex READ pageSizeIndex WRITE setPageSizeIndex NOTIFY stateChanged)
    Q_PROPERTY(int page READ page NOTIFY stateChanged)
    Q_PROPERTY(int shownPage READ shownPage NOTIFY stateChanged)
    Q_PROPERTY(int lastPage READ lastPage NOTIFY stateChanged)
    Q_PROPERTY(int pageStart READ pageStart NOTIFY stateChanged)
    Q_PROPERTY(int visibleCount READ visibleCount NOTIFY stateChanged)
    Q_PROPERTY(bool hasPager READ hasPager NOTIFY stateChanged)
    Q_PROPERTY(QString pagerLabel READ pagerLabel NOTIFY stateChanged)
    Q_PROPERTY(bool hasRows READ hasRows NOTIFY stateChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY stateChanged)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY stateChanged)
    // The calendar popup's requests and answers (a PopupDatePicker); the screen opens its
    // DatePickerDialog when a request names this model as owner.
    Q_PROPERTY(QObject* datePopups READ datePopups CONSTANT)
    // False while a large listing's search text is still being prepared.
    Q_PROPERTY(bool ready READ isReady NOTIFY stateChanged)

public:
    enum Roles {
        IdRole = Qt::UserRole + 1,
        CellsRole,  // QStringList: one text per configured column
        NumberRole, // running number
        SelectedRole,
        OddRole,     // second, fourth, … row of the page
        CanMarkRole, // the marking button is shown
        MarkedRole,
        MarkTooltipRole,
    };

    // Listings up to this size are prepared at once; larger ones on the thread pool.
    static constexpr int syncIndexLimit = 4000;

    explicit DesktopDataTableModel(QObject* parent = nullptr);
    ~DesktopDataTableModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString table() const { return table_; }
    void setTable(const QString& table);
    RecordRows* rows() const { return rows_; }
    void setRows(RecordRows* rows);
    QString selectedId() const { return selectedId_; }
    void setSelectedId(const QString& id);
    bool showLapHoSoXoa() const { return showLapHoSoXoa_; }
    void setShowLapHoSoXoa(bool show);

    QStringList headers() const;
    bool hasFilterButton() const;
    bool hasDobRange() const { return !config_.dobColumn.isEmpty(); }

    QString searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    QString query() const { return query_; }

    // A press on the header of configured column columnIndex (from 0; the running
    // number's header does not sort).
    Q_INVOKABLE void sortBy(int columnIndex);
    // As the header counts: 0 is the running number, so a configured column is 1 up;
    // -1 when unsorted.
    int sortColumnIndex() const { return sortColumn_ ? *sortColumn_ + 1 : -1; }
    bool sortAscending() const { return sortAscending_; }

    // Per shown field: key, label and items ("Tất cả" then the distinct values). Changes
    // only with the listing, so the panel's dropdowns are not rebuilt while in use.
    QVariantList filterFields() const;
    // Filter key → index of the chosen item (0 or absent: "Tất cả").
    QVariantMap filterSelection() const;
    // index 0 chooses "Tất cả"; the key stays in the filters with no value.
    Q_INVOKABLE void setFilterIndex(const QString& key, int index);
    // A value of none (a null QVariant) is "Tất cả".
    Q_INVOKABLE void setFilter(const QString& key, const QVariant& value);
    Q_INVOKABLE void clearAllFilters();
    int activeFilterCount() const;
    // The trimmed, non-empty values of the field over the whole listing, without
    // repeats, in code-unit order.
    QStringList distinctValues(const QString& key) const;

    void setDobFrom(std::optional<QDate> date);
    void setDobTo(std::optional<QDate> date);
    std::optional<QDate> dobFrom() const { return dobFrom_; }
    std::optional<QDate> dobTo() const { return dobTo_; }
    QString dobFromText() const;
    QString dobToText() const;
    // Open the date picker for a bound; a cancelled picker changes nothing.
    Q_INVOKABLE void pickDobFrom();
    Q_INVOKABLE void pickDobTo();
    Q_INVOKABLE void clearDob();
    QObject* datePopups() const;

    QStringList pageSizeItems() const;
    int pageSizeIndex() const;
    void setPageSizeIndex(int index);
    // 0 shows every row on one page.
    void setPageSize(int size);
    int pageSize() const { return pageSize_; }
    int page() const { return page_; }
    int shownPage() const { return shownPage_; }
    int lastPage() const { return lastPage_; }
    int pageStart() const { return pageStart_; }
    int visibleCount() const { return int(visible_.size()); }
    bool hasPager() const { return pageSize_ > 0 && lastPage_ > 0; }
    QString pagerLabel() const;
    Q_INVOKABLE void goToFirstPage() { setPage(0); }
    Q_INVOKABLE void goToPreviousPage() { setPage(shownPage_ - 1); }
    Q_INVOKABLE void goToNextPage() { setPage(shownPage_ + 1); }
    Q_INVOKABLE void goToLastPage() { setPage(lastPage_); }
    void setPage(int page);

    bool hasRows() const { return !visible_.empty(); }
    QString emptyText() const;
    QString emptyIcon() const;
    bool isReady() const { return index_ != nullptr || !needsIndex(); }

    // Forwarded actions for the row with this _id.
    Q_INVOKABLE void requestSelect(const QString& id) { emit selectRequested(id); }
    Q_INVOKABLE void requestEdit(const QString& id) { emit editRequested(id); }
    Q_INVOKABLE void requestDelete(const QString& id) { emit deleteRequested(id); }
    Q_INVOKABLE void requestToggleLapHoSoXoa(const QString& id)
    {
        emit toggleLapHoSoXoaRequested(id);
    }

    // The texts of a shown row's configured columns, for measuring column widths.
    Q_INVOKABLE QStringList pageCells(int position) const
    {
        return data(index(position), CellsRole).toStringList();
    }

    // The visible rows in order, as positions in the listing (for tests and benchmarks).
    const std::vector<int>& visibleRows() const { return visible_; }

    // "d/m/y" read by calendar arithmetic (out-of-range parts roll over); none otherwise.
    static std::optional<QDate> parseDmy(const QString& text);
    // dd/mm/y, the year unpadded.
    static QString fmtDate(const QDate& date);
    static bool isMarked(const Row& row);

signals:
    void tableChanged();
    void rowsChanged();
    void selectedIdChanged();
    void showLapHoSoXoaChanged();
    void stateChanged();
    void filterFieldsChanged();

    void selectRequested(const QString& id);
    void editRequested(const QString& id);
    void deleteRequested(const QString& id);
    void toggleLapHoSoXoaRequested(const QString& id);

private:
    struct FilterEntry {
        QString key;
        std::optional<QString> value;
    };
    struct CachedSearch {
        QString query;
        std::shared_ptr<const std::vector<int>> result;
    };

    void resetState();
    void listingChanged();
    void startIndex();
    bool needsIndex() const;
    void rebuild();
    void repage();
    std::shared_ptr<const std::vector<int>> searchResult();
    const grid_detail::SortOrder& sortOrder(int column);
    void pickBound(bool from);
    const QList<Row>& listing() const { return *list_; }

    QString table_;
    DesktopTableConfig config_;
    QPointer<RecordRows> rows_;
    RecordRows::List list_;
    QString selectedId_;
    bool showLapHoSoXoa_ = false;

    QString searchText_;
    QString query_;
    QList<FilterEntry> filters_;
    std::optional<QDate> dobFrom_;
    std::optional<QDate> dobTo_;
    std::optional<int> sortColumn_;
    bool sortAscending_ = true;
    int pageSize_ = 5;
    int page_ = 0;

    std::vector<int> visible_;
    QList<int> pageRows_;
    int shownPage_ = 0;
    int lastPage_ = 0;
    int pageStart_ = 0;

    std::shared_ptr<const grid_detail::Index> index_;
    QList<CachedSearch> searches_; // most recent first
    std::vector<std::unique_ptr<grid_detail::SortOrder>> sortOrders_;
    quint64 generation_ = 0;
};

} // namespace velmora
