/*
 * Drives a form that fills a document template for one record and then saves the result or opens
 * it in a print preview. Loading the templates selects the first one, whose fields arrive
 * asynchronously and are flattened into a list model; edits go back through setValue(), and fill()
 * sends the model's values to the service. Flags for loading, generating and previewing decide
 * which view is shown and whether a new job may start. Continuations run with the view-model as
 * context, so they touch its state on its own thread.
 */
#include "docgen_doi_tuong_view_model.h"

#include "data/bien_ban_placeholder_map.h"
#include "notice_service.h"
#include "page_navigator.h"
#include "platform/save_dialog.h"
#include "services/excel/file_share.h"
#include "services/future_util.h"
#include "services/placeholder_values.h"
#include "viewmodels/error_text.h"

#include <QVariantMap>

namespace velmora
{

namespace
{

// Turns the outcome of a future into text: empty for success, otherwise the message of the
// exception, which result() rethrows. result() leaves the value in place, so callers can read it
// again after an empty answer.
template <typename T> QString failureOf(QFuture<T>& future)
{
    try {
        future.waitForFinished();
        if constexpr (!std::is_void_v<T>)
            future.result();
        return QString();
    } catch (const std::exception& error) {
        return exceptionText(error);
    } catch (...) {
        return QStringLiteral("Lỗi không xác định.");
    }
}

} // namespace

// ---------------------------------------------------------------- fields

int DocGenFieldModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is one of its rows, and rows have no children.
    return parent.isValid() ? 0 : int(lines_.size());
}

QVariant DocGenFieldModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= lines_.size())
        return {};
    const Line& line = lines_.at(index.row());
    switch (role) {
    case KindRole:
        return line.kind;
    case KeyRole:
        return line.key;
    case LabelRole:
        return line.label;
    case MultilineRole:
        return line.multiline;
    case ValueRole:
        // The text is looked up by key instead of being stored in the line, so two lines with the
        // same key show the same value. Headings have no key and give an empty string.
        return line.kind == QLatin1String("field") ? texts_.value(line.key) : QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> DocGenFieldModel::roleNames() const
{
    return {{KindRole, "kind"},
            {KeyRole, "key"},
            {LabelRole, "label"},
            {MultilineRole, "multiline"},
            {ValueRole, "value"}};
}

// Flattens the sections into lines of kind "section", "sub" and "field". Fields with keys a, b, a
// give three lines but keys_ holds a, b, and the second a shares the first one's text. The work is
// bracketed as a model reset because the number of rows changes.
void DocGenFieldModel::reset(const QList<DocSection>& sections)
{
    beginResetModel();
    lines_.clear();
    keys_.clear();
    texts_.clear();
    for (const DocSection& section : sections) {
        lines_.append({QStringLiteral("section"), QString(), section.title, false});
        for (const DocField& field : section.fields) {
            if (field.isSubHeading()) {
                lines_.append({QStringLiteral("sub"), QString(), field.label, false});
                continue;
            }
            lines_.append({QStringLiteral("field"), field.key, field.label,
                           field.type == QLatin1String("textarea")});
            // One text per key: a key met again keeps the value it was first given.
            if (!texts_.contains(field.key)) {
                keys_.append(field.key);
                texts_.insert(field.key, field.value);
            }
        }
    }
    endResetModel();
}

void DocGenFieldModel::clear()
{
    reset({});
}

// Returns false for an unknown key or an unchanged text, and setValue() stops on that. Since a key
// may stand on several lines, the whole list is searched and every matching row is announced.
bool DocGenFieldModel::setText(const QString& key, const QString& text)
{
    auto found = texts_.find(key);
    if (found == texts_.end() || *found == text)
        return false;
    *found = text;
    for (qsizetype row = 0; row < lines_.size(); ++row) {
        if (lines_.at(row).kind == QLatin1String("field") && lines_.at(row).key == key)
            emit dataChanged(index(int(row)), index(int(row)), {ValueRole});
    }
    return true;
}

// Goes through keys_, so the values come out in the order in which the fields first appear in the
// form, one per key.
docx::OrderedValues DocGenFieldModel::values() const
{
    docx::OrderedValues values;
    for (const QString& key : keys_)
        values.append({key, texts_.value(key)});
    return values;
}

// ---------------------------------------------------------------- the screen

DocGenDoiTuongViewModel::DocGenDoiTuongViewModel(QObject* parent)
    : DocGenDoiTuongViewModel(DocGenService::instance(), SaveDialog::instance(), parent)
{
}

DocGenDoiTuongViewModel::DocGenDoiTuongViewModel(DocGenService& service, SaveDialog& saveDialog,
                                                 QObject* parent)
    : QObject(parent), service_(service), saveDialog_(saveDialog)
{
}

void DocGenDoiTuongViewModel::setRecordId(const QString& id)
{
    if (id == recordId_)
        return;
    recordId_ = id;
    emit recordIdChanged();
}

QVariantList DocGenDoiTuongViewModel::templateList() const
{
    QVariantList list;
    for (const DocTemplate& entry : templates_)
        list.append(QVariantMap{{QStringLiteral("key"), entry.key},
                                {QStringLiteral("label"), entry.label}});
    return list;
}

// Exact opposite of showsForm() once loading has ended. During loading both are false, so neither
// view is shown.
bool DocGenDoiTuongViewModel::showsErrorView() const
{
    return !loading_ && (!loadError_.isEmpty() || templates_.isEmpty());
}

QString DocGenDoiTuongViewModel::errorViewText() const
{
    if (!loadError_.isEmpty())
        return loadError_;
    return templates_.isEmpty() ? noTemplatesText : QString();
}

bool DocGenDoiTuongViewModel::showsForm() const
{
    return !loading_ && loadError_.isEmpty() && !templates_.isEmpty();
}

// Saving and previewing exclude each other, and both wait for the fields to arrive, so a document
// is not filled from a form that is still loading.
bool DocGenDoiTuongViewModel::canGenerate() const
{
    return showsForm() && !selectedKey_.isEmpty() && !generating_ && !previewing_ &&
           !fieldsLoading_;
}

// Works on a copy because replace() changes the string in place. "Mau so 1" becomes
// "Mau_so_1.docx"; characters other than spaces are kept.
QString DocGenDoiTuongViewModel::fileNameFor(const QString& label)
{
    return QString(label).replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral(".docx");
}

QString DocGenDoiTuongViewModel::selectedLabel() const
{
    for (const DocTemplate& entry : templates_) {
        if (entry.key == selectedKey_)
            return entry.label;
    }
    return QString();
}

void DocGenDoiTuongViewModel::_loadTemplates()
{
    loading_ = true;
    loadError_.clear();
    emit stateChanged();
    try {
        templates_ = service_.doiTuongTemplates(recordId_);
    } catch (const std::exception& error) {
        // The list is emptied so that templates from an earlier load can't be chosen under the
        // error text.
        templates_.clear();
        loadError_ = userErrorText(exceptionText(error));
        loading_ = false;
        emit stateChanged();
        return;
    }
    loading_ = false;
    emit stateChanged();
    if (!templates_.isEmpty())
        _selectTemplate(templates_.first().key);
}

// Ignored while fields are loading, so the user can't start a second load over the first. Choosing
// the current template again is ignored too, which keeps what was typed.
void DocGenDoiTuongViewModel::chooseTemplate(const QString& key)
{
    if (fieldsLoading_ || key == selectedKey_)
        return;
    _selectTemplate(key);
}

void DocGenDoiTuongViewModel::_selectTemplate(const QString& key)
{
    selectedKey_ = key;
    fieldsLoading_ = true;
    emit stateChanged();
    service_.doiTuongTemplateFields(recordId_, key)
        .then(this, [this, key](QFuture<QList<DocSection>> loaded) {
            // Only the template still selected may fill the form.
            if (key != selectedKey_)
                return;
            const QString failure = failureOf(loaded);
            fieldsLoading_ = false;
            if (!failure.isEmpty()) {
                emit stateChanged();
                NoticeService::instance().show(QStringLiteral("Lỗi tải mẫu: ") + userErrorText(failure));
                return;
            }
            fields_.reset(loaded.result());
            // Each template starts with the place name following the issuing unit.
            placeNameManual_ = false;
            placeNameSyncing_ = false;
            emit stateChanged();
            emit fieldsReady();
        });
}

// Stores an edit and, if the template has both keys, derives the place name from the issuing unit.
// Typing a unit fills in the place; typing a different place sets placeNameManual_, and later
// edits of the unit leave the place alone until a template's fields are loaded again. Sending back
// an unchanged text returns at once and so doesn't count as typing.
void DocGenDoiTuongViewModel::setValue(const QString& key, const QString& text)
{
    if (!fields_.setText(key, text))
        return;
    const bool bothKeys =
        fields_.hasKey(placeholders::issuingUnitKey) && fields_.hasKey(placeholders::placeNameKey);
    if (!bothKeys)
        return;
    if (key == placeholders::placeNameKey) {
        if (!placeNameSyncing_)
            placeNameManual_ = true;
        return;
    }
    if (key == placeholders::issuingUnitKey && !placeNameManual_) {
        // setText() emits dataChanged while it runs. The flag keeps a view that writes the place
        // name back through setValue() during that signal from being taken for the user.
        placeNameSyncing_ = true;
        fields_.setText(placeholders::placeNameKey,
                        placeholders::deriveDiaDanhFromDonViLapHoSo(text));
        placeNameSyncing_ = false;
    }
}

// Shared by saving and previewing, so both produce the document from the same inputs. The values
// are collected at the moment of the call; edits made while the document is being generated don't
// reach it.
QFuture<QByteArray> DocGenDoiTuongViewModel::fill()
{
    return service_.generateDoiTuong(recordId_, selectedKey_, fields_.values());
}

void DocGenDoiTuongViewModel::_generate()
{
    if (selectedKey_.isEmpty() || !canGenerate())
        return;
    generating_ = true;
    emit stateChanged();
    // Taken before the wait, because another template may be chosen while this document is being
    // generated, and the file must keep the name of the template it came from.
    const QString label = selectedLabel();
    fill().then(this, [this, label](QFuture<QByteArray> generated) {
        QString failure = failureOf(generated);
        if (failure.isEmpty()) {
            // Saving can fail after generation succeeded. Its message goes into the same variable,
            // so either failure ends in one notice, and the flag is cleared and generationFinished
            // sent in both cases.
            try {
                NoticeService::instance().showSaved(saveAndShareBytes(
                    saveDialog_, generated.result(), fileNameFor(label), label));
            } catch (const std::exception& error) {
                failure = exceptionText(error);
            }
        }
        if (!failure.isEmpty())
            NoticeService::instance().showError(failure);
        generating_ = false;
        emit stateChanged();
        emit generationFinished();
    });
}

void DocGenDoiTuongViewModel::preview()
{
    if (selectedKey_.isEmpty() || !canGenerate())
        return;
    previewing_ = true;
    emit stateChanged();
    const QString label = selectedLabel();
    // Follows the same course as _generate(), but hands the bytes to the preview page instead of
    // the save dialog. previewing_ is cleared after a failure as well, otherwise canGenerate()
    // would stay false.
    fill().then(this, [this, label](QFuture<QByteArray> generated) {
        const QString failure = failureOf(generated);
        if (failure.isEmpty())
            PageNavigator::instance().open(QStringLiteral("PrintPreviewScreen"),
                                           {{QStringLiteral("docxBytes"), generated.result()},
                                            {QStringLiteral("documentTitle"), label}},
                                           QStringLiteral("Xem bản in"));
        else
            NoticeService::instance().showError(failure);
        previewing_ = false;
        emit stateChanged();
        emit generationFinished();
    });
}

} // namespace velmora
