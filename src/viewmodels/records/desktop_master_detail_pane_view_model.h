#pragma once

#include "record_rows.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velmora
{

class LocalDatabase;
struct RecordListing;

// What the master–detail pane of one record table decides: the live listing it hands to
// the grid, which record is open and how (nothing, its details, its form, a new record's
// form), what a reload keeps open, and the delete and "Lập hồ sơ xoá" actions. Listing
// runs off the UI thread; the newest reload wins and a destroyed pane is never touched.
class DesktopMasterDetailPaneViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString table READ table WRITE setTable NOTIFY tableChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(bool _loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(QString _selectedId READ selectedId NOTIFY selectionChanged)
    Q_PROPERTY(QString _mode READ modeName NOTIFY selectionChanged)
    Q_PROPERTY(velmora::RecordRows* rows READ rows CONSTANT)
    Q_PROPERTY(QVariantMap selectedRecord READ selectedRecord NOTIFY selectionChanged)
    Q_PROPERTY(bool selectedFound READ selectedFound NOTIFY selectionChanged)
    // Identity of what the right side shows: a change starts a fresh detail view or form.
    Q_PROPERTY(QString rightKey READ rightKey NOTIFY selectionChanged)
    Q_PROPERTY(QString headerText READ headerText NOTIFY headerTextChanged)
    Q_PROPERTY(bool showExcelMenu READ showExcelMenu NOTIFY tableChanged)
    Q_PROPERTY(bool showLapHoSoXoa READ showLapHoSoXoa NOTIFY tableChanged)

public:
    enum class Mode { Empty, View, Edit, Add };

    static inline const QString lapHoSoXoaColumn = QStringLiteral("Lập hồ sơ xoá");

    explicit DesktopMasterDetailPaneViewModel(QObject* parent = nullptr)
        : DesktopMasterDetailPaneViewModel(nullptr, parent)
    {
    }
    explicit DesktopMasterDetailPaneViewModel(LocalDatabase* database, QObject* parent = nullptr);

    QString table() const { return table_; }
    // Another table resets the pane (nothing open) and lists the new one.
    void setTable(const QString& table);
    QString title() const { return title_; }
    void setTitle(const QString& title);

    bool isLoading() const { return loading_; }
    QString selectedId() const { return selectedId_; }
    Mode mode() const { return mode_; }
    QString modeName() const;
    RecordRows* rows() const { return rows_; }
    QVariantMap selectedRecord() const { return selectedRecord_; }
    bool selectedFound() const { return !selectedRecord_.isEmpty(); }
    QString rightKey() const;
    QString headerText() const;
    bool showExcelMenu() const;
    bool showLapHoSoXoa() const;

    Q_INVOKABLE void _selectRow(const QString& id);
    Q_INVOKABLE void _startAdd();
    Q_INVOKABLE void _startEdit();
    // Lists the table again. With keepSelectedId found, that record opens in the detail
    // view; otherwise an open record that vanished closes, and anything else stays.
    Q_INVOKABLE void _reload(const QString& keepSelectedId = QString());
    // Soft-deletes the open record; the caller has asked for confirmation.
    Q_INVOKABLE void _delete();
    Q_INVOKABLE void _toggleLapHoSoXoa();
    // Escape or a form's cancel: an edit goes back to the details, anything else closes.
    Q_INVOKABLE void _back();

signals:
    void tableChanged();
    void titleChanged();
    void loadingChanged();
    void selectionChanged();
    void headerTextChanged();
    // A listing was handed to rows (tests and benchmarks wait for it).
    void reloaded();

private:
    LocalDatabase& database() const;
    void takeListing(quint64 serial, const QString& table, const QString& keepSelectedId,
                     const RecordListing& listing);
    void setLoading(bool loading);
    void setSelection(const QString& id, Mode mode);

    LocalDatabase* database_;
    QString table_;
    QString title_;
    bool loading_ = true;
    QString selectedId_;
    Mode mode_ = Mode::Empty;
    QVariantMap selectedRecord_;
    RecordRows* rows_;
    quint64 reloadSerial_ = 0;
};

} // namespace velmora
