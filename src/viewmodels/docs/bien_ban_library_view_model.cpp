/*
 * Keeps a library of document templates and folders in memory, flattens it into one list of rows
 * for a QML screen, and changes it through questions put to the user. reload() copies both lists
 * from the service, and the rows, move targets and pane contents are worked out from those copies.
 * An action such as renameFolder() checks its id and calls ask(), which records what is pending;
 * submitName(), confirm() or chooseMoveTarget() then copies that state, clears it and runs the
 * change, followed by a reload. An upload also carries a background check, started before its name
 * is asked for and awaited after the answer.
 */
#include "bien_ban_library_view_model.h"

#include "data/errors.h"
#include "error_text.h"
#include "notice_service.h"
#include "platform/file_chooser.h"
#include "services/docx/docx_fill.h"
#include "services/pure_task.h"
#include "viewmodels/error_text.h"

#include <functional>
#include <utility>

namespace velmora
{

namespace
{

// Used both as the root's name in the move sheet and inside the folder deletion question, so the
// place named in the question matches the one offered there.
const QString rootName = QStringLiteral("Chưa phân loại");
const QString uploadFailedPrefix = QStringLiteral("Không thêm được mẫu: ");

// A template hangs at the root when it names no folder; an empty name counts as none.
bool atRoot(const BienBanTemplateEntry& entry)
{
    return !entry.folderId || entry.folderId->isEmpty();
}

// The same rule as atRoot(), applied to parents. When this returns false, parentId is known to
// hold a non-empty value, which childrenOf() relies on before dereferencing it.
bool atTop(const BienBanFolder& folder)
{
    return !folder.parentId || folder.parentId->isEmpty();
}

QVariantMap heading(const QString& text)
{
    return {{QStringLiteral("kind"), QStringLiteral("heading")}, {QStringLiteral("text"), text}};
}

} // namespace

BienBanLibraryViewModel::BienBanLibraryViewModel(QObject* parent)
    : BienBanLibraryViewModel(BienBanService::instance(), FileChooser::instance(), parent)
{
}

// Nothing is listed here: loading_ stays true until a first reload() has ended. clearDialog()
// gives dialog_ its "kind" key at once, so QML can read dialog.kind before any question was asked.
BienBanLibraryViewModel::BienBanLibraryViewModel(BienBanService& service, FileChooser& chooser,
                                                 QObject* parent)
    : QObject(parent), service_(service), chooser_(chooser)
{
    clearDialog();
}

// Cuts one trailing extension of five characters: "Mau A.DOCX" has ten, so left(5) gives "Mau A".
// A second extension stays, so "a.docx.docx" becomes "a.docx", and a file named just ".docx" gives
// an empty label.
QString BienBanLibraryViewModel::labelFromFileName(const QString& fileName)
{
    static const QLatin1StringView extension(".docx");
    if (fileName.endsWith(extension, Qt::CaseInsensitive))
        return fileName.left(fileName.size() - extension.size());
    return fileName;
}

QString BienBanLibraryViewModel::deleteFolderText(const QString& name)
{
    return u'"' + name +
           QStringLiteral("\" sẽ bị xoá. Các mẫu bên trong KHÔNG bị xoá — chuyển về mục \"") +
           rootName + QStringLiteral("\".");
}

QString BienBanLibraryViewModel::deleteTemplateText(const QString& label)
{
    return u'"' + label + QStringLiteral("\" sẽ bị xoá khỏi danh sách.");
}

QString BienBanLibraryViewModel::bulkRefusedText()
{
    return QStringLiteral("Thư mục chưa có mẫu nào để tạo.");
}

QString BienBanLibraryViewModel::emptyFolderText()
{
    return QStringLiteral("Chưa có mẫu nào trong thư mục này.");
}

bool BienBanLibraryViewModel::isPaneOpen() const
{
    return !selectedTemplateId_.isEmpty() || !selectedFolderId_.isEmpty();
}

// The prefixes keep a template and a folder with equal ids from sharing a key. cardOf() and
// appendFolder() build their row keys in the same form.
QString BienBanLibraryViewModel::paneKey() const
{
    if (!selectedTemplateId_.isEmpty())
        return QStringLiteral("template-") + selectedTemplateId_;
    if (!selectedFolderId_.isEmpty())
        return QStringLiteral("folder-") + selectedFolderId_;
    return QString();
}

// Looks the name up in the loaded lists instead of storing it with the selection. An empty id
// finds nothing in either lookup, so a closed pane has an empty title.
QString BienBanLibraryViewModel::paneTitle() const
{
    if (const BienBanTemplateEntry* entry = templ(selectedTemplateId_))
        return entry->label;
    if (const BienBanFolder* selected = folder(selectedFolderId_))
        return selected->name;
    return QString();
}

// A selected template yields its own id alone. A selected folder yields the uploads lying directly
// in it, without those of its sub-folders.
QStringList BienBanLibraryViewModel::paneTemplateIds() const
{
    QStringList ids;
    if (!selectedTemplateId_.isEmpty()) {
        ids.append(selectedTemplateId_);
    } else if (!selectedFolderId_.isEmpty()) {
        for (const BienBanTemplateEntry& entry : uploadsIn(selectedFolderId_))
            ids.append(entry.id);
    }
    return ids;
}

// The values must stay equal to the strings folderAction() compares with, since a value it doesn't
// know is silently ignored. The texts can change freely.
QVariantList BienBanLibraryViewModel::folderMenuItems() const
{
    QVariantList items;
    const auto add = [&items](const char* value, const QString& text) {
        items.append(QVariantMap{{QStringLiteral("value"), QString::fromLatin1(value)},
                                 {QStringLiteral("text"), text}});
    };
    add("bulk", QStringLiteral("Tạo hàng loạt cho 1 người"));
    add("subfolder", QStringLiteral("Thư mục con"));
    add("rename", QStringLiteral("Đổi tên"));
    add("delete", QStringLiteral("Xoá thư mục"));
    return items;
}

// ---- listing ----

void BienBanLibraryViewModel::reload()
{
    loading_ = true;
    emit loadingChanged();
    try {
        // Both lists are read into locals before either member is replaced. If listFolders()
        // throws after listAllTemplates() succeeded, the old templates and old folders stay
        // together, and the rows on screen still match them.
        QList<BienBanTemplateEntry> templates = service_.listAllTemplates();
        QList<BienBanFolder> folders = service_.listFolders();
        templates_ = std::move(templates);
        folders_ = std::move(folders);
    } catch (const std::exception& error) {
        NoticeService::instance().showError(exceptionText(error));
        loading_ = false;
        emit loadingChanged();
        return;
    }
    // Collapsed on first sight; a folder made later is not in the set, so it opens.
    if (!collapseInitialised_) {
        for (const BienBanFolder& each : folders_)
            collapsed_.insert(each.id);
        collapseInitialised_ = true;
    }
    // A selection whose template or folder is gone from the new lists becomes empty, which closes
    // the pane. The ids are looked up after the lists were replaced, so a deletion just made is
    // seen here.
    QString templateId = templ(selectedTemplateId_) ? selectedTemplateId_ : QString();
    QString folderId = folder(selectedFolderId_) ? selectedFolderId_ : QString();
    rebuildRows();
    setSelection(templateId, folderId);
    loading_ = false;
    emit loadingChanged();
}

// The pointer leads into folders_ and lasts until the next reload() replaces that list, so copy
// what is needed before running a change. An empty id gives null without a search, because callers
// use it for "no folder".
const BienBanFolder* BienBanLibraryViewModel::folder(const QString& id) const
{
    if (id.isEmpty())
        return nullptr;
    for (const BienBanFolder& each : folders_) {
        if (each.id == id)
            return &each;
    }
    return nullptr;
}

// Finds built-in templates as well as uploads, so callers that must not touch a built-in one test
// the flag themselves. The pointer has the same lifetime limit as the one from folder().
const BienBanTemplateEntry* BienBanLibraryViewModel::templ(const QString& id) const
{
    if (id.isEmpty())
        return nullptr;
    for (const BienBanTemplateEntry& each : templates_) {
        if (each.id == id)
            return &each;
    }
    return nullptr;
}

QList<BienBanFolder>
BienBanLibraryViewModel::childrenOf(const std::optional<QString>& parentId) const
{
    QList<BienBanFolder> children;
    for (const BienBanFolder& each : folders_) {
        // Without a parent this picks the top folders, including those whose stored parent is an
        // empty string. With one, !atTop(each) makes sure parentId has a value before it is
        // dereferenced. Passing an empty string is therefore not the same as passing nullopt: it
        // matches no folder at all.
        if (parentId ? (!atTop(each) && *each.parentId == *parentId) : atTop(each))
            children.append(each);
    }
    return children;
}

QList<BienBanTemplateEntry>
BienBanLibraryViewModel::uploadsIn(const std::optional<QString>& folderId) const
{
    QList<BienBanTemplateEntry> uploads;
    for (const BienBanTemplateEntry& each : templates_) {
        // Built-in templates have their own card at the top of the list, so they are left out here
        // even if they carry a folder id. Counts, the bulk check and the folder pane all inherit
        // this.
        if (each.builtin)
            continue;
        if (folderId ? (!atRoot(each) && *each.folderId == *folderId) : atRoot(each))
            uploads.append(each);
    }
    return uploads;
}

// Packs a whole group of templates into a single row, so the outer list has one item per card and
// the templates sit inside it. The depth is used for indentation alone: 16 per level, so depth 2
// gives 32.
QVariantMap BienBanLibraryViewModel::cardOf(const QList<BienBanTemplateEntry>& templates,
                                            int depth) const
{
    QVariantList rows;
    for (const BienBanTemplateEntry& entry : templates) {
        rows.append(QVariantMap{
            {QStringLiteral("key"), QStringLiteral("template-") + entry.id},
            {QStringLiteral("id"), entry.id},
            {QStringLiteral("label"), entry.label},
            {QStringLiteral("subtitle"), entry.builtin ? QString() : QStringLiteral("Mẫu riêng")},
            {QStringLiteral("builtin"), entry.builtin}});
    }
    return {{QStringLiteral("kind"), QStringLiteral("card")},
            {QStringLiteral("depth"), depth},
            {QStringLiteral("indent"), 16 * depth},
            {QStringLiteral("templates"), rows}};
}

void BienBanLibraryViewModel::appendFolder(QVariantList& rows, const BienBanFolder& each, int depth,
                                           QSet<QString>& seen) const
{
    // Parents are not enforced by the store; a loop in them must not hang the screen.
    if (seen.contains(each.id))
        return;
    seen.insert(each.id);
    const QList<BienBanTemplateEntry> direct = uploadsIn(each.id);
    const bool collapsed = collapsed_.contains(each.id);
    // The title counts direct uploads only: a folder "Mau" with three of its own and five in a
    // sub-folder reads "MAU (3)". arg() is applied to the " (%1)" part before the name is joined
    // on, so a "%1" in a folder name stays as it is. The header sits 8 further in than its card,
    // at 40 against 32 for depth 2.
    rows.append(QVariantMap{
        {QStringLiteral("kind"), QStringLiteral("folder")},
        {QStringLiteral("key"), QStringLiteral("folder-") + each.id},
        {QStringLiteral("id"), each.id},
        {QStringLiteral("name"), each.name},
        {QStringLiteral("title"), each.name.toUpper() + QStringLiteral(" (%1)").arg(direct.size())},
        {QStringLiteral("count"), int(direct.size())},
        {QStringLiteral("depth"), depth},
        {QStringLiteral("indent"), 16 * depth + 8},
        {QStringLiteral("collapsed"), collapsed}});
    // Stopping here hides the whole subtree along with the card. The sub-folders keep their own
    // collapse state, so reopening this folder brings them back as they were left.
    if (collapsed)
        return;
    if (direct.isEmpty()) {
        rows.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("empty")},
                                {QStringLiteral("depth"), depth},
                                {QStringLiteral("indent"), 16 * depth},
                                {QStringLiteral("text"), emptyFolderText()}});
    } else {
        rows.append(cardOf(direct, depth));
    }
    // The folder's own card or empty notice has already been added, so its templates come before
    // its sub-folders.
    for (const BienBanFolder& child : childrenOf(each.id))
        appendFolder(rows, child, depth + 1, seen);
}

// Lays the list out in a fixed order: built-in templates, then the folder tree, then uploads
// without a folder. The first and last groups are left out with their headings when they have
// nothing to show, whereas an open folder without uploads still gets its notice. It works from the
// loaded lists and collapsed_ without asking the service, so toggling a folder costs no new
// listing.
void BienBanLibraryViewModel::rebuildRows()
{
    QVariantList rows;
    QList<BienBanTemplateEntry> builtins;
    for (const BienBanTemplateEntry& entry : templates_) {
        if (entry.builtin)
            builtins.append(entry);
    }
    if (!builtins.isEmpty()) {
        rows.append(heading(QStringLiteral("MẪU CÓ SẴN")));
        rows.append(cardOf(builtins, 0));
    }
    // One set serves all the top folders, so a folder id is drawn at most once in a rebuild.
    QSet<QString> seen;
    for (const BienBanFolder& top : childrenOf(std::nullopt))
        appendFolder(rows, top, 0, seen);
    const QList<BienBanTemplateEntry> loose = uploadsIn(std::nullopt);
    if (!loose.isEmpty()) {
        rows.append(heading(QStringLiteral("CHƯA PHÂN LOẠI")));
        rows.append(cardOf(loose, 0));
    }
    rows_ = rows;
    emit rowsChanged();
}

// Walks the tree without looking at collapsed_, so a template can be moved into a folder that is
// closed on screen. Siblings keep the order they have in folders_; nothing is sorted here. Indents
// start at 16 and grow by 20, so depth 2 gives 56.
QVariantList BienBanLibraryViewModel::moveEntries() const
{
    QVariantList entries;
    const auto add = [&entries](const QString& id, const QString& name, int depth, bool root) {
        entries.append(QVariantMap{{QStringLiteral("id"), id},
                                   {QStringLiteral("name"), name},
                                   {QStringLiteral("depth"), depth},
                                   {QStringLiteral("indent"), 16 + 20 * depth},
                                   {QStringLiteral("root"), root}});
    };
    // The root is offered with an empty id, which chooseMoveTarget() turns into "no folder".
    add(QString(), rootName, 0, true);
    QSet<QString> seen;
    // A std::function is used because the lambda calls itself by name. It captures by reference,
    // which holds since it is not kept beyond this method.
    const std::function<void(const BienBanFolder&, int)> visit = [&](const BienBanFolder& each,
                                                                     int depth) {
        if (seen.contains(each.id))
            return;
        seen.insert(each.id);
        add(each.id, each.name, depth, false);
        for (const BienBanFolder& child : childrenOf(each.id))
            visit(child, depth + 1);
    };
    for (const BienBanFolder& top : childrenOf(std::nullopt))
        visit(top, 0);
    return entries;
}

// ---- selection ----

void BienBanLibraryViewModel::setSelection(const QString& templateId, const QString& folderId)
{
    // Never both: a template wins over a folder.
    const QString folderKept = templateId.isEmpty() ? folderId : QString();
    // An unchanged selection emits nothing, so a reload that keeps it does not disturb the open
    // pane.
    if (templateId == selectedTemplateId_ && folderKept == selectedFolderId_)
        return;
    selectedTemplateId_ = templateId;
    selectedFolderId_ = folderKept;
    emit selectionChanged();
}

void BienBanLibraryViewModel::toggleFolder(const QString& folderId)
{
    if (!folder(folderId))
        return;
    // QSet::remove() returns true if the id was present, meaning the folder was closed and is now
    // open. Otherwise it was open, and inserting the id closes it.
    if (!collapsed_.remove(folderId))
        collapsed_.insert(folderId);
    rebuildRows();
}

void BienBanLibraryViewModel::selectTemplate(const QString& templateId)
{
    if (templ(templateId))
        setSelection(templateId, QString());
}

void BienBanLibraryViewModel::closePane()
{
    setSelection(QString(), QString());
}

// An id missing from the loaded folders is ignored, as is an unknown value. "bulk" opens the pane
// for the folder straight away, while the other three values go on to ask a question first.
void BienBanLibraryViewModel::folderAction(const QString& folderId, const QString& value)
{
    if (!folder(folderId))
        return;
    if (value == u"bulk") {
        // Only the folder's own uploads are generated, not those of its sub-folders.
        if (uploadsIn(folderId).isEmpty())
            NoticeService::instance().show(bulkRefusedText(), bulkRefusedNoticeMs);
        else
            setSelection(QString(), folderId);
    } else if (value == u"subfolder") {
        newFolder(folderId);
    } else if (value == u"rename") {
        renameFolder(folderId);
    } else if (value == u"delete") {
        deleteFolder(folderId);
    }
}

// ---- questions ----

void BienBanLibraryViewModel::ask(Pending pending, const QString& subject, QVariantMap dialog)
{
    pending_ = pending;
    subject_ = subject;
    dialog_ = std::move(dialog);
    emit dialogChanged();
}

// Resets the three parts of the question and the dialog together, so an empty "kind" goes with
// Pending::None. Since subject_ and currentName_ are wiped, the answering methods copy them first.
// uploadCheck_ is left alone here and is dealt with by submitName() and cancelDialog().
void BienBanLibraryViewModel::clearDialog()
{
    pending_ = Pending::None;
    subject_.clear();
    currentName_.clear();
    dialog_ = {{QStringLiteral("kind"), QString()}};
    emit dialogChanged();
}

void BienBanLibraryViewModel::cancelDialog()
{
    // The bytes of a declined upload are let go; a check still running ends unread.
    uploadCheck_ = QFuture<CheckedTemplatePackage>();
    clearDialog();
}

void BienBanLibraryViewModel::newFolder(const QString& parentId)
{
    if (!parentId.isEmpty() && !folder(parentId))
        return;
    ask(Pending::NewFolder, parentId,
        {{QStringLiteral("kind"), QStringLiteral("name")},
         {QStringLiteral("title"), QStringLiteral("Thư mục mới")},
         {QStringLiteral("hint"), QStringLiteral("Tên thư mục")},
         {QStringLiteral("text"), QString()}});
}

void BienBanLibraryViewModel::renameFolder(const QString& folderId)
{
    const BienBanFolder* target = folder(folderId);
    if (!target)
        return;
    // The name is copied once for two uses: it fills the input field, and it is kept in
    // currentName_ so that submitName() can tell a real rename from an unchanged one.
    const QString name = target->name;
    ask(Pending::RenameFolder, folderId,
        {{QStringLiteral("kind"), QStringLiteral("name")},
         {QStringLiteral("title"), QStringLiteral("Đổi tên thư mục")},
         {QStringLiteral("hint"), QStringLiteral("Tên thư mục")},
         {QStringLiteral("text"), name}});
    currentName_ = name;
}

void BienBanLibraryViewModel::deleteFolder(const QString& folderId)
{
    const BienBanFolder* target = folder(folderId);
    if (!target)
        return;
    ask(Pending::DeleteFolder, folderId,
        {{QStringLiteral("kind"), QStringLiteral("confirm")},
         {QStringLiteral("title"), QStringLiteral("Xoá thư mục?")},
         {QStringLiteral("message"), deleteFolderText(target->name)},
         {QStringLiteral("actionText"), QStringLiteral("Xoá")}});
}

void BienBanLibraryViewModel::deleteTemplate(const QString& templateId)
{
    const BienBanTemplateEntry* target = templ(templateId);
    // Built-in templates can't be deleted or moved; the request ends without a question or a
    // notice.
    if (!target || target->builtin)
        return;
    ask(Pending::DeleteTemplate, templateId,
        {{QStringLiteral("kind"), QStringLiteral("confirm")},
         {QStringLiteral("title"), QStringLiteral("Xoá mẫu?")},
         {QStringLiteral("message"), deleteTemplateText(target->label)},
         {QStringLiteral("actionText"), QStringLiteral("Xoá")}});
}

void BienBanLibraryViewModel::moveTemplate(const QString& templateId)
{
    const BienBanTemplateEntry* target = templ(templateId);
    if (!target || target->builtin)
        return;
    ask(Pending::Move, templateId,
        {{QStringLiteral("kind"), QStringLiteral("move")},
         {QStringLiteral("title"), QStringLiteral("Chuyển vào thư mục")},
         {QStringLiteral("entries"), moveEntries()}});
}

void BienBanLibraryViewModel::upload()
{
    if (busy_)
        return;
    const QList<ChosenFile> chosen =
        chooser_.choose(QStringLiteral("Tải mẫu riêng"), {QStringLiteral("docx")});
    // Nothing was picked, so this ends without a notice. A file that was picked but has no bytes
    // is reported below.
    if (chosen.isEmpty())
        return;
    const ChosenFile& file = chosen.first();
    if (!file.bytes) {
        NoticeService::instance().show(uploadFailedPrefix +
                                       QStringLiteral("Không đọc được tệp %1.").arg(file.name));
        return;
    }
    // The package is checked on the pool while the officer names it, once: the checked
    // package is what gets stored, so a large or broken file never holds the window.
    uploadCheck_ = runPure(&CheckedTemplatePackage::check, *file.bytes);
    ask(Pending::Upload, QString(),
        {{QStringLiteral("kind"), QStringLiteral("name")},
         {QStringLiteral("title"), QStringLiteral("Tên mẫu")},
         {QStringLiteral("hint"), QString()},
         {QStringLiteral("text"), labelFromFileName(file.name)}});
}

// Runs the action at once, before returning, so callers may let their lambdas capture locals by
// reference. The reload follows a failure too, so the screen shows what the service holds rather
// than what was asked for.
template <typename Change> void BienBanLibraryViewModel::change(Change&& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        NoticeService::instance().showError(exceptionText(error));
    }
    reload();
}

void BienBanLibraryViewModel::submitName(const QString& text)
{
    const Pending pending = pending_;
    const QString subject = subject_;
    const QString current = currentName_;
    // The check is taken out of the member whatever the question was. A blank name therefore ends
    // an upload for good: the future is dropped with this call and the file has to be chosen
    // again.
    QFuture<CheckedTemplatePackage> check =
        std::exchange(uploadCheck_, QFuture<CheckedTemplatePackage>());
    clearDialog();
    const QString name = text.trimmed();
    if (name.isEmpty())
        return;
    switch (pending) {
    case Pending::NewFolder:
        change([&] {
            service_.createFolder(name, subject.isEmpty() ? std::nullopt
                                                          : std::optional<QString>(subject));
        });
        break;
    case Pending::RenameFolder:
        if (name != current)
            change([&] { service_.renameFolder(subject, name); });
        break;
    case Pending::Upload:
        finishUpload(name, check);
        break;
    default:
        break;
    }
}

// Handles the two deletions. With another question pending it closes the dialog and changes
// nothing.
void BienBanLibraryViewModel::confirm()
{
    const Pending pending = pending_;
    const QString subject = subject_;
    clearDialog();
    if (pending == Pending::DeleteFolder)
        change([&] { service_.deleteFolder(subject); });
    else if (pending == Pending::DeleteTemplate)
        change([&] { service_.deleteCustomTemplate(subject); });
}

void BienBanLibraryViewModel::chooseMoveTarget(const QString& folderId)
{
    // Tested before clearDialog(), so a stray call leaves a different question standing.
    if (pending_ != Pending::Move)
        return;
    const QString templateId = subject_;
    clearDialog();
    // Only a place the sheet offered: an unknown folder would hide the template for good.
    if (!folderId.isEmpty() && !folder(folderId))
        return;
    change([&] {
        service_.moveCustomTemplate(
            templateId, folderId.isEmpty() ? std::nullopt : std::optional<QString>(folderId));
    });
}

void BienBanLibraryViewModel::setBusy(bool busy)
{
    if (busy == busy_)
        return;
    busy_ = busy;
    emit busyChanged();
}

void BienBanLibraryViewModel::finishUpload(const QString& label,
                                           QFuture<CheckedTemplatePackage> check)
{
    setBusy(true);
    // The continuation takes the future instead of its value, so that a failed check still reaches
    // the catch block. Passing this as context runs it on the view-model's thread, where members
    // and signals may be used, and drops it if the view-model is destroyed first.
    check.then(this, [this, label](QFuture<CheckedTemplatePackage> checked) {
        bool added = false;
        try {
            // result() rethrows the check's refusal.
            service_.addCustomTemplate(label, checked.result());
            added = true;
        } catch (const std::exception& error) {
            NoticeService::instance().show(uploadFailedPrefix +
                                           userErrorText(exceptionText(error)));
        }
        setBusy(false);
        // A refused upload changed nothing, so the listing is skipped. After a successful one the
        // reload comes before uploadFinished, so listeners to that signal find the rows already
        // refreshed.
        if (added)
            reload();
        emit uploadFinished();
    });
}

} // namespace velmora
