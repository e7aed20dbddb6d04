#include "record_form_view_model.h"
#include "viewmodels/error_text.h"

#include "data/errors.h"
#include "data/local_database.h"
#include "data/schema.h"
#include "notice_service.h"

#include <QVariantMap>

namespace velmora
{

RecordFormViewModel::RecordFormViewModel(QObject* parent) : RecordFormViewModel(nullptr, parent) {}

RecordFormViewModel::RecordFormViewModel(LocalDatabase* database, QObject* parent)
    : QAbstractListModel(parent), database_(database)
{
}

LocalDatabase& RecordFormViewModel::database() const
{
    return database_ ? *database_ : LocalDatabase::instance();
}

bool RecordFormViewModel::isMultiline(const QString& table, const QString& column)
{
    // Locale-independent Unicode lower-casing, so "Ghi chú" and "GHI CHÚ" read alike.
    const QString name = column.toLower();
    const auto has = [&name](const char16_t* part) { return name.contains(QStringView(part)); };
    if (has(u"ghi chú") || has(u"nội dung"))
        return true;
    if (table == QLatin1String("co_so"))
        return has(u"tình hình");
    if (table != QLatin1String("doi_tuong"))
        return false;
    for (const char16_t* part : {u"tiền án", u"biểu hiện", u"đặc điểm", u"lịch sử", u"tài khoản",
                                 u"phương tiện", u"nguồn thu", u"hktt", u"nơi ở"})
        if (has(part))
            return true;
    return false;
}

void RecordFormViewModel::setTable(const QString& table)
{
    if (table == table_)
        return;
    table_ = table;
    rebuildFields();
    emit tableChanged();
    emit headingChanged();
    if (completed_)
        load();
}

void RecordFormViewModel::setTitle(const QString& title)
{
    if (title == title_)
        return;
    title_ = title;
    emit titleChanged();
    emit headingChanged();
}

void RecordFormViewModel::setRecordId(const QString& id)
{
    if (id == recordId_)
        return;
    recordId_ = id;
    emit recordIdChanged();
    emit headingChanged();
    if (completed_)
        load();
}

QString RecordFormViewModel::heading() const
{
    return (recordId_.isEmpty() ? QStringLiteral("Thêm ") : QStringLiteral("Sửa ")) + title_;
}

bool RecordFormViewModel::showsPhotoBox() const
{
    return !recordId_.isEmpty() && table_ == QLatin1String("doi_tuong");
}

void RecordFormViewModel::rebuildFields()
{
    beginResetModel();
    const schema::TableDef* def = schema::find(table_);
    columns_ = def ? def->dataColumns : QStringList();
    const bool wasDirty = isDirty();
    values_ = QStringList(columns_.size(), QString());
    loadedValues_ = values_;
    errors_ = QStringList(columns_.size(), QString());
    endResetModel();
    if (wasDirty)
        emit dirtyChanged();
}

int RecordFormViewModel::requiredRow() const
{
    return int(columns_.indexOf(schema::titleColumnFor(table_)));
}

int RecordFormViewModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant RecordFormViewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= columns_.size())
        return {};
    const int row = index.row();
    const bool required = row == requiredRow();
    switch (role) {
    case ColumnRole:
        return columns_.at(row);
    case LabelRole:
        return required ? columns_.at(row) + QStringLiteral(" *") : columns_.at(row);
    case RequiredRole:
        return required;
    case MultilineRole:
        return isMultiline(table_, columns_.at(row));
    case ValueRole:
        return values_.at(row);
    case ErrorRole:
        return errors_.at(row);
    default:
        return {};
    }
}

QHash<int, QByteArray> RecordFormViewModel::roleNames() const
{
    return {{ColumnRole, "column"},       {LabelRole, "label"}, {RequiredRole, "required"},
            {MultilineRole, "multiline"}, {ValueRole, "value"}, {ErrorRole, "error"}};
}

QString RecordFormViewModel::value(int row) const
{
    return row >= 0 && row < values_.size() ? values_.at(row) : QString();
}

void RecordFormViewModel::setValue(int row, const QString& text)
{
    if (row < 0 || row >= values_.size() || values_.at(row) == text)
        return;
    const bool wasDirty = isDirty();
    values_[row] = text;
    // The field itself already shows the text: telling it again would move its cursor.
    // A "required" mark under a field that now holds something no longer applies.
    if (!text.trimmed().isEmpty())
        setError(row, QString());
    if (isDirty() != wasDirty)
        emit dirtyChanged();
}

QString RecordFormViewModel::valueOf(const QString& column) const
{
    return value(int(columns_.indexOf(column)));
}

void RecordFormViewModel::setValueOf(const QString& column, const QString& text)
{
    setValue(int(columns_.indexOf(column)), text);
}

QString RecordFormViewModel::errorOf(const QString& column) const
{
    const qsizetype row = columns_.indexOf(column);
    return row < 0 ? QString() : errors_.at(row);
}

void RecordFormViewModel::setError(int row, const QString& error)
{
    if (row < 0 || row >= errors_.size() || errors_.at(row) == error)
        return;
    errors_[row] = error;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {ErrorRole});
}

void RecordFormViewModel::setLoading(bool loading)
{
    if (loading == loading_)
        return;
    loading_ = loading;
    emit loadingChanged();
}

void RecordFormViewModel::setSaving(bool saving)
{
    if (saving == saving_)
        return;
    saving_ = saving;
    emit savingChanged();
}

void RecordFormViewModel::componentComplete()
{
    completed_ = true;
    load();
}

void RecordFormViewModel::load()
{
    // Taken before the read fills the fields: the read itself is not a change by the
    // officer, so only a form that had typing in it before says it no longer has.
    const bool wasDirty = isDirty();
    setLoading(true);
    recordMissing_ = false;
    loadError_.reset();
    if (!recordId_.isEmpty() && !columns_.isEmpty()) {
        // Read whether or not the record is marked deleted: a record deleted meanwhile
        // (by a phone's sync) still shows its last values.
        try {
            const std::optional<Row> row = database().getRow(table_, recordId_);
            recordMissing_ = !row;
            for (qsizetype i = 0; i < columns_.size(); ++i)
                values_[i] = row ? row->text(columns_.at(i)) : QString();
        } catch (const VelmoraError& error) {
            recordMissing_ = true;
            loadError_ = error.message();
            NoticeService::instance().showError(error.message());
        }
        errors_.fill(QString());
        if (!columns_.isEmpty())
            emit dataChanged(index(0), index(int(columns_.size()) - 1), {ValueRole, ErrorRole});
    }
    loadedValues_ = values_;
    if (wasDirty)
        emit dirtyChanged();
    setLoading(false);
}

bool RecordFormViewModel::save()
{
    if (saving_ || loading_ || columns_.isEmpty())
        return false;
    const int required = requiredRow();
    if (required >= 0) {
        const bool blank = values_.at(required).trimmed().isEmpty();
        setError(required, blank ? requiredMessage : QString());
        if (blank)
            return false;
    }
    if (loadError_) {
        // The stored values were never read: writing the form would clear them.
        NoticeService::instance().show(saveErrorPrefix + userErrorText(*loadError_));
        return false;
    }
    setSaving(true);
    if (recordMissing_) {
        // No record with this id exists at all: there is nothing to write to, and an update
        // would only log a change that did not happen. The pane closes on its reload.
        emit saved(recordId_);
        return false;
    }
    QVariantMap values;
    for (qsizetype i = 0; i < columns_.size(); ++i)
        values.insert(columns_.at(i), values_.at(i).trimmed());
    try {
        QString id = recordId_;
        if (id.isEmpty())
            id = database().insertRow(table_, values);
        else
            database().updateRow(table_, id, values);
        // Stays busy: the pane replaces the form with the saved record's detail view.
        emit saved(id);
        return true;
    } catch (const VelmoraError& error) {
        NoticeService::instance().show(saveErrorPrefix + userErrorText(error.message()));
        setSaving(false);
        return false;
    }
}

} // namespace velmora
