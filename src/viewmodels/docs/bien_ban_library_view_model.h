#pragma once

#include "data/bien_ban_template_repository.h"
#include "services/bien_ban_service.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velmora
{

class FileChooser;

// The official-record template library: the built-in templates, the folder tree with its
// collapse state, the uncategorised uploads, the selection that opens the form pane, and
// every management action with its question (name dialog, confirmation, move sheet). The
// screen draws `rows` as a flat list and shows `dialog`; everything it decides is here.
class BienBanLibraryViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    // The drawn list, top to bottom; each item a map with "kind":
    //  "heading": {text} - a section label ("MẪU CÓ SẴN", "CHƯA PHÂN LOẠI");
    //  "folder":  {key, id, name, title, count, depth, indent, collapsed};
    //  "card":    {depth, indent, templates: [{key, id, label, subtitle, builtin}]};
    //  "empty":   {depth, indent, text} - an open folder without templates.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QString selectedTemplateId READ selectedTemplateId NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedFolderId READ selectedFolderId NOTIFY selectionChanged)
    // The form pane: open while something is selected, keyed so that a new selection
    // makes a fresh form ("template-" + id, "folder-" + id; empty when closed).
    Q_PROPERTY(bool paneOpen READ isPaneOpen NOTIFY selectionChanged)
    Q_PROPERTY(QString paneKey READ paneKey NOTIFY selectionChanged)
    Q_PROPERTY(QString paneTitle READ paneTitle NOTIFY selectionChanged)
    Q_PROPERTY(QStringList paneTemplateIds READ paneTemplateIds NOTIFY selectionChanged)
    // [{value, text}] of the folder menu, in menu order.
    Q_PROPERTY(QVariantList folderMenuItems READ folderMenuItems CONSTANT)
    // The question being asked, or {kind: ""}:
    //  "name":    {title, hint, text} - answered by submitName, declined by cancelDialog;
    //  "confirm": {title, message, actionText} - answered by confirm;
    //  "move":    {title, entries: [{id, name, depth, indent, root}]} - answered by
    //  chooseMoveTarget.
    Q_PROPERTY(QVariantMap dialog READ dialog NOTIFY dialogChanged)

public:
    static constexpr int bulkRefusedNoticeMs = 4000;

    // Built by QML: the process-wide library and the platform's file chooser.
    explicit BienBanLibraryViewModel(QObject* parent = nullptr);
    // Tests bring their own parts; they must outlive the view-model.
    BienBanLibraryViewModel(BienBanService& service, FileChooser& chooser,
                            QObject* parent = nullptr);

    bool isLoading() const { return loading_; }
    bool isBusy() const { return busy_; }
    QVariantList rows() const { return rows_; }
    QString selectedTemplateId() const { return selectedTemplateId_; }
    QString selectedFolderId() const { return selectedFolderId_; }
    bool isPaneOpen() const;
    QString paneKey() const;
    QString paneTitle() const;
    QStringList paneTemplateIds() const;
    QVariantList folderMenuItems() const;
    QVariantMap dialog() const { return dialog_; }

    // The move sheet's targets: the root first, then the folder tree depth-first in
    // pre-order, children by name.
    QVariantList moveEntries() const;
    QSet<QString> collapsedFolders() const { return collapsed_; }

    Q_INVOKABLE void reload();
    Q_INVOKABLE void toggleFolder(const QString& folderId);
    Q_INVOKABLE void selectTemplate(const QString& templateId);
    Q_INVOKABLE void closePane();
    // One of the folder menu's values: "bulk", "subfolder", "rename", "delete".
    Q_INVOKABLE void folderAction(const QString& folderId, const QString& value);

    // Actions that ask first; the answer comes through the dialog's slots below.
    Q_INVOKABLE void newFolder(const QString& parentId = QString());
    Q_INVOKABLE void renameFolder(const QString& folderId);
    Q_INVOKABLE void deleteFolder(const QString& folderId);
    Q_INVOKABLE void deleteTemplate(const QString& templateId);
    Q_INVOKABLE void moveTemplate(const QString& templateId);
    Q_INVOKABLE void upload();

    Q_INVOKABLE void submitName(const QString& text);
    Q_INVOKABLE void confirm();
    // folderId: the chosen folder, or empty for the root.
    Q_INVOKABLE void chooseMoveTarget(const QString& folderId);
    // The dialog or sheet was dismissed: nothing happens.
    Q_INVOKABLE void cancelDialog();

    // The label an uploaded file is offered under: its name less a final ".docx", in
    // any capitals.
    static QString labelFromFileName(const QString& fileName);
    static QString deleteFolderText(const QString& name);
    static QString deleteTemplateText(const QString& label);
    static QString bulkRefusedText();
    static QString emptyFolderText();

signals:
    void loadingChanged();
    void busyChanged();
    void rowsChanged();
    void selectionChanged();
    void dialogChanged();
    // An upload that was started has ended, whatever its outcome.
    void uploadFinished();

private:
    enum class Pending {
        None,
        NewFolder,
        RenameFolder,
        DeleteFolder,
        DeleteTemplate,
        Move,
        Upload
    };

    void rebuildRows();
    void appendFolder(QVariantList& rows, const BienBanFolder& folder, int depth,
                      QSet<QString>& seen) const;
    QVariantMap cardOf(const QList<BienBanTemplateEntry>& templates, int depth) const;
    QList<BienBanFolder> childrenOf(const std::optional<QString>& parentId) const;
    QList<BienBanTemplateEntry> uploadsIn(const std::optional<QString>& folderId) const;
    const BienBanFolder* folder(const QString& id) const;
    const BienBanTemplateEntry* templ(const QString& id) const;
    void setSelection(const QString& templateId, const QString& folderId);
    void ask(Pending pending, const QString& subject, QVariantMap dialog);
    void clearDialog();
    void setBusy(bool busy);
    // Runs a change of the library, shows its failure, and lists the library again.
    template <typename Change> void change(Change&& action);
    void finishUpload(const QString& label, QFuture<CheckedTemplatePackage> check);

    BienBanService& service_;
    FileChooser& chooser_;

    bool loading_ = true;
    bool busy_ = false;
    bool collapseInitialised_ = false;
    QList<BienBanTemplateEntry> templates_;
    QList<BienBanFolder> folders_;
    QSet<QString> collapsed_;
    QString selectedTemplateId_;
    QString selectedFolderId_;
    QVariantList rows_;

    QVariantMap dialog_;
    Pending pending_ = Pending::None;
    // What the pending question is about: a folder id, a template id, or a parent id.
    QString subject_;
    QString currentName_;
    // The chosen package, checked on the pool while the officer names it.
    QFuture<CheckedTemplatePackage> uploadCheck_;
};

} // namespace velmora
