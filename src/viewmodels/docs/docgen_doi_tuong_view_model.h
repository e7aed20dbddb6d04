#pragma once

#include "services/docgen_service.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velmora
{

class SaveDialog;

// The entry fields of one template as the form draws them, one row after another: a
// section heading, a sub-heading, or a field bound to its key's text. Rows of the same key
// share one text.
class DocGenFieldModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role { KindRole = Qt::UserRole + 1, KeyRole, LabelRole, MultilineRole, ValueRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces every row and text with the sections' fields and their values.
    void reset(const QList<DocSection>& sections);
    void clear();
    bool hasKey(const QString& key) const { return texts_.contains(key); }
    QString text(const QString& key) const { return texts_.value(key); }
    // False when the key has no field or already holds this text.
    bool setText(const QString& key, const QString& text);
    // Every field's text under its key, in the order the fields are shown.
    docx::OrderedValues values() const;

private:
    struct Line {
        QString kind; // "section", "sub" or "field"
        QString key;
        QString label;
        bool multiline = false;
    };
    QList<Line> lines_;
    QStringList keys_;
    QHash<QString, QString> texts_;
};

// What the subject-documents screen decides: the templates offered for one subject, the
// selected one's fields pre-filled from the record, the place name that follows the
// issuing unit until typed by hand, generation and saving with the file name and texts
// shown, and the print preview of the document as it stands. Service work runs off this
// thread and comes back here; a result for a template no longer selected is dropped, and
// nothing comes back to a closed screen.
class DocGenDoiTuongViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString recordId READ recordId WRITE setRecordId NOTIFY recordIdChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY stateChanged)
    // [{key, label}] in the service's order.
    Q_PROPERTY(QVariantList templates READ templateList NOTIFY stateChanged)
    Q_PROPERTY(QString selectedKey READ selectedKey NOTIFY stateChanged)
    Q_PROPERTY(bool fieldsLoading READ isFieldsLoading NOTIFY stateChanged)
    Q_PROPERTY(bool generating READ isGenerating NOTIFY stateChanged)
    Q_PROPERTY(bool previewing READ isPreviewing NOTIFY stateChanged)
    Q_PROPERTY(velmora::DocGenFieldModel* fields READ fields CONSTANT)
    // The error view: shown after a failed load (with "Thử lại") and when there is no
    // template at all (without).
    Q_PROPERTY(bool showsErrorView READ showsErrorView NOTIFY stateChanged)
    Q_PROPERTY(QString errorViewText READ errorViewText NOTIFY stateChanged)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY stateChanged)
    Q_PROPERTY(bool showsForm READ showsForm NOTIFY stateChanged)
    Q_PROPERTY(bool canGenerate READ canGenerate NOTIFY stateChanged)
    Q_PROPERTY(QString generateText READ generateText NOTIFY stateChanged)

public:
    static inline const QString noTemplatesText = QStringLiteral("Chưa có mẫu văn bản nào.");
    static inline const QString generateLabel = QStringLiteral("Tạo văn bản & Chia sẻ");
    static inline const QString generatingLabel = QStringLiteral("Đang tạo văn bản...");

    // Built by QML: the process-wide service and save dialog.
    explicit DocGenDoiTuongViewModel(QObject* parent = nullptr);
    // Tests bring their own; they must outlive the view-model.
    DocGenDoiTuongViewModel(DocGenService& service, SaveDialog& saveDialog,
                            QObject* parent = nullptr);

    QString recordId() const { return recordId_; }
    void setRecordId(const QString& id);
    bool isLoading() const { return loading_; }
    QString loadError() const { return loadError_; }
    QList<DocTemplate> templates() const { return templates_; }
    QVariantList templateList() const;
    QString selectedKey() const { return selectedKey_; }
    bool isFieldsLoading() const { return fieldsLoading_; }
    bool isGenerating() const { return generating_; }
    bool isPreviewing() const { return previewing_; }
    DocGenFieldModel* fields() { return &fields_; }
    bool showsErrorView() const;
    QString errorViewText() const;
    bool canRetry() const { return !loading_ && !loadError_.isEmpty(); }
    bool showsForm() const;
    bool canGenerate() const;
    QString generateText() const { return generating_ ? generatingLabel : generateLabel; }

    // The file name a generated document is offered under: the label with its spaces
    // turned into "_", and ".docx".
    static QString fileNameFor(const QString& label);

    // Reads the templates again and selects the first (also the retry of the error view).
    Q_INVOKABLE void _loadTemplates();
    // A tap on a template row: ignored while fields load or for the selected template.
    Q_INVOKABLE void chooseTemplate(const QString& key);
    // Selects a template and reads its fields, whatever is in flight.
    void _selectTemplate(const QString& key);
    // The text typed into the field of key.
    Q_INVOKABLE void setValue(const QString& key, const QString& text);
    Q_INVOKABLE QString value(const QString& key) const { return fields_.text(key); }
    Q_INVOKABLE void _generate();
    // Fills the document with the values as they stand and opens its print preview.
    Q_INVOKABLE void preview();

signals:
    void recordIdChanged();
    void stateChanged();
    // The selected template's fields are in place (the screen focuses the first one).
    void fieldsReady();
    // A generation or preview that was started has ended, whatever its outcome.
    void generationFinished();

private:
    QString selectedLabel() const;
    // The document as it stands, or a failed future when no template is selected.
    QFuture<QByteArray> fill();

    DocGenService& service_;
    SaveDialog& saveDialog_;

    QString recordId_;
    bool loading_ = true;
    QString loadError_;
    QList<DocTemplate> templates_;
    QString selectedKey_;
    bool fieldsLoading_ = false;
    bool generating_ = false;
    bool previewing_ = false;
    DocGenFieldModel fields_;
    // The place name follows the issuing unit until it is typed by hand.
    bool placeNameManual_ = false;
    bool placeNameSyncing_ = false;
};

} // namespace velmora
