#include "row.h"

namespace velmora
{

RowHeader::RowHeader(QStringList columns) : columns_(std::move(columns))
{
    index_.reserve(columns_.size());
    for (int i = 0; i < columns_.size(); ++i)
        index_.insert(columns_.at(i), i);
}

Row::Row(QSharedPointer<const RowHeader> header, QVariantList values)
    : header_(std::move(header)), values_(std::move(values))
{
}

const QStringList& Row::columns() const
{
    static const QStringList none;
    return header_ ? header_->columns() : none;
}

bool Row::contains(const QString& column) const
{
    return header_ && header_->indexOf(column) >= 0;
}

QVariant Row::value(const QString& column) const
{
    if (!header_)
        return {};
    const int i = header_->indexOf(column);
    return i < 0 ? QVariant() : values_.at(i);
}

QVariantMap Row::toVariantMap() const
{
    QVariantMap map;
    const QStringList& names = columns();
    for (int i = 0; i < names.size(); ++i)
        map.insert(names.at(i), values_.at(i));
    return map;
}

} // namespace velmora
