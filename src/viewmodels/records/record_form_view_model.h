#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace velmora
{

class LocalDatabase;

// The record form: one free-text field per column of the table, in column order, for a
// new record or an existing one. Each row of the model is one field. The title column is
// the one required field; values are trimmed on save and a cleared field stores empty
// text, so clearing really clears the stored value.
class RecordFormViewModel : public QAbstractListModel, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString table READ table WRITE setTable NOTIFY tableChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    // Empty for a new record.
    Q_PROPERTY(QString recordId READ recordId WRITE setRecordId NOTIFY recordIdChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY headingChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool saving READ isSaving NOTIFY savingChanged)
    // Editing an existing subject: its photo box comes first.
    Q_PROPERTY(bool showsPhotoBox READ showsPhotoBox NOTIFY headingChanged)
    // Some field differs from what was read (or, for a new record, is no longer empty):
    // leaving the form then asks before the typing is thrown away.
    Q_PROPERTY(bool dirty READ isDirty NOTIFY dirtyChanged)

public:
    enum Role {
        ColumnRole = Qt::UserRole + 1,
        LabelRole,
        RequiredRole,
        MultilineRole,
        ValueRole,
        ErrorRole,
    };
    Q_ENUM(Role)

    static inline const QString requiredMessage = QStringLiteral("Không được để trống");
    static inline const QString saveErrorPrefix = QStringLiteral("Lỗi khi lưu: ");

    explicit RecordFormViewModel(QObject* parent = nullptr);
    // Tests give their own database; QML uses the process-wide one.
    explicit RecordFormViewModel(LocalDatabase* database, QObject* parent = nullptr);

    // Whether a column gets a three-line field: long free texts (notes, records of
    // offences, addresses of subjects) rather than short facts.
    static bool isMultiline(const QString& table, const QString& column);

    QString table() const { return table_; }
    void setTable(const QString& table);
    QString title() const { return title_; }
    void setTitle(const QString& title);
    QString recordId() const { return recordId_; }
    void setRecordId(const QString& id);
    QString heading() const;
    bool isLoading() const { return loading_; }
    bool isSaving() const { return saving_; }
    bool showsPhotoBox() const;
    bool isDirty() const { return values_ != loadedValues_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QStringList columns() const { return columns_; }
    Q_INVOKABLE QString value(int row) const;
    Q_INVOKABLE void setValue(int row, const QString& text);
    // By column name, for callers that know the column rather than its place.
    QString valueOf(const QString& column) const;
    void setValueOf(const QString& column, const QString& text);
    QString errorOf(const QString& column) const;

    // Reads the record into the fields (an unknown id leaves them empty).
    Q_INVOKABLE void load();
    // Validates, then writes every column; emits saved() or shows the failure as a notice
    // and keeps the typed values. False when nothing was written.
    Q_INVOKABLE bool save();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void tableChanged();
    void titleChanged();
    void recordIdChanged();
    void headingChanged();
    void loadingChanged();
    void savingChanged();
    void saved(const QString& id);
    void dirtyChanged();

private:
    LocalDatabase& database() const;
    void rebuildFields();
    void setLoading(bool loading);
    void setSaving(bool saving);
    void setError(int row, const QString& error);
    int requiredRow() const;

    LocalDatabase* database_;
    QString table_;
    QString title_;
    QString recordId_;
    QStringList columns_;
    QStringList values_;
    QStringList loadedValues_;
    QStringList errors_;
    bool loading_ = true;
    bool saving_ = false;
    bool completed_ = false;
    // Set when an existing record could not be read: saving then writes nothing.
    bool recordMissing_ = false;
    std::optional<QString> loadError_;
};

} // namespace velmora
