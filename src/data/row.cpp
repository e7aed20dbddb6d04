/*
 * Packs one result row into a single byte buffer plus a list of 32-bit cell marks, and decodes a
 * value only when it is asked for. RowBuilder notes where each cell starts and its type, then
 * appends its bytes; takeRow closes the list with an end mark and hands both over as a Row. Reads
 * by name go through the shared header to a position, then to the two neighbouring marks that
 * bound the cell.
 */
#include "row.h"

#include <charconv>

namespace velmora
{

RowHeader::RowHeader(QStringList columns) : columns_(std::move(columns))
{
    // When a name occurs twice, the later position replaces the earlier one, so lookup by name
    // finds the last such column.
    index_.reserve(columns_.size());
    for (int i = 0; i < columns_.size(); ++i)
        index_.insert(columns_.at(i), i);
}

// ---------------------------------------------------------------- Row

Row::Row(QSharedPointer<const RowHeader> header, const QVariantList& values)
{
    RowBuilder builder(std::move(header));
    for (const QVariant& value : values) {
        if (value.isNull()) {
            builder.addNull();
            continue;
        }
        // Integer kinds and booleans are all stored as integers, so true reads back as the number
        // 1; types not listed are kept as their text form.
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::Bool:
            builder.addInteger(value.toLongLong());
            break;
        case QMetaType::Double:
            builder.addReal(value.toDouble());
            break;
        case QMetaType::QByteArray:
            builder.addBlob(value.toByteArray());
            break;
        default:
            builder.addText(value.toString().toUtf8());
            break;
        }
    }
    *this = builder.takeRow();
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

QByteArrayView Row::bytesAt(int index) const
{
    // The index must lie in 0 to size() - 1: a cell ends where the next mark starts, and the
    // closing mark serves the last cell.
    const quint32 start = cells_.at(index) & offsetMask;
    const quint32 end = cells_.at(index + 1) & offsetMask;
    return QByteArrayView(bytes_.constData() + start, end - start);
}

QByteArrayView Row::cellBytes(int index) const
{
    return index >= 0 && index < size() ? bytesAt(index) : QByteArrayView();
}

QVariant Row::value(int index) const
{
    if (index < 0 || index >= size())
        return {};
    const QByteArrayView bytes = bytesAt(index);
    switch (typeAt(index)) {
    case Text:
        return QVariant(QString::fromUtf8(bytes));
    case Integer:
        return QVariant(bytes.toLongLong());
    case Real:
        return QVariant(bytes.toDouble());
    case Blob:
        return QVariant(bytes.toByteArray());
    case Null:
        break;
    }
    return {};
}

QVariant Row::value(const QString& column) const
{
    return header_ ? value(header_->indexOf(column)) : QVariant();
}

QString Row::text(const QString& column) const
{
    const int index = header_ ? header_->indexOf(column) : -1;
    if (index < 0 || typeAt(index) == Null)
        return QString();
    if (typeAt(index) == Blob)
        return value(index).toString();
    return QString::fromUtf8(bytesAt(index));
}

QVariantList Row::values() const
{
    QVariantList result;
    result.reserve(size());
    for (int i = 0; i < size(); ++i)
        result.append(value(i));
    return result;
}

QVariantMap Row::toVariantMap() const
{
    QVariantMap map;
    const QStringList& names = columns();
    for (int i = 0; i < names.size() && i < size(); ++i)
        map.insert(names.at(i), value(i));
    return map;
}

// ---------------------------------------------------------------- RowBuilder

RowBuilder::RowBuilder(QSharedPointer<const RowHeader> header) : header_(std::move(header))
{
    buffer_.reserve(4096);
}

void RowBuilder::mark(Row::CellType type)
{
    // The low 29 bits hold the offset, so a row's bytes must stay below 512 MiB or they would run
    // into the type. An integer starting at byte 5 gives 5 + 2^29 = 536870917.
    cells_.append(quint32(buffer_.size()) | (quint32(type) << Row::typeShift));
}

void RowBuilder::append(QByteArrayView bytes)
{
    buffer_.append(bytes.data(), bytes.size());
}

void RowBuilder::addText(QByteArrayView utf8)
{
    mark(Row::Text);
    append(utf8);
}

void RowBuilder::addInteger(qint64 value)
{
    mark(Row::Integer);
    // The longest qint64 takes 20 characters with its sign, so to_chars cannot run out of room.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    append(QByteArrayView(digits, result.ptr - digits));
}

void RowBuilder::addReal(double value)
{
    mark(Row::Real);
    // Seventeen significant digits are enough for any finite double to read back unchanged.
    append(QByteArray::number(value, 'g', 17));
}

void RowBuilder::addBlob(QByteArrayView bytes)
{
    mark(Row::Blob);
    append(bytes);
}

void RowBuilder::addNull()
{
    mark(Row::Null);
}

Row RowBuilder::takeRow()
{
    Row row;
    row.header_ = header_;
    row.bytes_ = QByteArray(buffer_.constData(), buffer_.size());
    // Text "ab", integer 7 and a null start at 0, 2 and 3; this mark adds the end, 3, so size() is
    // 3 and the null has no bytes.
    cells_.append(quint32(buffer_.size()));
    row.cells_ = std::move(cells_);
    cells_ = QList<quint32>();
    cells_.reserve(row.cells_.size());
    buffer_.resize(0); // keeps its capacity for the next row
    return row;
}

} // namespace velmora
