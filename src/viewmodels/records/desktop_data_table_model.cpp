/*
 * Narrows a listing of records to one page of grid rows: search, column filters, date-of-birth
 * range, sort, then paging, all on row numbers instead of copied rows. A new listing or table
 * clears the state and prepares an index, at once for a small listing and on a worker thread for a
 * large one. Until it is ready, plain and sorted pages work, while a search or filter waits and
 * the old page stays. Changes to search, filter or sort go through rebuild(), changes of page only
 * through repage(). Cached searches and sort orders hold row numbers, so they live no longer than
 * their listing.
 */
#include "desktop_data_table_model.h"

#include "data/dmy_date.h"
#include "platform/date_picker.h"

#include <QHash>
#include <QQmlEngine>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

namespace velmora
{

namespace
{

const QString lapHoSoXoaKey = QStringLiteral("Lập hồ sơ xoá");
const QString allChoice = QStringLiteral("Tất cả");
// Same order as the labels in pageSizeItems(), because the two are matched by position. The
// closing 0 puts the whole result on one page.
constexpr int pageSizes[] = {5, 10, 25, 50, 100, 200, 0};
constexpr int recentSearches = 32;

// Where a column sits in a row, remembered while consecutive rows share their header
// (all rows of one listing do).
class ColumnFinder
{
public:
    explicit ColumnFinder(QString key) : key_(std::move(key)) {}
    // Compares the header's address, not its contents, and remembers an absent key as -1 too. Use
    // a finder on one listing only: after the rows are gone, another header could sit at the
    // remembered address.
    int in(const Row& row)
    {
        const QStringList* columns = &row.columns();
        if (columns != lastColumns_) {
            lastColumns_ = columns;
            index_ = int(columns->indexOf(key_));
        }
        return index_;
    }

private:
    QString key_;
    const QStringList* lastColumns_ = nullptr;
    int index_ = -1;
};

// A cell as text: numbers in decimal, none as empty.
QString cellText(const Row& row, int index)
{
    if (index < 0 || row.cellType(index) == Row::Null)
        return QString();
    return QString::fromUtf8(row.cellBytes(index));
}

// Pure ASCII is lowered byte by byte in place. One byte of 0x80 or more sends the whole value
// through QString, which gives the same mapping that setSearchText() applies to the query.
void appendLowered(QByteArray& out, QByteArrayView bytes)
{
    bool ascii = true;
    for (const char c : bytes)
        if (uchar(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        // An offset and not a pointer, since the append may move the buffer.
        const qsizetype start = out.size();
        out.append(bytes.data(), bytes.size());
        char* p = out.data() + start;
        for (qsizetype i = 0; i < bytes.size(); ++i)
            if (p[i] >= 'A' && p[i] <= 'Z')
                p[i] = char(p[i] + ('a' - 'A'));
        return;
    }
    out.append(QString::fromUtf8(bytes).toLower().toUtf8());
}

} // namespace

namespace grid_detail
{

// The values of one filter field over the whole listing.
struct Field {
    static constexpr int blank = -1;   // present, empty once trimmed
    static constexpr int missing = -2; // the row lacks the column or holds none
    QString key;
    QStringList values;   // distinct trimmed non-empty values, code-unit order
    std::vector<int> ids; // per row: position in values, blank or missing
};

// Prepared once per listing and table; read-only afterwards, so it can be built on a
// worker thread and shared.
struct Index {
    static constexpr qint64 noDate = std::numeric_limits<qint64>::min();
    // Per row, every value lower-cased as UTF-8, each followed by a NUL: a query without a
    // NUL can only match inside one value, as matching value by value would.
    QByteArray haystack;
    std::vector<qsizetype> starts; // row i is [starts[i], starts[i + 1])
    std::vector<Field> fields;
    std::vector<qint64> birthDays; // Julian day of the date of birth, or noDate
};

// The prepared sort of one column. Texts b, a, b give rank {1, 0, 1}, and order starts with row 1,
// followed by rows 0 and 2.
struct SortOrder {
    int column = -1;
    std::vector<int> order; // rows in ascending text order
    std::vector<int> rank;  // per row; equal texts share a rank
};

} // namespace grid_detail

using grid_detail::Field;
using grid_detail::Index;
using grid_detail::SortOrder;

namespace
{

// Numbers the distinct values as they turn up, then renumbers them by sorted position. For B, A, B
// the first pass gives ids 0, 1, 0; sorting gives values {A, B}, and the ids become 1, 0, 1.
Field fieldValues(const QList<Row>& rows, const QString& key)
{
    Field field;
    field.key = key;
    field.ids.resize(rows.size());
    ColumnFinder finder(key);
    QHash<QString, int> seen;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row& row = rows.at(i);
        const int column = finder.in(row);
        // A null cell counts as missing, while one holding only spaces counts as blank below. The
        // blank filter finds only the second kind.
        if (column < 0 || row.cellType(column) == Row::Null) {
            field.ids[i] = Field::missing;
            continue;
        }
        const QString value = cellText(row, column).trimmed();
        if (value.isEmpty()) {
            field.ids[i] = Field::blank;
            continue;
        }
        auto it = seen.constFind(value);
        if (it == seen.cend())
            it = seen.insert(value, int(seen.size()));
        field.ids[i] = it.value();
    }
    // Number the values in their sorted order.
    QStringList firstSeen(seen.size());
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        firstSeen[it.value()] = it.key();
    // Holds first-seen numbers arranged by their text; renumber is its inverse, from first-seen
    // number to sorted position.
    std::vector<int> order(firstSeen.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return firstSeen.at(a) < firstSeen.at(b); });
    std::vector<int> renumber(order.size());
    field.values.reserve(order.size());
    for (size_t position = 0; position < order.size(); ++position) {
        renumber[order[position]] = int(position);
        field.values.append(firstSeen.at(order[position]));
    }
    // The negative marks for blank and missing are no positions and must stay as they are.
    for (int& id : field.ids)
        if (id >= 0)
            id = renumber[id];
    return field;
}

// May run on a worker thread, so it reads nothing but its arguments and never the model.
std::shared_ptr<const Index> buildIndex(const RecordRows::List& list,
                                        const DesktopTableConfig& config)
{
    const QList<Row>& rows = *list;
    auto index = std::make_shared<Index>();
    qsizetype bytes = 0;
    for (const Row& row : rows)
        bytes += row.dataSize() + row.size();
    // row.size() has counted one NUL per cell; the extra sixteenth is for texts that grow when
    // lower-cased. It is only an estimate, and the buffer still grows if it falls short.
    index->haystack.reserve(bytes + bytes / 16);
    index->starts.reserve(rows.size() + 1);
    for (const Row& row : rows) {
        index->starts.push_back(index->haystack.size());
        for (int c = 0; c < row.size(); ++c) {
            if (row.cellType(c) == Row::Null)
                continue;
            appendLowered(index->haystack, row.cellBytes(c));
            index->haystack.append('\0');
        }
    }
    // A closing entry, so that the last row has an end too: n rows give n + 1 starts.
    index->starts.push_back(index->haystack.size());
    index->haystack.squeeze();

    for (const DesktopFilterField& field : config.filterFields)
        index->fields.push_back(fieldValues(rows, field.key));

    // Without such a column birthDays stays empty, so readers must check hasDobRange() before
    // indexing it.
    if (!config.dobColumn.isEmpty()) {
        index->birthDays.resize(rows.size(), Index::noDate);
        ColumnFinder finder(config.dobColumn);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // A missing column or a null cell reaches the parser as an empty text; whatever the
            // parser cannot read keeps noDate.
            const Row& row = rows.at(i);
            if (const auto date = dmy_date::parseDmy(cellText(row, finder.in(row))))
                index->birthDays[i] = date->toJulianDay();
        }
    }
    return index;
}

// Orders UTF-8 texts as their UTF-16 code units would be ordered (no locale, no numbers,
// no dates). Byte order is code point order, which agrees with code-unit order except that
// UTF-16 puts U+E000–U+FFFF (lead bytes EE, EF) after the supplementary planes (F0–F4).
int compareAsUtf16(QByteArrayView a, QByteArrayView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < common && a[i] == b[i])
        ++i;
    // One text is the beginning of the other, or they are equal: the shorter goes first.
    if (i == common)
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    // Equal so far, so both bytes are leads of their characters or both continue one lead.
    const uchar x = uchar(a[i]);
    const uchar y = uchar(b[i]);
    // U+FFFD starts with EF and U+1F600 with F0, yet in UTF-16 the second starts with the unit
    // D83D and so sorts first. With x = EF and y = F0 this returns 1, putting a after b.
    if (x >= 0xEE && y >= 0xEE && (x >= 0xF0) != (y >= 0xF0))
        return x >= 0xF0 ? -1 : 1;
    return x < y ? -1 : 1;
}

// The needle must be lower-case UTF-8 without a NUL, or it could match across two values. The
// row's own bounds keep a match from running into the next row.
bool rowContains(const Index& index, int row, QByteArrayView needle)
{
    const char* start = index.haystack.constData() + index.starts[row];
    const size_t length = size_t(index.starts[row + 1] - index.starts[row]);
    return memmem(start, length, needle.data(), size_t(needle.size())) != nullptr;
}

// Value by value, for a query holding a NUL (which the haystack uses between values).
bool rowContainsSlow(const Row& row, const QString& query)
{
    for (int c = 0; c < row.size(); ++c)
        if (cellText(row, c).toLower().contains(query))
            return true;
    return false;
}

} // namespace

DesktopDataTableModel::DesktopDataTableModel(QObject* parent)
    : QAbstractListModel(parent), list_(std::make_shared<const QList<Row>>())
{
    // A function-local static: no QML engine may take it over.
    QQmlEngine::setObjectOwnership(&PopupDatePicker::instance(), QQmlEngine::CppOwnership);
}

DesktopDataTableModel::~DesktopDataTableModel() = default;

// ------------------------------------------------------------------------ list model

int DesktopDataTableModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children.
    return parent.isValid() ? 0 : int(pageRows_.size());
}

QVariant DesktopDataTableModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int position = index.row();
    // Two steps lead to a record: the position on the page gives a row number, and that number
    // gives the row in the listing.
    const Row& row = listing().at(pageRows_.at(position));
    switch (role) {
    case IdRole:
        return row.text(QStringLiteral("_id"));
    case CellsRole: {
        QStringList cells;
        cells.reserve(config_.columns.size());
        for (const DesktopTableColumn& column : config_.columns)
            cells.append(row.text(column.key));
        return cells;
    }
    case NumberRole:
        // Counts on across pages: with five rows a page, the first row of the second page has
        // pageStart_ 5 and shows 6.
        return pageStart_ + position + 1;
    case SelectedRole:
        // The empty check keeps rows with an empty id from looking selected while nothing is.
        return !selectedId_.isEmpty() && row.text(QStringLiteral("_id")) == selectedId_;
    case OddRole:
        return position % 2 == 1;
    case CanMarkRole:
        return showLapHoSoXoa_ && row.contains(lapHoSoXoaKey);
    case MarkedRole:
        return isMarked(row);
    case MarkTooltipRole:
        return isMarked(row) ? QStringLiteral("Bỏ đánh dấu lập hồ sơ xoá")
                             : QStringLiteral("Đánh dấu lập hồ sơ xoá");
    default:
        return {};
    }
}

QHash<int, QByteArray> DesktopDataTableModel::roleNames() const
{
    return {{IdRole, "rowId"},      {CellsRole, "cells"},
            {NumberRole, "number"}, {SelectedRole, "selected"},
            {OddRole, "odd"},       {CanMarkRole, "canMark"},
            {MarkedRole, "marked"}, {MarkTooltipRole, "markTooltip"}};
}

// ------------------------------------------------------------------------ inputs

void DesktopDataTableModel::setTable(const QString& table)
{
    if (table == table_)
        return;
    table_ = table;
    const DesktopTableConfig* config = desktopTableConfig(table);
    // An unknown table gets an empty configuration, so the grid has no columns instead of keeping
    // those of the previous table.
    config_ = config ? *config : DesktopTableConfig{};
    emit tableChanged();
    // The index depends on the configured filter fields and date column, so it has to be made anew
    // even when the rows stay the same.
    listingChanged();
}

void DesktopDataTableModel::setRows(RecordRows* rows)
{
    if (rows == rows_)
        return;
    // Otherwise changes of the previous source would go on resetting this grid.
    if (rows_)
        disconnect(rows_, nullptr, this, nullptr);
    rows_ = rows;
    if (rows_)
        connect(rows_, &RecordRows::changed, this, &DesktopDataTableModel::listingChanged);
    emit rowsChanged();
    listingChanged();
}

void DesktopDataTableModel::setSelectedId(const QString& id)
{
    if (id == selectedId_)
        return;
    selectedId_ = id;
    emit selectedIdChanged();
    // The rows stay the same, so only this role is refreshed and the view is not reset. An empty
    // page has no first or last index to name.
    if (!pageRows_.isEmpty())
        emit dataChanged(index(0), index(int(pageRows_.size()) - 1), {SelectedRole});
}

void DesktopDataTableModel::setShowLapHoSoXoa(bool show)
{
    if (show == showLapHoSoXoa_)
        return;
    showLapHoSoXoa_ = show;
    emit showLapHoSoXoaChanged();
    if (!pageRows_.isEmpty())
        emit dataChanged(index(0), index(int(pageRows_.size()) - 1), {CanMarkRole});
}

// A reload hands over a new listing: the grid starts again as on first opening.
void DesktopDataTableModel::listingChanged()
{
    list_ = rows_ ? rows_->rows() : std::make_shared<const QList<Row>>();
    // Comes before the index and the rebuild: with search and filters cleared, the rebuild needs
    // no index and can show the first page while a large one is still being prepared.
    resetState();
    startIndex();
    rebuild();
}

// Emits nothing itself; the rebuild that follows announces the new state. The selected id and the
// marking switch are not part of the reset.
void DesktopDataTableModel::resetState()
{
    searchText_.clear();
    query_.clear();
    filters_.clear();
    dobFrom_.reset();
    dobTo_.reset();
    sortColumn_.reset();
    sortAscending_ = true;
    pageSize_ = 5;
    page_ = 0;
}

void DesktopDataTableModel::startIndex()
{
    // Makes the result of a build still under way for an earlier listing recognisable as stale.
    ++generation_;
    index_.reset();
    // Both caches hold row numbers of the previous listing, which mean nothing in the new one.
    searches_.clear();
    sortOrders_.clear();
    if (list_->size() <= syncIndexLimit) {
        index_ = buildIndex(list_, config_);
        emit filterFieldsChanged();
        return;
    }
    // Announced now as well as on completion, since filterFields() is empty until the index
    // arrives.
    emit filterFieldsChanged();
    const quint64 generation = generation_;
    // The worker has its own share of the listing and its own copy of the configuration, so both
    // may be replaced here meanwhile. The continuation runs on this object's thread, where the
    // members may be changed.
    QtConcurrent::run(buildIndex, list_, config_)
        .then(this, [this, generation](std::shared_ptr<const Index> index) {
            if (generation != generation_)
                return;
            index_ = std::move(index);
            emit filterFieldsChanged();
            // Carries out a search or filter that was entered while the index was being built.
            rebuild();
        });
}

// ------------------------------------------------------------------------ the rebuild

bool DesktopDataTableModel::needsIndex() const
{
    // A sort needs no index, nor does a filter entry whose value has been cleared.
    if (!query_.isEmpty() || (hasDobRange() && (dobFrom_ || dobTo_)))
        return true;
    return std::any_of(filters_.cbegin(), filters_.cend(),
                       [](const FilterEntry& entry) { return entry.value.has_value(); });
}

// Returns null when there is no query, meaning all rows; an empty vector means that nothing
// matched. Call it only with the index ready when there is a query.
std::shared_ptr<const std::vector<int>> DesktopDataTableModel::searchResult()
{
    if (query_.isEmpty())
        return nullptr;
    for (qsizetype i = 0; i < searches_.size(); ++i)
        if (searches_.at(i).query == query_) {
            // Moved to the front so that the entry dropped from the back is the one unused for
            // longest.
            searches_.move(i, 0);
            return searches_.first().result;
        }
    // A row holding the query holds every part of it: start from the smallest result of a
    // query this one contains.
    const std::vector<int>* base = nullptr;
    // With "ng" and "nguy" cached, a search for "nguyen" contains both and tests only the rows of
    // the smaller result.
    for (const CachedSearch& cached : std::as_const(searches_))
        if (query_.contains(cached.query) && (!base || cached.result->size() < base->size()))
            base = cached.result.get();

    // Filled in ascending row numbers in both branches, so an unsorted result keeps the listing's
    // order.
    auto result = std::make_shared<std::vector<int>>();
    const QList<Row>& rows = listing();
    const QByteArray needle = query_.toUtf8();
    const bool slow = needle.contains('\0');
    const auto test = [&](int row) {
        return slow ? rowContainsSlow(rows.at(row), query_) : rowContains(*index_, row, needle);
    };
    if (base) {
        for (const int row : *base)
            if (test(row))
                result->push_back(row);
    } else {
        for (int row = 0; row < int(rows.size()); ++row)
            if (test(row))
                result->push_back(row);
    }
    // The cache may change only after the scan: base points into one of its entries, and
    // removeLast() could free it.
    searches_.prepend(CachedSearch{query_, result});
    if (searches_.size() > recentSearches)
        searches_.removeLast();
    return result;
}

const SortOrder& DesktopDataTableModel::sortOrder(int column)
{
    // The cache holds pointers, so a returned reference stays valid when more columns are added,
    // until startIndex() clears it.
    for (const auto& order : sortOrders_)
        if (order->column == column)
            return *order;
    auto order = std::make_unique<SortOrder>();
    order->column = column;
    const QList<Row>& rows = listing();
    // Views into the shared listing's own bytes: nothing is decoded or copied.
    std::vector<QByteArrayView> texts(rows.size());
    ColumnFinder finder(config_.columns.at(column).key);
    // A missing or null cell keeps its empty view. It therefore sorts first in ascending order and
    // shares a rank with cells holding an empty text.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const int cell = finder.in(rows.at(i));
        if (cell >= 0 && rows.at(i).cellType(cell) != Row::Null)
            texts[i] = rows.at(i).cellBytes(cell);
    }
    order->order.resize(rows.size());
    std::iota(order->order.begin(), order->order.end(), 0);
    std::sort(order->order.begin(), order->order.end(),
              [&](int a, int b) { return compareAsUtf16(texts[a], texts[b]) < 0; });
    order->rank.resize(rows.size());
    int rank = 0;
    for (size_t i = 0; i < order->order.size(); ++i) {
        if (i > 0 && texts[order->order[i]] != texts[order->order[i - 1]])
            ++rank;
        order->rank[order->order[i]] = rank;
    }
    sortOrders_.push_back(std::move(order));
    return *sortOrders_.back();
}

void DesktopDataTableModel::rebuild()
{
    const QList<Row>& rows = listing();
    // visible_ and the current page are left alone, so the grid keeps its previous rows until the
    // index arrives.
    if (needsIndex() && !index_) {
        // The listing is still being prepared; the result follows when it is.
        emit stateChanged();
        return;
    }

    // 1–2. The listing, narrowed by the search.
    std::vector<int> visible;
    if (const auto found = searchResult()) {
        visible = *found;
    } else {
        visible.resize(rows.size());
        std::iota(visible.begin(), visible.end(), 0);
    }

    // 3. Column filters in the order they were first chosen.
    for (const FilterEntry& entry : std::as_const(filters_)) {
        // A cleared filter stays in the list without a value, to keep its place in the order.
        if (!entry.value)
            continue;
        const QString& wanted = *entry.value;
        const Field* field = nullptr;
        for (const Field& candidate : index_->fields)
            if (candidate.key == entry.key)
                field = &candidate;
        std::vector<int> kept;
        if (field) {
            // This is -3, while rows carry -2, -1 or a position from 0 up, so an unknown value
            // leaves no rows.
            int id = Field::missing - 1; // matches nothing
            // An empty wanted value selects the blank rows; rows where the value is missing are
            // not among them.
            if (wanted.isEmpty()) {
                id = Field::blank;
            } else {
                // Binary search relies on the order fieldValues() gave the values. After it, each
                // row costs one integer comparison.
                const auto it =
                    std::lower_bound(field->values.cbegin(), field->values.cend(), wanted);
                if (it != field->values.cend() && *it == wanted)
                    id = int(it - field->values.cbegin());
            }
            for (const int row : visible)
                if (field->ids[row] == id)
                    kept.push_back(row);
        } else {
            // The key is not among the indexed fields, so the cells are read and trimmed here.
            // Null cells match nothing, not even an empty wanted value.
            ColumnFinder finder(entry.key);
            for (const int row : visible) {
                const int column = finder.in(rows.at(row));
                if (column >= 0 && rows.at(row).cellType(column) != Row::Null &&
                    cellText(rows.at(row), column).trimmed() == wanted)
                    kept.push_back(row);
            }
        }
        visible = std::move(kept);
    }

    // 4. Date-of-birth range, both bounds inclusive; unreadable dates drop out.
    if (hasDobRange() && (dobFrom_ || dobTo_)) {
        // An absent bound becomes the extreme of the type. Without a lower bound, from equals
        // noDate itself, so the test below has to rule out noDate separately.
        const qint64 from = dobFrom_ ? dobFrom_->toJulianDay() : Index::noDate;
        const qint64 to = dobTo_ ? dobTo_->toJulianDay() : std::numeric_limits<qint64>::max();
        std::vector<int> kept;
        for (const int row : visible) {
            const qint64 day = index_->birthDays[row];
            if (day != Index::noDate && day >= from && day <= to)
                kept.push_back(row);
        }
        visible = std::move(kept);
    }

    // 5. Sort by the column's text.
    if (sortColumn_ && *sortColumn_ < config_.columns.size()) {
        const SortOrder& order = sortOrder(*sortColumn_);
        // The walk passes over every row once, which pays off when at least an eighth are visible.
        // Of 1000 rows, 125 visible ones take the walk and 124 are sorted by rank instead.
        if (qsizetype(visible.size()) * 8 >= rows.size()) {
            // Most rows are visible: walk the prepared order and keep the visible ones.
            std::vector<char> isVisible(rows.size(), 0);
            for (const int row : visible)
                isVisible[row] = 1;
            visible.clear();
            if (sortAscending_) {
                for (const int row : order.order)
                    if (isVisible[row])
                        visible.push_back(row);
            } else {
                for (auto it = order.order.crbegin(); it != order.order.crend(); ++it)
                    if (isVisible[*it])
                        visible.push_back(*it);
            }
        } else if (sortAscending_) {
            std::sort(visible.begin(), visible.end(),
                      [&](int a, int b) { return order.rank[a] < order.rank[b]; });
        } else {
            std::sort(visible.begin(), visible.end(),
                      [&](int a, int b) { return order.rank[a] > order.rank[b]; });
        }
    }

    visible_ = std::move(visible);
    repage();
}

void DesktopDataTableModel::repage()
{
    const int n = int(visible_.size());
    // Pages count from 0: 12 rows at five a page give (12 - 1) / 5 = 2, and 10 rows give 1, so a
    // full last page adds no empty one.
    lastPage_ = pageSize_ > 0 && n > 0 ? (n - 1) / pageSize_ : 0;
    // The page asked for is kept, so it comes back when the result grows again.
    shownPage_ = std::clamp(page_, 0, lastPage_);
    pageStart_ = pageSize_ > 0 ? pageSize_ * shownPage_ : 0;
    // The last page may be short: 12 rows with a start of 10 end at 12, not 15. A page size of 0
    // runs to the end.
    const int end = pageSize_ > 0 ? std::min(n, pageStart_ + pageSize_) : n;

    // The view must not read pageRows_ while it is refilled, so the whole change sits between the
    // two reset calls.
    beginResetModel();
    pageRows_.clear();
    pageRows_.reserve(end - pageStart_);
    for (int i = pageStart_; i < end; ++i)
        pageRows_.append(visible_[i]);
    endResetModel();
    emit stateChanged();
}

// ------------------------------------------------------------------------ state changes

QStringList DesktopDataTableModel::headers() const
{
    QStringList headers;
    for (const DesktopTableColumn& column : config_.columns)
        headers.append(column.label.toUpper());
    return headers;
}

bool DesktopDataTableModel::hasFilterButton() const
{
    return !config_.filterFields.isEmpty() || hasDobRange();
}

void DesktopDataTableModel::setSearchText(const QString& text)
{
    if (text == searchText_)
        return;
    searchText_ = text;
    // QString::toLower maps by the Unicode tables alone, whatever the locale ("Đ" → "đ").
    const QString query = text.trimmed().toLower();
    // Only outer spaces or letter case changed: the new text is announced, but the rows stay as
    // they are.
    if (query == query_) {
        emit stateChanged();
        return;
    }
    query_ = query;
    rebuild();
}

void DesktopDataTableModel::sortBy(int columnIndex)
{
    if (columnIndex < 0 || columnIndex >= config_.columns.size())
        return;
    // An unset sort column equals no index, so the first click on a column sorts ascending and a
    // second one turns it round.
    if (sortColumn_ == columnIndex) {
        sortAscending_ = !sortAscending_;
    } else {
        sortColumn_ = columnIndex;
        sortAscending_ = true;
    }
    rebuild();
}

QVariantList DesktopDataTableModel::filterFields() const
{
    QVariantList fields;
    // Empty until the index is ready; filterFieldsChanged then makes the reader ask again.
    if (!index_)
        return fields;
    for (const DesktopFilterField& config : config_.filterFields)
        for (const Field& field : index_->fields)
            if (field.key == config.key && !field.values.isEmpty())
                fields.append(
                    QVariantMap{{QStringLiteral("key"), config.key},
                                {QStringLiteral("label"), config.label},
                                {QStringLiteral("items"), QStringList{allChoice} + field.values}});
    return fields;
}

QVariantMap DesktopDataTableModel::filterSelection() const
{
    // Positions are one higher than in the value list because 0 is the "all" choice: the value at
    // position 2 gives 3. A value not in the list gives -1 + 1 = 0.
    QVariantMap selection;
    for (const FilterEntry& entry : filters_)
        if (entry.value)
            selection.insert(entry.key, int(distinctValues(entry.key).indexOf(*entry.value)) + 1);
    return selection;
}

void DesktopDataTableModel::setFilterIndex(const QString& key, int index)
{
    // The reverse of filterSelection(): 0 or less clears the filter, 1 takes the first value, and
    // a position past the end is ignored.
    if (index <= 0) {
        setFilter(key, QVariant());
        return;
    }
    const QStringList values = distinctValues(key);
    if (index <= values.size())
        setFilter(key, values.at(index - 1));
}

void DesktopDataTableModel::setFilter(const QString& key, const QVariant& value)
{
    // No value means no filter. An empty text that is not null is a real choice, which rebuild()
    // reads as the blank rows.
    std::optional<QString> chosen;
    if (!value.isNull() && value.isValid())
        chosen = value.toString();
    for (FilterEntry& entry : filters_)
        if (entry.key == key) {
            // Changed in place, so the filter keeps its turn from when it was first chosen.
            entry.value = chosen;
            rebuild();
            return;
        }
    filters_.append(FilterEntry{key, chosen});
    rebuild();
}

void DesktopDataTableModel::clearAllFilters()
{
    filters_.clear();
    dobFrom_.reset();
    dobTo_.reset();
    rebuild();
}

int DesktopDataTableModel::activeFilterCount() const
{
    int count = int(std::count_if(filters_.cbegin(), filters_.cend(), [](const FilterEntry& entry) {
        return entry.value.has_value();
    }));
    // Both bounds together count as one filter: two chosen fields plus a from and a to date make
    // 3.
    if (dobFrom_ || dobTo_)
        ++count;
    return count;
}

QStringList DesktopDataTableModel::distinctValues(const QString& key) const
{
    if (index_)
        for (const Field& field : index_->fields)
            if (field.key == key)
                return field.values;
    // Reached when the index is not ready or does not cover this key; it scans the whole listing
    // on each call.
    return fieldValues(listing(), key).values;
}

void DesktopDataTableModel::setDobFrom(std::optional<QDate> date)
{
    dobFrom_ = date;
    rebuild();
}

void DesktopDataTableModel::setDobTo(std::optional<QDate> date)
{
    dobTo_ = date;
    rebuild();
}

QString DesktopDataTableModel::dobFromText() const
{
    return dobFrom_ ? fmtDate(*dobFrom_) : QString();
}

QString DesktopDataTableModel::dobToText() const
{
    return dobTo_ ? fmtDate(*dobTo_) : QString();
}

void DesktopDataTableModel::pickDobFrom()
{
    pickBound(true);
}

void DesktopDataTableModel::pickDobTo()
{
    pickBound(false);
}

void DesktopDataTableModel::pickBound(bool from)
{
    // Read before the picker opens, to start it on the present bound, or on 1 January 2000 when
    // there is none.
    const std::optional<QDate> bound = from ? dobFrom_ : dobTo_;
    const DatePickRequest request{QDate(1900, 1, 1), QDate::currentDate(),
                                  bound.value_or(QDate(2000, 1, 1))};
    DatePicker::current().pick(this, request, [this, from](std::optional<QDate> date) {
        // A pick without a date leaves the bound as it was; removing bounds is left to clearDob()
        // and clearAllFilters().
        if (!date)
            return;
        if (from)
            setDobFrom(date);
        else
            setDobTo(date);
    });
}

QObject* DesktopDataTableModel::datePopups() const
{
    return &PopupDatePicker::instance();
}

void DesktopDataTableModel::clearDob()
{
    dobFrom_.reset();
    dobTo_.reset();
    rebuild();
}

QStringList DesktopDataTableModel::pageSizeItems() const
{
    return {QStringLiteral("5"),
            QStringLiteral("10"),
            QStringLiteral("25"),
            QStringLiteral("50"),
            QStringLiteral("100"),
            QStringLiteral("200"),
            allChoice};
}

int DesktopDataTableModel::pageSizeIndex() const
{
    const auto it = std::find(std::begin(pageSizes), std::end(pageSizes), pageSize_);
    // A size that is not in the list, such as 7, gives position 0.
    return it == std::end(pageSizes) ? 0 : int(it - std::begin(pageSizes));
}

void DesktopDataTableModel::setPageSizeIndex(int index)
{
    if (index >= 0 && index < int(std::size(pageSizes)))
        setPageSize(pageSizes[index]);
}

void DesktopDataTableModel::setPageSize(int size)
{
    // A negative size becomes 0, which means everything on one page. The page goes back to the
    // first, because the old number would stand for other rows at the new size.
    pageSize_ = std::max(0, size);
    page_ = 0;
    repage();
}

void DesktopDataTableModel::setPage(int page)
{
    // Limited by the last page of the present result, so a request past the end is stored as the
    // last page itself.
    page_ = std::clamp(page, 0, lastPage_);
    repage();
}

QString DesktopDataTableModel::pagerLabel() const
{
    if (!hasPager())
        return QString();
    // Page numbers are shown from 1. The count covers all rows left by search and filters, not
    // just those on this page.
    return QStringLiteral("Trang %1/%2 (%3 bản ghi)")
        .arg(shownPage_ + 1)
        .arg(lastPage_ + 1)
        .arg(visible_.size());
}

QString DesktopDataTableModel::emptyText() const
{
    // Tells a listing without records from one whose records were all filtered out; emptyIcon()
    // makes the same distinction.
    return listing().isEmpty() ? QStringLiteral("Chưa có bản ghi nào.")
                               : QStringLiteral("Không tìm thấy kết quả phù hợp.");
}

QString DesktopDataTableModel::emptyIcon() const
{
    return listing().isEmpty() ? QStringLiteral("inbox") : QStringLiteral("search_off");
}

// ------------------------------------------------------------------------ helpers

std::optional<QDate> DesktopDataTableModel::parseDmy(const QString& text)
{
    return dmy_date::parseDmy(text);
}

QString DesktopDataTableModel::fmtDate(const QDate& date)
{
    // Day and month get two digits and the year is left unpadded: 5 March 2001 becomes 05/03/2001.
    return QStringLiteral("%1/%2/%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year());
}

bool DesktopDataTableModel::isMarked(const Row& row)
{
    // Whatever the cell says counts as a mark; only an empty or all-space text counts as none.
    return !row.text(lapHoSoXoaKey).trimmed().isEmpty();
}

} // namespace velmora
