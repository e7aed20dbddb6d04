/*
 * Fills in one or more document templates from a single form and turns them into a file to save or
 * a print preview. Loading extracts the flow of each template, collects the distinct keys in it
 * and creates one value object per key, so a text typed once serves each document that uses the
 * key. Changes to these objects send the signals that refresh the missing counts and the derived
 * values, and a search result writes into the same objects. Generating copies the current values,
 * hands them to the service and accepts the answer only while its serial number is still the
 * current one.
 */
#include "bien_ban_form_view_model.h"

#include "data/bien_ban_placeholder_map.h"
#include "data/errors.h"
#include "platform/file_chooser.h"
#include "platform/save_dialog.h"
#include "services/excel/file_share.h"
#include "services/placeholder_values.h"
#include "viewmodels/error_text.h"
#include "viewmodels/notice_service.h"
#include "viewmodels/page_navigator.h"

#include <QFile>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

namespace velmora
{

namespace
{

// Overwrites the value of key in place, or appends it: the filler reads one value per key.
void put(docx::OrderedValues& values, const QString& key, const QString& value)
{
    for (auto& pair : values) {
        if (pair.first == key) {
            pair.second = value;
            return;
        }
    }
    values.append({key, value});
}

// The paragraphs of a flow in reading order: paragraph nodes, and the paragraphs of every
// cell of every row.
QList<const docx::DocFlowParagraph*> allParagraphsOf(const QList<docx::DocFlowNode>& flow)
{
    // The pointers lead into flow, so the result is valid only while that list lives and is not
    // changed.
    QList<const docx::DocFlowParagraph*> paragraphs;
    for (const docx::DocFlowNode& node : flow) {
        if (!node.isTable) {
            paragraphs.append(&node.paragraph);
            continue;
        }
        for (const docx::DocFlowCell& cell : node.cells)
            for (const docx::DocFlowParagraph& paragraph : cell.paragraphs)
                paragraphs.append(&paragraph);
    }
    return paragraphs;
}

// Tallies key in the order of first appearance: A, B, A gives A 2 and B 1.
void count(QList<QPair<QString, int>>& occurrences, const QString& key)
{
    for (auto& pair : occurrences) {
        if (pair.first == key) {
            ++pair.second;
            return;
        }
    }
    occurrences.append({key, 1});
}

// Qt's Text.horizontalAlignment values.
int textAlignment(docx::DocFlowAlign align)
{
    switch (align) {
    case docx::DocFlowAlign::right:
        return Qt::AlignRight;
    case docx::DocFlowAlign::center:
        return Qt::AlignHCenter;
    case docx::DocFlowAlign::justify:
        return Qt::AlignJustify;
    case docx::DocFlowAlign::left:
        break;
    }
    return Qt::AlignLeft;
}

// The kinds of editors an editable paragraph carries (the numbers QML switches on).
enum PieceKind { fieldPiece = 2, derivedPiece = 3, imagePiece = 4 };

const QString clockColour = QStringLiteral("#64748B");

// A time value as the preview shows it inside a line's rich text.
QString clockHtml(const QString& value)
{
    // The value is escaped because it goes into markup. Passing both arguments in one arg call
    // keeps a "%1" inside the value from being replaced.
    return QStringLiteral("<b><font color=\"%1\">%2</font></b>")
        .arg(clockColour, value.toHtmlEscaped());
}

} // namespace

// The label is looked up from key_, since the parameter has already been moved from at that point.
BienBanFieldValue::BienBanFieldValue(QString key, QObject* parent)
    : QObject(parent), key_(std::move(key)), label_(placeholders::placeholderLabel(key_))
{
}

void BienBanFieldValue::setText(const QString& text)
{
    // Setting the same text again sends no signal, so an editor that writes its text back does not
    // start a loop.
    if (text == text_)
        return;
    text_ = text;
    emit textChanged();
}

bool BienBanFieldValue::isMultiLine() const
{
    return placeholders::isMultiLineKey(key_);
}

BienBanImageValue::BienBanImageValue(QString key, QString scratchDir, QObject* parent)
    : QObject(parent), key_(std::move(key)), label_(placeholders::placeholderLabel(key_)),
      scratchDir_(std::move(scratchDir))
{
}

QUrl BienBanImageValue::thumbnailUrl() const
{
    if (thumbnailPath_.isEmpty())
        return {};
    // A new picture under the same key must not be served from the image cache.
    QUrl url = QUrl::fromLocalFile(thumbnailPath_);
    // With version_ at 2 the address ends in "?v=2"; the path of the file itself stays the same.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("v"), QString::number(version_));
    url.setQuery(query);
    return url;
}

// Empty bytes remove the picture. The bytes are kept even when the thumbnail cannot be written;
// thumbnailUrl is then empty while the picture still goes into the document.
void BienBanImageValue::setBytes(const QByteArray& bytes)
{
    bytes_ = bytes;
    thumbnailPath_.clear();
    ++version_;
    if (!bytes_.isEmpty() && !scratchDir_.isEmpty()) {
        // The key enters the name only as a hexadecimal hash, so characters of the key that a file
        // system refuses do no harm. The version gives each picture a file of its own.
        const QString path =
            scratchDir_ + QStringLiteral("/anh_%1_%2")
                              .arg(QString::number(qHash(key_), 16), QString::number(version_));
        QFile file(path);
        // A file that was not written in full is not shown: thumbnailPath_ stays empty.
        if (file.open(QIODevice::WriteOnly) && file.write(bytes_) == bytes_.size())
            thumbnailPath_ = path;
    }
    emit imageChanged();
}

BienBanFormViewModel::BienBanFormViewModel(QObject* parent)
    : QObject(parent), service_(BienBanService::instance()), chooser_(FileChooser::instance()),
      saveDialog_(SaveDialog::instance())
{
    init();
}

BienBanFormViewModel::BienBanFormViewModel(BienBanService& service, FileChooser& chooser,
                                           SaveDialog& saveDialog, QObject* parent)
    : QObject(parent), service_(service), chooser_(chooser), saveDialog_(saveDialog)
{
    init();
}

BienBanFormViewModel::~BienBanFormViewModel() = default;

// Shared by both constructors. The clock is put in place before the start time is read from it.
void BienBanFormViewModel::init()
{
    clock_ = [] { return QDateTime::currentDateTime(); };
    startTime_ = now();
    debounce_.setSingleShot(true);
    debounce_.setInterval(searchDebounceMs);
    connect(&debounce_, &QTimer::timeout, this, &BienBanFormViewModel::runSearch);
    progressDelay_.setSingleShot(true);
    progressDelay_.setInterval(progressDelayMs);
    // Progress appears only if the work outlasts the delay and the form holds more than one entry;
    // a quick run ends without it ever being drawn.
    connect(&progressDelay_, &QTimer::timeout, this, [this] {
        if (generating_ && entries_.size() > 1) {
            progressVisible_ = true;
            emit generatingChanged();
        }
    });
}

void BienBanFormViewModel::setClock(std::function<QDateTime()> clock)
{
    clock_ = std::move(clock);
    // The start time is taken again, so that it comes from the new clock and not from the one init
    // used.
    startTime_ = now();
}

// QML calls this after the initial property values have been set, so load sees the template ids
// given there.
void BienBanFormViewModel::componentComplete()
{
    load();
}

void BienBanFormViewModel::setTemplateIds(const QStringList& ids)
{
    if (ids == templateIds_)
        return;
    templateIds_ = ids;
    emit templateIdsChanged();
}

void BienBanFormViewModel::setTitle(const QString& title)
{
    if (title == title_)
        return;
    title_ = title;
    emit titleChanged();
}

// Looks up each selected id, starts one flow extraction per template and hands the results to
// finishLoad. An unknown id or one failed extraction fails the whole load through failLoad; the
// form never opens with only part of its documents.
void BienBanFormViewModel::load()
{
    // One form reads its templates once; a new selection makes a new form.
    if (loadStarted_)
        return;
    loadStarted_ = true;
    loading_ = true;
    loadError_.clear();
    emit loadingChanged();

    QList<EntryState> states;
    QList<QFuture<QList<docx::DocFlowNode>>> flows;
    try {
        const QList<BienBanTemplateEntry> all = service_.listAllTemplates();
        for (const QString& id : templateIds_) {
            const auto found = std::find_if(all.begin(), all.end(),
                                            [&id](const auto& entry) { return entry.id == id; });
            if (found == all.end())
                throw BienBanStateError(QStringLiteral("Không tìm thấy mẫu."));
            states.append(EntryState{*found, {}, {}, {}, false});
        }
        // Extraction starts only after each id has been found, so an unknown id leaves no work
        // running in the background.
        for (const EntryState& state : states)
            flows.append(service_.extractDocumentFlow(state.entry));
    } catch (const std::exception& error) {
        failLoad(exceptionText(error));
        return;
    }
    // With nothing selected the form still finishes loading, with no entries, and loaded is sent
    // as usual.
    if (states.isEmpty()) {
        finishLoad({});
        return;
    }
    // The results keep the order of flows, so done[i] belongs to states[i]. With this as the
    // context the continuation runs on the thread of the form, where it may touch the members and
    // create child objects.
    QtFuture::whenAll(flows.begin(), flows.end())
        .then(this, [this, states](const QList<QFuture<QList<docx::DocFlowNode>>>& done) mutable {
            try {
                // result() throws again what an extraction threw, which brings its error into the
                // catch below.
                for (qsizetype i = 0; i < states.size(); ++i)
                    states[i].flow = done.at(i).result();
            } catch (const std::exception& error) {
                failLoad(exceptionText(error));
                return;
            }
            finishLoad(std::move(states));
        });
}

void BienBanFormViewModel::failLoad(const QString& message)
{
    loadError_ = QStringLiteral("Lỗi: ") + userErrorText(message);
    loading_ = false;
    emit loadingChanged();
    // loaded is sent after a failure too, so whoever waits for it must look at the load error
    // before using the entries.
    emit loaded();
}

// Collects the keys of all templates, creates the value objects for them and only then publishes
// the entries. That order matters: slots run by the signals at the end read fields_ and images_,
// and missingCount would report a key without its object as missing.
void BienBanFormViewModel::finishLoad(QList<EntryState> states)
{
    QStringList fieldKeys;
    QStringList imageKeys;
    bool derivedUsed = false;
    for (EntryState& state : states) {
        for (const docx::DocFlowParagraph* paragraph : allParagraphsOf(state.flow)) {
            for (const docx::DocFlowSegment& segment : paragraph->segments) {
                // The text of a segment is its key when it is a field or an image, and the literal
                // text otherwise.
                const QString& key = segment.text;
                if (segment.type == docx::DocFlowSegmentType::image) {
                    if (!imageKeys.contains(key))
                        imageKeys.append(key);
                    // Counted per place in this document, not per key: one picture used in three
                    // places weighs three while it is absent.
                    count(state.imageOccurrences, key);
                } else if (segment.type == docx::DocFlowSegmentType::field) {
                    if (placeholders::isDerivedKey(key)) {
                        // Derived keys get no value object because they are computed; the flag
                        // makes missingCount look at the issuing unit instead. Time keys are
                        // filled from the clock and need no input either.
                        state.usesDerived = true;
                    } else if (!placeholders::isTimeKey(key)) {
                        if (!fieldKeys.contains(key))
                            fieldKeys.append(key);
                        count(state.fieldOccurrences, key);
                    }
                }
            }
        }
        derivedUsed = derivedUsed || state.usesDerived;
    }
    // Derived values are computed from the issuing unit. When no template asks for that unit
    // directly, the field is added here, as the user would otherwise have no place to enter it.
    if (derivedUsed && !fieldKeys.contains(placeholders::issuingUnitKey))
        fieldKeys.append(placeholders::issuingUnitKey);

    // The temporary folder is made only for forms with pictures, and it goes with the form.
    if (!imageKeys.isEmpty() && !scratch_)
        scratch_ = std::make_unique<QTemporaryDir>();
    for (const QString& key : imageKeys) {
        // When the folder could not be created the holder gets an empty path: it still keeps
        // pictures, but writes no thumbnails.
        auto* holder =
            new BienBanImageValue(key, scratch_->isValid() ? scratch_->path() : QString(), this);
        connect(holder, &BienBanImageValue::imageChanged, this,
                &BienBanFormViewModel::entriesChanged);
        images_.insert(key, holder);
    }
    for (const QString& key : fieldKeys) {
        auto* value = new BienBanFieldValue(key, this);
        // The key is captured by value because the connection outlives this loop.
        connect(value, &BienBanFieldValue::textChanged, this, [this, key] { onFieldChanged(key); });
        fields_.insert(key, value);
    }
    fieldKeys_ = fieldKeys;
    imageKeys_ = imageKeys;
    hasDerivedKeys_ = derivedUsed;
    // Must come after the loop above, since it looks both of its fields up in fields_.
    setupDiaDanhAutoSync();

    entries_ = std::move(states);
    // The first document starts open; toggleEntry changes this later.
    expandedEntry_ = entries_.isEmpty() ? QString() : entries_.first().entry.id;
    loading_ = false;
    emit loadingChanged();
    emit entriesChanged();
    emit expandedEntryChanged();
    emit buttonTextChanged();
    emit derivedValuesChanged();
    emit printPreviewAvailableChanged();
    emit loaded();
}

// Lets the place name follow the issuing unit until the place name is changed in another way,
// after which it is left alone for the life of the form. A change made by applyResult counts as
// such a change too. Forms lacking either field need no link.
void BienBanFormViewModel::setupDiaDanhAutoSync()
{
    BienBanFieldValue* unit = fields_.value(placeholders::issuingUnitKey);
    BienBanFieldValue* place = fields_.value(placeholders::placeNameKey);
    if (!unit || !place)
        return;
    connect(unit, &BienBanFieldValue::textChanged, this, [this, unit, place] {
        if (placeNameManual_)
            return;
        // setText sends textChanged before it returns, so the flag is up exactly while the second
        // slot runs for this change. Without it the first automatic value would look like typing
        // and end the link.
        placeNameSyncing_ = true;
        place->setText(placeholders::deriveDiaDanhFromDonViLapHoSo(unit->text()));
        placeNameSyncing_ = false;
    });
    connect(place, &BienBanFieldValue::textChanged, this, [this] {
        if (!placeNameSyncing_)
            placeNameManual_ = true;
    });
}

void BienBanFormViewModel::onFieldChanged(const QString& key)
{
    // Derived values depend on the issuing unit alone, so other keys refresh only the missing
    // counts.
    if (key == placeholders::issuingUnitKey)
        emit derivedValuesChanged();
    emit entriesChanged();
}

BienBanFieldValue* BienBanFormViewModel::field(const QString& key) const
{
    return fields_.value(key);
}

BienBanImageValue* BienBanFormViewModel::image(const QString& key) const
{
    return images_.value(key);
}

const BienBanFormViewModel::EntryState* BienBanFormViewModel::entryState(const QString& id) const
{
    for (const EntryState& state : entries_)
        if (state.entry.id == id)
            return &state;
    return nullptr;
}

// Adds up the places still empty in one document. A blank field used twice and an absent picture
// used once give 3. An unknown id gives 0.
int BienBanFormViewModel::missingCount(const QString& entryId) const
{
    const EntryState* state = entryState(entryId);
    if (!state)
        return 0;
    int missing = 0;
    for (const auto& [key, times] : state->fieldOccurrences) {
        const BienBanFieldValue* value = fields_.value(key);
        if (!value || value->text().isEmpty())
            missing += times;
    }
    for (const auto& [key, times] : state->imageOccurrences) {
        const BienBanImageValue* holder = images_.value(key);
        if (!holder || !holder->hasImage())
            missing += times;
    }
    if (state->usesDerived) {
        const BienBanFieldValue* unit = fields_.value(placeholders::issuingUnitKey);
        // All derived values hang on this one field, so together they add at most 1. Spaces alone
        // count as empty here, while in the loop above they count as filled.
        if (!unit || unit->text().trimmed().isEmpty())
            ++missing;
    }
    return missing;
}

QVariantList BienBanFormViewModel::entries() const
{
    QVariantList list;
    for (const EntryState& state : entries_) {
        const int missing = missingCount(state.entry.id);
        list.append(QVariantMap{
            {QStringLiteral("id"), state.entry.id},
            {QStringLiteral("label"), state.entry.label},
            {QStringLiteral("missing"), missing},
            {QStringLiteral("complete"), missing == 0},
            {QStringLiteral("missingText"),
             missing == 0 ? QStringLiteral("Đã đủ")
                          : QString::number(missing) + QStringLiteral(" chỗ cần điền")}});
    }
    return list;
}

QStringList BienBanFormViewModel::entryIds() const
{
    QStringList ids;
    for (const EntryState& state : entries_)
        ids.append(state.entry.id);
    return ids;
}

void BienBanFormViewModel::toggleEntry(const QString& entryId)
{
    // Toggling the open entry closes it and toggling another replaces it, so at most one is open.
    // With several entries the print preview needs an open one, hence the second signal.
    expandedEntry_ = expandedEntry_ == entryId ? QString() : entryId;
    emit expandedEntryChanged();
    emit printPreviewAvailableChanged();
}

QString BienBanFormViewModel::buttonText() const
{
    if (generating_)
        return QStringLiteral("Đang tạo văn bản...");
    // Until the entries are loaded the number of selected ids is used, so the button can already
    // name the right count: three ids give "Tạo 3 văn bản & tải về".
    const int n = int(entries_.isEmpty() ? templateIds_.size() : entries_.size());
    if (n <= 1)
        return QStringLiteral("Tạo văn bản");
    return QStringLiteral("Tạo ") + QString::number(n) + QStringLiteral(" văn bản & tải về");
}

QString BienBanFormViewModel::previewHeading() const
{
    return isMulti() ? QStringLiteral("Xem trước từng văn bản")
                     : QStringLiteral("Xem trước văn bản");
}

QVariantMap BienBanFormViewModel::derivedValues() const
{
    QVariantMap map;
    const BienBanFieldValue* unit = fields_.value(placeholders::issuingUnitKey);
    // A form without the issuing unit computes from an empty text.
    for (const auto& [key, value] :
         placeholders::computeDerivedPlaceholders(unit ? unit->text() : QString()))
        map.insert(key, value);
    return map;
}

// Builds the map QML draws one paragraph from, in one of two shapes: `html` for a line without
// editors, `parts` and `pieces` for a line with them. `editable` tells QML which shape it got.
QVariantMap BienBanFormViewModel::paragraphVariant(const docx::DocFlowParagraph& paragraph,
                                                   const QDateTime& instant) const
{
    using Type = docx::DocFlowSegmentType;
    bool editable = false;
    for (const docx::DocFlowSegment& segment : paragraph.segments) {
        // A time field does not make a line editable, because its value comes from the clock and
        // not from the user.
        if (segment.type == Type::image ||
            (segment.type == Type::field && !placeholders::isTimeKey(segment.text)))
            editable = true;
    }
    QVariantMap result{{QStringLiteral("align"), textAlignment(paragraph.align)},
                       {QStringLiteral("editable"), editable}};
    if (!editable) {
        // Plain lines are one styled text: cheap to lay out, and they wrap like the page.
        QString html;
        for (const docx::DocFlowSegment& segment : paragraph.segments) {
            // In this branch a segment that is not text can only be a time field; the loop above
            // sent lines with images or other fields the other way.
            if (segment.type == Type::text)
                html += segment.text.toHtmlEscaped();
            else
                html += clockHtml(placeholders::timeValue(segment.text, instant));
        }
        // Runs of spaces (tab stops) keep their width, as on the page.
        html.replace(QStringLiteral("  "), QStringLiteral("&nbsp; "));
        result.insert(QStringLiteral("html"), html);
        return result;
    }
    // A line with editors is one rich text that wraps like the page; each editor is drawn
    // over a blank object the size of the editor, placed at its character position. The
    // texts between the editors come as `parts` (parts.size() == pieces.size() + 1); each
    // piece says where its object sits in the line's plain text (`at`).
    QVariantList pieces;
    QStringList parts{QString()};
    int at = 0;
    const auto text = [&parts, &at](const QString& plain, const QString& html) {
        parts.last() += html;
        // Counts the plain characters and not the markup, since tags and entities do not take up
        // positions of their own in the laid-out text.
        at += int(plain.size());
    };
    const auto piece = [&pieces, &parts, &at](PieceKind kind, const QString& label,
                                              const QString& key) {
        pieces.append(QVariantMap{{QStringLiteral("kind"), int(kind)},
                                  {QStringLiteral("text"), label},
                                  {QStringLiteral("key"), key},
                                  {QStringLiteral("at"), at}});
        parts.append(QString());
        // The blank object takes up one character in the line, so what follows it moves on by one.
        ++at;
    };
    // Example: "Name: ", a field, ", " and another field give the parts "Name: ", ", " and an
    // empty one, with the two pieces at 6 and 9, since 6 + 1 for the first object + 2 characters
    // make 9.
    for (const docx::DocFlowSegment& segment : paragraph.segments) {
        const QString& key = segment.text;
        switch (segment.type) {
        case Type::text:
            text(segment.text, segment.text.toHtmlEscaped());
            break;
        case Type::image:
            if (images_.contains(key))
                piece(imagePiece, QString(), key);
            break;
        case Type::field:
            if (placeholders::isTimeKey(key)) {
                const QString value = placeholders::timeValue(key, instant);
                text(value, clockHtml(value));
            } else if (placeholders::isDerivedKey(key)) {
                if (fields_.contains(placeholders::issuingUnitKey))
                    piece(derivedPiece, placeholders::placeholderLabel(key), key);
            } else if (fields_.contains(key))
                piece(fieldPiece, QString(), key);
            break;
        }
    }
    result.insert(QStringLiteral("parts"), parts);
    result.insert(QStringLiteral("pieces"), pieces);
    return result;
}

QVariantList BienBanFormViewModel::flowOf(const QString& entryId) const
{
    const EntryState* state = entryState(entryId);
    if (!state)
        return {};
    // Read once for the whole document, so that a minute ending during the walk cannot show two
    // different times on one page.
    const QDateTime instant = now();
    QVariantList nodes;
    for (const docx::DocFlowNode& node : state->flow) {
        if (!node.isTable) {
            QVariantMap map = paragraphVariant(node.paragraph, instant);
            map.insert(QStringLiteral("table"), false);
            nodes.append(map);
            continue;
        }
        QVariantList cells;
        for (const docx::DocFlowCell& cell : node.cells) {
            QVariantList paragraphs;
            for (const docx::DocFlowParagraph& paragraph : cell.paragraphs)
                paragraphs.append(paragraphVariant(paragraph, instant));
            // Turns the width into a whole-number share for the layout: 0.25 becomes 250. The
            // lower bound keeps a cell of zero width at 1, so it does not vanish from the row.
            const int flex = int(std::clamp<qint64>(qRound64(cell.width * 1000), 1, 1000000));
            cells.append(QVariantMap{{QStringLiteral("flex"), flex},
                                     {QStringLiteral("paragraphs"), paragraphs}});
        }
        nodes.append(
            QVariantMap{{QStringLiteral("table"), true}, {QStringLiteral("cells"), cells}});
    }
    return nodes;
}

// Restarts the waiting time at each change, so a search runs only once typing pauses. A text too
// short to search clears the old results at once.
void BienBanFormViewModel::setSearchText(const QString& text)
{
    if (text == searchText_)
        return;
    searchText_ = text;
    emit searchTextChanged();
    debounce_.stop();
    // Makes the answer of a search that is already queued stale, even when the new text is too
    // short to start another.
    ++searchSerial_;
    if (text.trimmed().size() >= minimumSearchLength)
        debounce_.start();
    else
        setResults({});
}

void BienBanFormViewModel::runSearch()
{
    setSearching(true);
    // Taken before the event loop turns, so a keystroke handled in between is noticed when the
    // answer is ready.
    const int serial = searchSerial_;
    // One turn of the event loop first, so the spinner is drawn before the tables are read.
    QTimer::singleShot(0, this, [this, serial] {
        QList<BienBanSearchResult> found;
        try {
            found = service_.search(searchText_);
        } catch (const std::exception& error) {
            // After a failure the code goes on with an empty list: the old results go, the spinner
            // stops and searched is still sent.
            NoticeService::instance().showError(exceptionText(error));
        }
        // A newer keystroke has its own search coming; this answer is stale.
        if (serial == searchSerial_)
            setResults(std::move(found));
        setSearching(false);
        emit searched();
    });
}

void BienBanFormViewModel::setSearching(bool searching)
{
    if (searching == searching_)
        return;
    searching_ = searching;
    emit searchingChanged();
}

void BienBanFormViewModel::setResults(QList<BienBanSearchResult> results)
{
    // Going from empty to empty is the one case that sends no signal; lists with content are not
    // compared.
    if (results.isEmpty() && results_.isEmpty())
        return;
    results_ = std::move(results);
    emit resultsChanged();
}

QVariantList BienBanFormViewModel::results() const
{
    QVariantList list;
    for (const BienBanSearchResult& result : results_)
        list.append(QVariantMap{{QStringLiteral("label"), result.label},
                                {QStringLiteral("source"), result.source}});
    return list;
}

// Copies the values of one search result into the form. Keys the templates do not use are skipped,
// and a field that already has text is overwritten.
void BienBanFormViewModel::applyResult(int index)
{
    if (index < 0 || index >= results_.size())
        return;
    // A copy, because setResults below replaces the list while the label is still needed for the
    // notice.
    const BienBanSearchResult result = results_.at(index);
    for (const auto& [key, value] : result.mapped) {
        if (BienBanFieldValue* field = fields_.value(key))
            field->setText(value);
    }
    setResults({});
    // Emptying the text also stops a search still waiting on the timer, which would bring the list
    // back.
    setSearchText(QString());
    NoticeService::instance().show(QStringLiteral("Đã điền theo \"") + result.label +
                                   QStringLiteral("\"."));
}

void BienBanFormViewModel::chooseImage(const QString& key)
{
    BienBanImageValue* holder = images_.value(key);
    if (!holder)
        return;
    const QList<ChosenFile> chosen =
        chooser_.choose(QStringLiteral("Chọn ảnh"),
                        {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")});
    // Only the first file counts. A cancelled dialog, or a file that came without content, leaves
    // the present picture as it is.
    if (chosen.isEmpty() || !chosen.first().bytes || chosen.first().bytes->isEmpty())
        return;
    holder->setBytes(*chosen.first().bytes);
}

void BienBanFormViewModel::clearImage(const QString& key)
{
    // Empty bytes take the same path as a new picture, so the signal goes out and the missing
    // counts follow.
    if (BienBanImageValue* holder = images_.value(key))
        holder->setBytes({});
}

// Gathers the values in three steps: times, then fields, then derived values. put replaces a key
// that is already there, so a later step wins over an earlier one.
docx::OrderedValues BienBanFormViewModel::generationValues(const QDateTime& at) const
{
    static const QStringList endKeys{QStringLiteral("GioKetThuc"), QStringLiteral("PhutKetThuc")};
    docx::OrderedValues values;
    // The two end keys are read from the moment of generating, the others from the start time.
    // With a start time of 08:10 and generation at 09:45, GioKetThuc and PhutKetThuc are taken
    // from 09:45 and the rest from 08:10.
    for (const QString& key : placeholders::timeKeys())
        values.append({key, placeholders::timeValue(key, endKeys.contains(key) ? at : startTime_)});
    // The lookup cannot give null, because finishLoad fills fieldKeys_ and fields_ from the same
    // list.
    for (const QString& key : fieldKeys_)
        put(values, key, fields_.value(key)->text());
    const BienBanFieldValue* unit = fields_.value(placeholders::issuingUnitKey);
    for (const auto& [key, value] :
         placeholders::computeDerivedPlaceholders(unit ? unit->text() : QString()))
        put(values, key, value);
    return values;
}

docx::OrderedImages BienBanFormViewModel::generationImages() const
{
    docx::OrderedImages images;
    for (const QString& key : imageKeys_) {
        const BienBanImageValue* holder = images_.value(key);
        // A key without a picture is left out altogether and not passed with empty bytes.
        if (holder->hasImage())
            images.append({key, holder->bytes()});
    }
    return images;
}

QString BienBanFormViewModel::fileName() const
{
    // The title "Bien ban A" gives "Bien_ban_A.docx", or "Bien_ban_A.zip" for a form with several
    // documents.
    QString stem = title_;
    stem.replace(QLatin1Char(' '), QLatin1Char('_'));
    return stem + (isMulti() ? QStringLiteral(".zip") : QStringLiteral(".docx"));
}

// Marks the start and end of a run, for documents and print preview alike. The timer is stopped at
// the end so that it cannot bring up the progress of a run that is over.
void BienBanFormViewModel::setGenerating(bool generating)
{
    if (generating == generating_)
        return;
    generating_ = generating;
    if (generating) {
        progressDelay_.start();
    } else {
        progressDelay_.stop();
        progressVisible_ = false;
    }
    emit generatingChanged();
    emit buttonTextChanged();
}

// Makes the document, or one archive when there are several, and offers it for saving. Nothing
// happens while another run is under way, so two runs cannot overlap unless the first was
// cancelled.
void BienBanFormViewModel::generate()
{
    if (generating_ || loading_ || entries_.isEmpty())
        return;
    setGenerating(true);
    const int serial = ++generationSerial_;
    // Values and images are collected here, before the work starts, so typing during the run does
    // not change its documents.
    const docx::OrderedValues values = generationValues(now());
    const docx::OrderedImages images = generationImages();
    QList<BienBanTemplateEntry> entries;
    for (const EntryState& state : entries_)
        entries.append(state.entry);
    QFuture<QByteArray> bytes = entries.size() == 1
                                    ? service_.generate(entries.first(), values, images)
                                    : service_.generateBulkZip(entries, values, images);
    // Takes the future and not the bytes, so it is called after a failure too; result() then
    // throws inside the try. With the bytes as parameter a failed run would skip this code and
    // leave generating_ set.
    bytes.then(this, [this, serial](QFuture<QByteArray> done) {
        // Returns without touching generating_: cancelGeneration has already cleared it, and by
        // now it may belong to a newer run.
        if (serial != generationSerial_)
            return; // cancelled: the archive is dropped
        try {
            NoticeService::instance().showSaved(
                saveAndShareBytes(saveDialog_, done.result(), fileName(), title_));
        } catch (const std::exception& error) {
            // Errors of the generation and of the saving both end here, and the form becomes
            // usable again either way.
            NoticeService::instance().showError(exceptionText(error));
        }
        setGenerating(false);
        emit finished();
    });
}

// Does not stop the work in the service; it only raises the serial number, so that the answer is
// ignored when it comes. finished is sent from here because the continuation returns before it
// gets that far.
void BienBanFormViewModel::cancelGeneration()
{
    if (!generating_)
        return;
    ++generationSerial_;
    setGenerating(false);
    emit finished();
}

bool BienBanFormViewModel::isPrintPreviewAvailable() const
{
    if (loading_ || entries_.isEmpty())
        return false;
    // A single document can always be previewed; with several, the open one is meant, so one must
    // be open.
    return entries_.size() == 1 || entryState(expandedEntry_) != nullptr;
}

void BienBanFormViewModel::openPrintPreview()
{
    if (!isPrintPreviewAvailable() || generating_)
        return;
    // Not null: the check above has made sure that there is a single entry or an open one.
    const EntryState* state = entries_.size() == 1 ? &entries_.first() : entryState(expandedEntry_);
    // A copy, because the continuation needs the label later, when the pointer may no longer be
    // valid.
    const BienBanTemplateEntry entry = state->entry;
    setGenerating(true);
    // The counter is shared with generate, so cancelGeneration drops a preview in the same way as
    // a document.
    const int serial = ++generationSerial_;
    service_.generate(entry, generationValues(now()), generationImages())
        .then(this, [this, serial, entry](QFuture<QByteArray> done) {
            if (serial != generationSerial_)
                return;
            try {
                // The preview shows the generated document itself, built from the same values and
                // images as a saved one, and the bytes go to the screen without a save dialog.
                PageNavigator::instance().open(QStringLiteral("PrintPreviewScreen"),
                                               {{QStringLiteral("docxBytes"), done.result()},
                                                {QStringLiteral("documentTitle"), entry.label}},
                                               QStringLiteral("Xem bản in"));
            } catch (const std::exception& error) {
                NoticeService::instance().showError(exceptionText(error));
            }
            setGenerating(false);
            emit finished();
        });
}

} // namespace velmora
