/*
 * Keeps the editable texts of one report form in lists that run in parallel by row: the cells,
 * their texts and their error messages. reset() refills them together inside one model reset;
 * after that setValue() alone changes texts and errors, one row at a time. Edits from a view
 * through setData() end in setValue() too, so the number check covers both ways in. A refused text
 * leaves the stored one in place, so _collect() reads texts that passed the check or came from the
 * defaults.
 */
#include "ct12_kv8_form_model.h"

#include <QRegularExpression>

namespace velmora
{

Ct12Kv8FormModel::Ct12Kv8FormModel(QObject* parent) : QAbstractListModel(parent) {}

int Ct12Kv8FormModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is itself a row, and the rows of a flat list have no children.
    return parent.isValid() ? 0 : int(cells_.size());
}

QVariant Ct12Kv8FormModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= cells_.size())
        return {};
    const Ct12InputCell& cell = cells_.at(index.row());
    switch (role) {
    case CellRole:
        return cell.cell;
    case Qt::DisplayRole:
    case LabelRole:
        return cell.label;
    case SectionRole:
        return cell.section;
    case HeadingRole:
        // Sections are contiguous in discovery order: a heading where the section changes.
        if (index.row() == 0 || cells_.at(index.row() - 1).section != cell.section)
            return cell.section;
        return QString();
    case AutoComputedRole:
        return cell.autoComputed;
    case ValueRole:
        return values_.at(index.row());
    case ErrorRole:
        return errors_.at(index.row());
    }
    return {};
}

bool Ct12Kv8FormModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != ValueRole || !index.isValid() || index.row() >= cells_.size())
        return false;
    // A refused text makes this false as well, although setValue() has by then announced the
    // change of ErrorRole.
    return setValue(index.row(), value.toString());
}

QHash<int, QByteArray> Ct12Kv8FormModel::roleNames() const
{
    return {{CellRole, "cell"},
            {LabelRole, "label"},
            {SectionRole, "section"},
            {HeadingRole, "heading"},
            {AutoComputedRole, "autoComputed"},
            {ValueRole, "value"},
            {ErrorRole, "error"}};
}

void Ct12Kv8FormModel::reset(const QList<Ct12InputCell>& cells, const ReportDefaults& defaults,
                             const QString& fallbackPeriod)
{
    // Compared before cells_ is replaced; the signal waits until endResetModel(), when the new
    // rows can be read.
    const bool countChanges = cells.size() != cells_.size();
    beginResetModel();
    cells_ = cells;
    values_.clear();
    values_.reserve(cells_.size());
    // One text per cell, in the same order, keeps values_ in step with cells_. The defaults are
    // taken as they come, without isNumberText().
    for (const Ct12InputCell& cell : cells_)
        values_.append(defaults.values.value(cell.cell));
    errors_ = QStringList(values_.size(), QString());
    endResetModel();
    if (countChanges)
        emit countChanged();
    setPeriod(defaults.lastPeriod.isEmpty() ? fallbackPeriod : defaults.lastPeriod);
    if (savedAt_ != defaults.savedAt) {
        savedAt_ = defaults.savedAt;
        emit savedAtChanged();
    }
}

void Ct12Kv8FormModel::setPeriod(const QString& period)
{
    if (period == period_)
        return;
    period_ = period;
    emit periodChanged();
}

QString Ct12Kv8FormModel::savedAtText() const
{
    return savedAt_.isEmpty() ? QString() : QStringLiteral("Lần lưu gần nhất: ") + savedAt_;
}

bool Ct12Kv8FormModel::isNumberText(const QString& text)
{
    // Every part is optional, so the empty text passes and a cell can be cleared. "1.234,5" fails,
    // because only one decimal mark is allowed.
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?\\d*([.,]\\d*)?\\s*$"));
    return number.match(text).hasMatch();
}

bool Ct12Kv8FormModel::setValue(int row, const QString& text)
{
    if (row < 0 || row >= values_.size())
        return false;
    const QModelIndex changed = index(row);
    if (!isNumberText(text)) {
        // A second refusal in a row changes nothing the view shows, so it sends no signal.
        if (errors_.at(row) != notANumberMessage) {
            errors_[row] = notANumberMessage;
            emit dataChanged(changed, changed, {ErrorRole});
        }
        return false;
    }
    // Collects just the roles that change. With "12" stored, typing "12a" and then "12" again
    // clears the error and reports ErrorRole alone.
    QList<int> roles;
    if (!errors_.at(row).isEmpty()) {
        errors_[row].clear();
        roles.append(ErrorRole);
    }
    if (values_.at(row) != text) {
        values_[row] = text;
        roles.append(ValueRole);
    }
    if (!roles.isEmpty())
        emit dataChanged(changed, changed, roles);
    return true;
}

QString Ct12Kv8FormModel::value(int row) const
{
    return row >= 0 && row < values_.size() ? values_.at(row) : QString();
}

int Ct12Kv8FormModel::rowOf(const QString& cell) const
{
    for (qsizetype i = 0; i < cells_.size(); ++i)
        if (cells_.at(i).cell == cell)
            return int(i);
    return -1;
}

ReportValues Ct12Kv8FormModel::_collect() const
{
    ReportValues values;
    for (qsizetype i = 0; i < cells_.size(); ++i)
        values.insert(cells_.at(i).cell, values_.at(i).trimmed());
    return values;
}

} // namespace velmora
