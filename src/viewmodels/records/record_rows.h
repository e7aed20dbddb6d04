#pragma once

#include "data/row.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace velmora
{

// The live records of one table as the pane last listed them, handed from the pane to the
// grid without copying: a listing of 100 000 residents is shared, never converted to QML
// values. Replaced whole on every reload; holders of the old list keep it alive.
class RecordRows : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the pane that lists the records")
    Q_PROPERTY(QString table READ table NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    using List = std::shared_ptr<const QList<Row>>;

    explicit RecordRows(QObject* parent = nullptr)
        : QObject(parent), rows_(std::make_shared<const QList<Row>>())
    {
    }

    QString table() const { return table_; }
    int count() const { return int(rows_->size()); }
    // Never null.
    List rows() const { return rows_; }

    void setRows(const QString& table, List rows)
    {
        table_ = table;
        rows_ = rows ? std::move(rows) : std::make_shared<const QList<Row>>();
        emit changed();
    }

signals:
    void changed();

private:
    QString table_;
    List rows_;
};

} // namespace velmora
