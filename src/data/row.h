#pragma once

#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace velmora
{

// The column names of a result, shared by all its rows, with a name → position index.
class RowHeader
{
public:
    explicit RowHeader(QStringList columns);
    const QStringList& columns() const { return columns_; }
    int indexOf(const QString& column) const { return index_.value(column, -1); }

private:
    QStringList columns_;
    QHash<QString, int> index_;
};

// One row as SQLite returned it: every column of the table, in table order, each a
// text, an integer or none (a null QVariant). Rows of one listing share their header,
// so 100 000 rows of 49 columns cost one value array each rather than a map each.
class Row
{
public:
    Row() = default;
    Row(QSharedPointer<const RowHeader> header, QVariantList values);

    bool isEmpty() const { return values_.isEmpty(); }
    int size() const { return int(values_.size()); }
    const QStringList& columns() const;
    bool contains(const QString& column) const;
    // The column's value; a null QVariant when the column is missing or holds none.
    QVariant value(const QString& column) const;
    QString text(const QString& column) const { return value(column).toString(); }
    const QVariantList& values() const { return values_; }
    QVariantMap toVariantMap() const;

private:
    QSharedPointer<const RowHeader> header_;
    QVariantList values_;
};

} // namespace velmora
