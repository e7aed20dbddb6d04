#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Every record table of the store, declared once: creation, forms, grids,
// spreadsheet headers, document placeholders and phone sync all derive from here.
namespace velmora::schema
{

struct TableDef {
    QString name;        // identifier, e.g. "nk_thuong_tru"
    QString displayName; // e.g. "Nhân khẩu — Thường trú" (em dash)
    QString titleColumn; // declared title column; empty where the first data column names a record
    QStringList dataColumns; // in their fixed order
};

// The nine record tables in declaration order (the order tables are created in).
const QList<TableDef>& tables();
// "_id", "created_at", "updated_at", "is_synced", "is_deleted".
const QStringList& bookkeepingColumns();

const TableDef* find(const QString& table);
bool isRecordTable(const QString& table);
// Data columns of a record table; throws std::invalid_argument for any other name.
const QStringList& tableColumns(const QString& table);
// Bookkeeping columns then data columns; throws std::invalid_argument for any other name.
QStringList allColumns(const QString& table);
// Display name, or an empty text for a name that is not a record table.
QString tableDisplayName(const QString& table);
// Declared title column, else the first data column; empty for a name that is not a record table.
QString titleColumnFor(const QString& table);

} // namespace velmora::schema
