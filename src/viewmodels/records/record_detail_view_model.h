#pragma once

#include "data/nhan_khau_detail_groups.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace velmora
{

// One filled-in value of a detail group: the column and the value as text.
struct DetailCell {
    QString key;
    QString value;
    bool operator==(const DetailCell&) const = default;
};

// A group as the detail view shows it: its heading and its filled-in cells.
struct DetailGroup {
    QString title;
    QList<DetailCell> cells;
    bool operator==(const DetailGroup&) const = default;
};

// What the detail view of one record shows: the heading, which actions it offers, whether
// the record is marked for deletion of its file, and the groups of filled-in values. The
// groups come from the table itself; a table without its own groups shows one group,
// titled like the pane, with every column.
class RecordDetailViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString table READ table WRITE setTable NOTIFY changed)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    // The row as listed, bookkeeping columns included.
    Q_PROPERTY(QVariantMap record READ record WRITE setRecord NOTIFY changed)
    Q_PROPERTY(QString recordId READ recordId NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(bool offersDocuments READ offersDocuments NOTIFY changed)
    Q_PROPERTY(bool offersLapHoSoXoa READ offersLapHoSoXoa NOTIFY changed)
    Q_PROPERTY(bool marked READ isMarked NOTIFY changed)
    Q_PROPERTY(bool showsPhotoBox READ showsPhotoBox NOTIFY changed)
    // [{title, cells: [{key, value}]}] of the groups shown, in order.
    Q_PROPERTY(QVariantList groups READ groupList NOTIFY changed)

public:
    static inline const QString lapHoSoXoaColumn = QStringLiteral("Lập hồ sơ xoá");

    using QObject::QObject;

    QString table() const { return table_; }
    void setTable(const QString& table);
    QString title() const { return title_; }
    void setTitle(const QString& title);
    QVariantMap record() const { return record_; }
    void setRecord(const QVariantMap& record);

    QString recordId() const;
    // The title column's value trimmed, or the pane's title when that is empty.
    QString heading() const;
    bool offersDocuments() const;
    bool offersLapHoSoXoa() const;
    bool isMarked() const;
    bool showsPhotoBox() const;
    QList<DetailGroup> shownGroups() const;
    QVariantList groupList() const;

    // The groups of a record: a group appears when one of its values is not blank, and
    // then lists every value that is not empty, spaces included.
    static QList<DetailGroup> shownGroups(const QList<CoSoGroup>& groups,
                                          const QVariantMap& record);

signals:
    void changed();

private:
    QString text(const QString& column) const;

    QString table_;
    QString title_;
    QVariantMap record_;
};

// How the detail view lays things out: a field card's cells in one column, or in two of
// equal width once the card is wide enough and holds more than one cell (cells at even
// positions on the left); and the header's buttons wrapped into right-aligned runs.
class DetailLayout : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr double twoColumnWidth = 480;

    using QObject::QObject;
    static int columnCount(int cellCount, double cardWidth);
    // The cells of each column, top to bottom: one list, or the left and the right list.
    Q_INVOKABLE static QVariantList columns(const QVariantList& cells, double cardWidth);
    // Items of the given widths (0 for a hidden one) in runs no wider than available, in
    // order, each run flush right: {"positions": [{x, y}], "width", "height"}, width being
    // that of the widest run. Items are itemHeight tall and spacing apart both ways.
    Q_INVOKABLE static QVariantMap wrapEnd(const QVariantList& widths, double available,
                                           double itemHeight, double spacing);
};

} // namespace velmora
