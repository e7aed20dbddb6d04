/*
 * Turns one listed record into what its detail view displays, and works out the geometry for that
 * view. The view model holds only the table, the title and the raw record; headings, flags and
 * groups are computed again on each read, so nothing cached can go stale. Groups go from the
 * table's own definition, or failing that its schema, through the static filter that drops blanks,
 * and then into plain variants for QML. The layout helpers keep no state and depend on nothing but
 * their arguments.
 */
#include "record_detail_view_model.h"

#include "data/schema.h"

#include <algorithm>

namespace velmora
{

namespace
{

// A column missing from the record gives an invalid variant, which also counts as null, so missing
// and null values both read as empty text.
QString asText(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

} // namespace

void RecordDetailViewModel::setTable(const QString& table)
{
    if (table == table_)
        return;
    table_ = table;
    emit changed();
}

void RecordDetailViewModel::setTitle(const QString& title)
{
    if (title == title_)
        return;
    title_ = title;
    emit changed();
}

void RecordDetailViewModel::setRecord(const QVariantMap& record)
{
    // Set without comparing, so handing over an equal record still notifies. The one changed()
    // signal serves every property, which makes QML read them all again.
    record_ = record;
    emit changed();
}

QString RecordDetailViewModel::text(const QString& column) const
{
    return asText(record_.value(column));
}

QString RecordDetailViewModel::recordId() const
{
    return text(QStringLiteral("_id"));
}

QString RecordDetailViewModel::heading() const
{
    const QString name = text(schema::titleColumnFor(table_)).trimmed();
    return name.isEmpty() ? title_ : name;
}

bool RecordDetailViewModel::offersDocuments() const
{
    return table_ == QLatin1String("doi_tuong");
}

bool RecordDetailViewModel::offersLapHoSoXoa() const
{
    // A table the schema does not know gives a null definition and offers no action.
    const schema::TableDef* def = schema::find(table_);
    return def && def->dataColumns.contains(lapHoSoXoaColumn);
}

bool RecordDetailViewModel::isMarked() const
{
    // Any text that is not blank counts as a mark; its wording is not examined.
    return !text(lapHoSoXoaColumn).trimmed().isEmpty();
}

bool RecordDetailViewModel::showsPhotoBox() const
{
    return table_ == QLatin1String("doi_tuong") && !recordId().isEmpty();
}

// With the values "", " " and "An" a group shows two cells, " " and "An". With only "" and " " it
// is left out.
QList<DetailGroup> RecordDetailViewModel::shownGroups(const QList<CoSoGroup>& groups,
                                                      const QVariantMap& record)
{
    QList<DetailGroup> shown;
    for (const CoSoGroup& group : groups) {
        DetailGroup result{group.title, {}};
        bool filled = false;
        for (const QString& key : group.keys) {
            const QString value = asText(record.value(key));
            if (value.isEmpty())
                continue;
            result.cells.append({key, value});
            // A value of spaces alone is listed, but does not make a group appear.
            filled = filled || !value.trimmed().isEmpty();
        }
        if (filled)
            shown.append(result);
    }
    return shown;
}

QList<DetailGroup> RecordDetailViewModel::shownGroups() const
{
    // A table with neither groups nor a schema entry leaves the list empty, so nothing is shown.
    QList<CoSoGroup> groups = detailGroupsFor(table_);
    if (groups.isEmpty()) {
        const schema::TableDef* def = schema::find(table_);
        if (def)
            groups.append({title_, def->dataColumns});
    }
    return shownGroups(groups, record_);
}

QVariantList RecordDetailViewModel::groupList() const
{
    QVariantList list;
    for (const DetailGroup& group : shownGroups()) {
        QVariantList cells;
        for (const DetailCell& cell : group.cells)
            cells.append(QVariantMap{{QStringLiteral("key"), cell.key},
                                     {QStringLiteral("value"), cell.value}});
        list.append(
            QVariantMap{{QStringLiteral("title"), group.title}, {QStringLiteral("cells"), cells}});
    }
    return list;
}

int DetailLayout::columnCount(int cellCount, double cardWidth)
{
    // Two cells at width 480 give two columns, at 479 one; a single cell stays in one column at
    // any width.
    return cellCount > 1 && cardWidth >= twoColumnWidth ? 2 : 1;
}

QVariantList DetailLayout::columns(const QVariantList& cells, double cardWidth)
{
    // Wrapping the cells in a QVariant makes them one element of the outer list, so the caller
    // gets a list of columns in both cases.
    if (columnCount(int(cells.size()), cardWidth) == 1)
        return {QVariant(cells)};
    QVariantList left;
    QVariantList right;
    // Five cells split into 0, 2, 4 on the left and 1, 3 on the right, so reading across the rows
    // keeps their order.
    for (qsizetype i = 0; i < cells.size(); ++i)
        (i % 2 == 0 ? left : right).append(cells.at(i));
    return {QVariant(left), QVariant(right)};
}

QVariantMap DetailLayout::wrapEnd(const QVariantList& widths, double available, double itemHeight,
                                  double spacing)
{
    // Runs of item indices, a new run whenever the next item would pass the limit.
    QList<QList<int>> runs;
    // Kept in step with runs: entry n is the width of run n, inner spacing included.
    QList<double> runWidths;
    for (int i = 0; i < widths.size(); ++i) {
        const double width = widths.at(i).toDouble();
        // A hidden item joins no run and takes no spacing; it keeps the default position 0, 0.
        if (width <= 0)
            continue;
        // With available 200 and spacing 10, widths 100, 80 and 60 give a run of 190 and then one
        // of 60, since 190 + 10 + 60 passes 200. An item wider than available gets a run to
        // itself.
        if (runs.isEmpty() || runWidths.last() + spacing + width > available) {
            runs.append(QList<int>{i});
            runWidths.append(width);
        } else {
            runs.last().append(i);
            runWidths.last() += spacing + width;
        }
    }
    const double widest =
        runWidths.isEmpty() ? 0 : *std::max_element(runWidths.cbegin(), runWidths.cend());
    // Filled for every item up front, so positions has the same indices as widths even where items
    // are hidden.
    QVariantList positions(widths.size(),
                           QVariantMap{{QStringLiteral("x"), 0.0}, {QStringLiteral("y"), 0.0}});
    for (int run = 0; run < runs.size(); ++run) {
        // Flush right against the widest run: in the example above the second run starts at 190 -
        // 60 = 130.
        double x = widest - runWidths.at(run);
        const double y = run * (itemHeight + spacing);
        for (const int i : runs.at(run)) {
            positions[i] = QVariantMap{{QStringLiteral("x"), x}, {QStringLiteral("y"), y}};
            x += widths.at(i).toDouble() + spacing;
        }
    }
    // Spacing lies only between runs: two runs of height 30 with spacing 10 take 70.
    const double height =
        runs.isEmpty() ? 0 : runs.size() * itemHeight + (runs.size() - 1) * spacing;
    return {{QStringLiteral("positions"), positions},
            {QStringLiteral("width"), widest},
            {QStringLiteral("height"), height}};
}

} // namespace velmora
