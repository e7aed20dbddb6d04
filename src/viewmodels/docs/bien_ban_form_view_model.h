#pragma once

#include "services/bien_ban_service.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

namespace velmora
{

class FileChooser;
class SaveDialog;

// The one editable value of a placeholder key. Every place the key is shown binds to the
// same object, so typing in one field fills all of them.
class BienBanFieldValue : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the record form")
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool multiLine READ isMultiLine CONSTANT)

public:
    BienBanFieldValue(QString key, QObject* parent);

    QString key() const { return key_; }
    QString label() const { return label_; }
    QString text() const { return text_; }
    void setText(const QString& text);
    bool isMultiLine() const;

signals:
    void textChanged();

private:
    QString key_;
    QString label_;
    QString text_;
};

// The picture chosen for an image placeholder, or none.
class BienBanImageValue : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the record form")
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
    // A file holding the picture, for the thumbnail (QML reads images by URL).
    Q_PROPERTY(QUrl thumbnailUrl READ thumbnailUrl NOTIFY imageChanged)

public:
    BienBanImageValue(QString key, QString scratchDir, QObject* parent);

    QString key() const { return key_; }
    QString label() const { return label_; }
    bool hasImage() const { return !bytes_.isEmpty(); }
    QByteArray bytes() const { return bytes_; }
    QUrl thumbnailUrl() const;
    void setBytes(const QByteArray& bytes);

signals:
    void imageChanged();

private:
    QString key_;
    QString label_;
    QString scratchDir_;
    QByteArray bytes_;
    QString thumbnailPath_;
    int version_ = 0;
};

// What the official-record form decides: the templates' flows read off the UI thread, one
// value per placeholder key shown at every place the key occurs, the place name kept in
// step with the issuing unit until edited by hand, the person search with its debounce,
// the missing counts, the bottom button, generation and saving, and the print preview.
class BienBanFormViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(
        QStringList templateIds READ templateIds WRITE setTemplateIds NOTIFY templateIdsChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadingChanged)
    Q_PROPERTY(bool generating READ isGenerating NOTIFY generatingChanged)
    Q_PROPERTY(bool progressVisible READ isProgressVisible NOTIFY generatingChanged)
    Q_PROPERTY(bool searching READ isSearching NOTIFY searchingChanged)
    // [{id, label, missing, missingText, complete}], in order.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(int entryCount READ entryCount NOTIFY loadingChanged)
    // The entries' ids, unchanged after loading (the previews are keyed by them).
    Q_PROPERTY(QStringList entryIds READ entryIds NOTIFY loadingChanged)
    Q_PROPERTY(bool multi READ isMulti NOTIFY loadingChanged)
    Q_PROPERTY(QString expandedEntry READ expandedEntry NOTIFY expandedEntryChanged)
    Q_PROPERTY(bool hasDerivedKeys READ hasDerivedKeys NOTIFY loadingChanged)
    Q_PROPERTY(QStringList fieldKeys READ fieldKeys NOTIFY loadingChanged)
    Q_PROPERTY(QStringList imageKeys READ imageKeys NOTIFY loadingChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    // [{label, source}], in the search's order.
    Q_PROPERTY(QVariantList results READ results NOTIFY resultsChanged)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY buttonTextChanged)
    Q_PROPERTY(QString previewHeading READ previewHeading NOTIFY loadingChanged)
    // The derived keys' values from the issuing unit, for the inline derived texts.
    Q_PROPERTY(QVariantMap derivedValues READ derivedValues NOTIFY derivedValuesChanged)
    Q_PROPERTY(
        bool printPreviewAvailable READ isPrintPreviewAvailable NOTIFY printPreviewAvailableChanged)

public:
    static constexpr int searchDebounceMs = 250;
    static constexpr int minimumSearchLength = 2;
    // Bulk work shorter than this shows no progress dialog.
    static constexpr int progressDelayMs = 500;

    // Built by QML: the process-wide library, chooser and save dialog.
    explicit BienBanFormViewModel(QObject* parent = nullptr);
    // Tests bring their own parts; they must outlive the view-model.
    BienBanFormViewModel(BienBanService& service, FileChooser& chooser, SaveDialog& saveDialog,
                         QObject* parent = nullptr);
    ~BienBanFormViewModel() override;

    void classBegin() override {}
    void componentComplete() override;

    QStringList templateIds() const { return templateIds_; }
    void setTemplateIds(const QStringList& ids);
    QString title() const { return title_; }
    void setTitle(const QString& title);

    bool isLoading() const { return loading_; }
    QString loadError() const { return loadError_; }
    bool isGenerating() const { return generating_; }
    bool isProgressVisible() const { return progressVisible_; }
    bool isSearching() const { return searching_; }
    QVariantList entries() const;
    int entryCount() const { return int(entries_.size()); }
    QStringList entryIds() const;
    bool isMulti() const { return entries_.size() > 1; }
    QString expandedEntry() const { return expandedEntry_; }
    bool hasDerivedKeys() const { return hasDerivedKeys_; }
    QStringList fieldKeys() const { return fieldKeys_; }
    QStringList imageKeys() const { return imageKeys_; }
    QString searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    QVariantList results() const;
    QString buttonText() const;
    QString previewHeading() const;
    QVariantMap derivedValues() const;
    bool isPrintPreviewAvailable() const;

    // Reads the templates' flows (on the thread pool); QML starts it when the form is made.
    Q_INVOKABLE void load();
    Q_INVOKABLE velmora::BienBanFieldValue* field(const QString& key) const;
    Q_INVOKABLE velmora::BienBanImageValue* image(const QString& key) const;
    // The flow of one entry as the preview draws it: nodes of paragraphs and table rows,
    // each paragraph either one styled text (`html`) or, when it holds editors, the texts
    // between them (`parts`) and the editors (`pieces`: kind, key, label, position).
    Q_INVOKABLE QVariantList flowOf(const QString& entryId) const;
    // How many blanks of the entry are still empty.
    Q_INVOKABLE int missingCount(const QString& entryId) const;
    // Opens the entry's panel and closes the open one; closes it when it is open.
    Q_INVOKABLE void toggleEntry(const QString& entryId);
    // Fills the fields from one search result and clears the search.
    Q_INVOKABLE void applyResult(int index);
    Q_INVOKABLE void chooseImage(const QString& key);
    Q_INVOKABLE void clearImage(const QString& key);
    Q_INVOKABLE void generate();
    // "Huỷ" of bulk generation: the archive being made is dropped and nothing is saved.
    Q_INVOKABLE void cancelGeneration();
    // Fills the shown document with the current values and opens the page view of it.
    Q_INVOKABLE void openPrintPreview();

    // What generation hands to the filler at `now` (the clock keys of the start from the
    // moment the form was made).
    docx::OrderedValues generationValues(const QDateTime& now) const;
    docx::OrderedImages generationImages() const;
    // The proposed file name: the title with spaces as "_", ".docx" or ".zip".
    QString fileName() const;
    QDateTime startTime() const { return startTime_; }
    // The clock the form reads; tests fix it.
    void setClock(std::function<QDateTime()> clock);
    bool placeNameEditedByHand() const { return placeNameManual_; }

signals:
    void templateIdsChanged();
    void titleChanged();
    void loadingChanged();
    void generatingChanged();
    void searchingChanged();
    void entriesChanged();
    void expandedEntryChanged();
    void searchTextChanged();
    void resultsChanged();
    void buttonTextChanged();
    void derivedValuesChanged();
    void printPreviewAvailableChanged();
    // Loading ended, well or not.
    void loaded();
    // Generation (or the print preview's filling) ended, whatever its outcome.
    void finished();
    // A search ran and its results are stored.
    void searched();

private:
    struct EntryState {
        BienBanTemplateEntry entry;
        QList<docx::DocFlowNode> flow;
        QList<QPair<QString, int>> fieldOccurrences; // key, how often
        QList<QPair<QString, int>> imageOccurrences;
        bool usesDerived = false;
    };

    void init();
    void finishLoad(QList<EntryState> states);
    void failLoad(const QString& message);
    void setupDiaDanhAutoSync();
    void onFieldChanged(const QString& key);
    void runSearch();
    void setSearching(bool searching);
    void setGenerating(bool generating);
    void setResults(QList<BienBanSearchResult> results);
    QVariantMap paragraphVariant(const docx::DocFlowParagraph& paragraph,
                                 const QDateTime& now) const;
    const EntryState* entryState(const QString& id) const;
    QDateTime now() const { return clock_(); }

    BienBanService& service_;
    FileChooser& chooser_;
    SaveDialog& saveDialog_;

    QStringList templateIds_;
    QString title_;
    bool loadStarted_ = false;
    bool loading_ = true;
    QString loadError_;
    bool generating_ = false;
    bool progressVisible_ = false;
    bool searching_ = false;
    std::function<QDateTime()> clock_;
    QDateTime startTime_;

    QList<EntryState> entries_;
    QString expandedEntry_;
    bool hasDerivedKeys_ = false;
    QStringList fieldKeys_;
    QStringList imageKeys_;
    QHash<QString, BienBanFieldValue*> fields_;
    QHash<QString, BienBanImageValue*> images_;
    bool placeNameManual_ = false;
    bool placeNameSyncing_ = false;

    QString searchText_;
    QList<BienBanSearchResult> results_;
    QTimer debounce_;
    int searchSerial_ = 0;

    QTimer progressDelay_;
    // Bumped by every generation and by "Huỷ", so a dropped archive is never saved.
    int generationSerial_ = 0;
    std::unique_ptr<QTemporaryDir> scratch_;
};

} // namespace velmora
