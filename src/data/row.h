#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QString>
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
// text, an integer, a real or none (a null QVariant). A listing of 100 000 residents
// has 4.9 million cells, so a row keeps its cells as SQLite's own UTF-8 bytes packed
// into one buffer with one offset per cell: two allocations a row instead of one per
// cell, no decoding while listing, and about half the memory of UTF-16. A value is
// decoded when it is read. Rows of one listing share their header.
class Row
{
public:
    enum CellType : quint32 { Text = 0, Integer = 1, Real = 2, Null = 3, Blob = 4 };

    Row() = default;
    Row(QSharedPointer<const RowHeader> header, const QVariantList& values);

    bool isEmpty() const { return size() == 0; }
    int size() const { return cells_.isEmpty() ? 0 : int(cells_.size()) - 1; }
    const QStringList& columns() const;
    bool contains(const QString& column) const;
    // The column's value; a null QVariant when the column is missing or holds none.
    QVariant value(const QString& column) const;
    QVariant value(int index) const;
    // The column's value as text (integers in decimal); empty for none or a missing column.
    QString text(const QString& column) const;
    QVariantList values() const;
    QVariantMap toVariantMap() const;

    // The cell undecoded, for writers that pass values on as bytes: its type (Null out of
    // range) and SQLite's bytes (UTF-8 for texts, decimal digits for numbers).
    CellType cellType(int index) const
    {
        return index >= 0 && index < size() ? typeAt(index) : Null;
    }
    QByteArrayView cellBytes(int index) const;
    // Bytes held by the cells, for sizing an output buffer.
    qsizetype dataSize() const { return bytes_.size(); }

private:
    friend class RowBuilder;
    static constexpr int typeShift = 29;
    static constexpr quint32 offsetMask = (1u << typeShift) - 1;
    CellType typeAt(int index) const { return CellType(cells_.at(index) >> typeShift); }
    QByteArrayView bytesAt(int index) const;

    QSharedPointer<const RowHeader> header_;
    QByteArray bytes_;
    // cells_[i]: start of cell i in bytes_ with its type in the top bits; the last
    // entry is the end of the final cell.
    QList<quint32> cells_;
};

// Packs the cells of one row after another, reusing one scratch buffer, so reading a
// large result allocates per row rather than per cell.
class RowBuilder
{
public:
    explicit RowBuilder(QSharedPointer<const RowHeader> header);
    void addText(QByteArrayView utf8);
    void addInteger(qint64 value);
    void addReal(double value);
    void addBlob(QByteArrayView bytes);
    void addNull();
    Row takeRow(); // the cells added since the last takeRow()

private:
    void mark(Row::CellType type);
    void append(QByteArrayView bytes);
    QSharedPointer<const RowHeader> header_;
    QByteArray buffer_;
    QList<quint32> cells_;
};

} // namespace velmora
