#include "row.h"

#include <QStringDecoder>

#include <charconv>

namespace velmora {

RowHeader::RowHeader(QStringList columns) : columns_(std::move(columns))
{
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

QStringView Row::textAt(int index) const
{
    const quint32 start = cells_.at(index) & offsetMask;
    const quint32 end = cells_.at(index + 1) & offsetMask;
    return QStringView(text_).mid(start, end - start);
}

QVariant Row::value(int index) const
{
    if (index < 0 || index >= size())
        return {};
    const QStringView text = textAt(index);
    switch (typeAt(index)) {
    case Text:
        return QVariant(text.toString());
    case Integer:
        return QVariant(text.toLongLong());
    case Real:
        return QVariant(text.toDouble());
    case Blob: {
        QByteArray bytes;
        bytes.reserve(text.size());
        for (QChar c : text)
            bytes.append(char(c.unicode()));
        return QVariant(bytes);
    }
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
    return textAt(index).toString();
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

RowBuilder::RowBuilder(QSharedPointer<const RowHeader> header)
    : header_(std::move(header)), decoder_(QStringDecoder::Utf8, QStringConverter::Flag::Stateless)
{
    buffer_.resize(1024);
}

void RowBuilder::mark(Row::CellType type)
{
    cells_.append(quint32(used_) | (quint32(type) << Row::typeShift));
}

void RowBuilder::addText(QByteArrayView utf8)
{
    mark(Row::Text);
    // A UTF-8 text never has more UTF-16 units than bytes.
    if (buffer_.size() < used_ + utf8.size())
        buffer_.resize(std::max(buffer_.size() * 2, used_ + utf8.size()));
    QChar* end = decoder_.appendToBuffer(buffer_.data() + used_, utf8);
    used_ = end - buffer_.data();
}

void RowBuilder::addInteger(qint64 value)
{
    mark(Row::Integer);
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    Q_UNUSED(error);
    const qsizetype length = end - digits;
    if (buffer_.size() < used_ + length)
        buffer_.resize(std::max(buffer_.size() * 2, used_ + length));
    for (qsizetype i = 0; i < length; ++i)
        buffer_[used_ + i] = QLatin1Char(digits[i]);
    used_ += length;
}

void RowBuilder::addReal(double value)
{
    mark(Row::Real);
    const QString text = QString::number(value, 'g', 17);
    if (buffer_.size() < used_ + text.size())
        buffer_.resize(std::max(buffer_.size() * 2, used_ + text.size()));
    std::copy(text.cbegin(), text.cend(), buffer_.begin() + used_);
    used_ += text.size();
}

void RowBuilder::addBlob(QByteArrayView bytes)
{
    mark(Row::Blob); // one byte per unit, read back by value()
    if (buffer_.size() < used_ + bytes.size())
        buffer_.resize(std::max(buffer_.size() * 2, used_ + bytes.size()));
    for (qsizetype i = 0; i < bytes.size(); ++i)
        buffer_[used_ + i] = QChar(uchar(bytes[i]));
    used_ += bytes.size();
}

void RowBuilder::addNull() { mark(Row::Null); }

Row RowBuilder::takeRow()
{
    Row row;
    row.header_ = header_;
    row.text_ = QString(buffer_.constData(), used_);
    cells_.append(quint32(used_));
    row.cells_ = std::move(cells_);
    cells_ = QList<quint32>();
    cells_.reserve(row.cells_.size());
    used_ = 0;
    return row;
}

} // namespace velmora
