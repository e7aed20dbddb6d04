#pragma once

#include "data/bien_ban_template_repository.h"
#include "data/process_wide.h"
#include "services/docx/docx_analysis.h"
#include "services/docx/docx_fill.h"

#include <QFuture>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace velmora
{

class LocalDatabase;

// A template as screens and phones see it: a built-in one ("builtin_" + its key) or an
// uploaded one (the id of its catalogue row).
struct BienBanTemplateEntry {
    QString id;
    QString label;
    bool builtin = false;
    std::optional<QString> folderId;
    bool operator==(const BienBanTemplateEntry&) const = default;
};

// An uploaded template package that passed the upload check. Only check() makes a checked
// one, so a package checked off the UI thread is stored without reading it again (the
// check reads the whole package: too slow on the UI thread for a large upload).
class CheckedTemplatePackage
{
public:
    // Not checked: storing it runs the check (and refuses the empty package).
    CheckedTemplatePackage() = default;
    // Throws the check's refusal with its reason; safe on any thread.
    static CheckedTemplatePackage check(const QByteArray& bytes)
    {
        docx::checkTemplate(bytes);
        CheckedTemplatePackage package;
        package.bytes_ = bytes;
        package.checked_ = true;
        return package;
    }
    const QByteArray& bytes() const { return bytes_; }
    bool isChecked() const { return checked_; }

private:
    QByteArray bytes_;
    bool checked_ = false;
};

// A person found by the record search, with the placeholder values from the record.
struct BienBanSearchResult {
    QString source;
    QString label;
    docx::OrderedValues mapped;
};

// The operations of the template library. Database and file work runs on the caller's
// (UI) thread; filling and reading documents runs on the thread pool and is reported
// through the returned future.
class BienBanBackend
{
public:
    virtual ~BienBanBackend() = default;

    virtual QList<BienBanTemplateEntry> listAllTemplates() = 0;
    virtual QList<BienBanFolder> listFolders() = 0;
    virtual BienBanFolder createFolder(const QString& name,
                                       const std::optional<QString>& parentId) = 0;
    virtual void renameFolder(const QString& id, const QString& name) = 0;
    virtual void deleteFolder(const QString& id) = 0;
    virtual void addCustomTemplate(const QString& label, const QByteArray& bytes,
                                   const std::optional<QString>& folderId) = 0;
    virtual void addCheckedTemplate(const QString& label, const CheckedTemplatePackage& package,
                                    const std::optional<QString>& folderId) = 0;
    virtual void deleteCustomTemplate(const QString& id) = 0;
    virtual void moveCustomTemplate(const QString& id, const std::optional<QString>& folderId) = 0;

    virtual QFuture<QStringList> extractPlaceholders(const BienBanTemplateEntry& entry) = 0;
    virtual QFuture<QStringList>
    extractPlaceholdersMulti(const QList<BienBanTemplateEntry>& entries) = 0;
    virtual QFuture<QList<docx::DocFlowNode>>
    extractDocumentFlow(const BienBanTemplateEntry& entry) = 0;
    virtual QFuture<QByteArray> generate(const BienBanTemplateEntry& entry,
                                         const docx::OrderedValues& values,
                                         const docx::OrderedImages& images) = 0;
    virtual QFuture<QByteArray> generateBulkZip(const QList<BienBanTemplateEntry>& entries,
                                                const docx::OrderedValues& values,
                                                const docx::OrderedImages& images) = 0;
    virtual QList<BienBanSearchResult> search(const QString& query) = 0;

    // The template's DOCX bytes: a built-in one from the assets, an uploaded one from
    // the template folder.
    virtual QByteArray loadBytes(const BienBanTemplateEntry& entry) = 0;
};

// The template library over the local store: built-in templates read from the asset
// root (a folder, or ":" for the compiled-in resources), uploads through the repository.
class NativeBienBanBackend : public BienBanBackend
{
public:
    static constexpr int subjectQuota = 5;
    static constexpr int residentQuota = 5;
    static constexpr int tenantQuota = 3;
    static constexpr int resultLimit = 12;

    NativeBienBanBackend(LocalDatabase& database, BienBanTemplateRepository& repository,
                         QString assetRoot);

    QList<BienBanTemplateEntry> listAllTemplates() override;
    QList<BienBanFolder> listFolders() override;
    BienBanFolder createFolder(const QString& name,
                               const std::optional<QString>& parentId) override;
    void renameFolder(const QString& id, const QString& name) override;
    void deleteFolder(const QString& id) override;
    void addCustomTemplate(const QString& label, const QByteArray& bytes,
                           const std::optional<QString>& folderId) override;
    void addCheckedTemplate(const QString& label, const CheckedTemplatePackage& package,
                            const std::optional<QString>& folderId) override;
    void deleteCustomTemplate(const QString& id) override;
    void moveCustomTemplate(const QString& id, const std::optional<QString>& folderId) override;

    QFuture<QStringList> extractPlaceholders(const BienBanTemplateEntry& entry) override;
    QFuture<QStringList>
    extractPlaceholdersMulti(const QList<BienBanTemplateEntry>& entries) override;
    QFuture<QList<docx::DocFlowNode>>
    extractDocumentFlow(const BienBanTemplateEntry& entry) override;
    QFuture<QByteArray> generate(const BienBanTemplateEntry& entry,
                                 const docx::OrderedValues& values,
                                 const docx::OrderedImages& images) override;
    QFuture<QByteArray> generateBulkZip(const QList<BienBanTemplateEntry>& entries,
                                        const docx::OrderedValues& values,
                                        const docx::OrderedImages& images) override;
    QList<BienBanSearchResult> search(const QString& query) override;
    QByteArray loadBytes(const BienBanTemplateEntry& entry) override { return _loadBytes(entry); }

    // Pure work behind generateBulkZip: fills every (label, template bytes) pair with the
    // same values and images and packs the documents under unique names made from the
    // labels ("Biên_bản.docx", "Biên_bản_2.docx", ...). Safe on any thread.
    static QByteArray buildBulkZip(const QList<QPair<QString, QByteArray>>& templates,
                                   const docx::OrderedValues& values,
                                   const docx::OrderedImages& images);

private:
    BienBanCustomTemplate _requireCustom(const QString& id);
    QByteArray _loadBytes(const BienBanTemplateEntry& entry);

    LocalDatabase& database_;
    BienBanTemplateRepository& repository_;
    QString assetRoot_;
};

// The process-wide entry to the template library for screens and the phone endpoints;
// forwards every operation to its backend unchanged.
class BienBanService : public ProcessWide<BienBanService>
{
public:
    BienBanService(LocalDatabase& database, BienBanTemplateRepository& repository,
                   const QString& assetRoot);
    explicit BienBanService(std::unique_ptr<BienBanBackend> backend);

    QList<BienBanTemplateEntry> listAllTemplates() { return backend_->listAllTemplates(); }
    QList<BienBanFolder> listFolders() { return backend_->listFolders(); }
    BienBanFolder createFolder(const QString& name, const std::optional<QString>& parentId = {})
    {
        return backend_->createFolder(name, parentId);
    }
    void renameFolder(const QString& id, const QString& name) { backend_->renameFolder(id, name); }
    void deleteFolder(const QString& id) { backend_->deleteFolder(id); }
    void addCustomTemplate(const QString& label, const QByteArray& bytes,
                           const std::optional<QString>& folderId = {})
    {
        backend_->addCustomTemplate(label, bytes, folderId);
    }
    void addCustomTemplate(const QString& label, const CheckedTemplatePackage& package,
                           const std::optional<QString>& folderId = {})
    {
        backend_->addCheckedTemplate(label, package, folderId);
    }
    void deleteCustomTemplate(const QString& id) { backend_->deleteCustomTemplate(id); }
    void moveCustomTemplate(const QString& id, const std::optional<QString>& folderId)
    {
        backend_->moveCustomTemplate(id, folderId);
    }
    QFuture<QStringList> extractPlaceholders(const BienBanTemplateEntry& entry)
    {
        return backend_->extractPlaceholders(entry);
    }
    QFuture<QStringList> extractPlaceholdersMulti(const QList<BienBanTemplateEntry>& entries)
    {
        return backend_->extractPlaceholdersMulti(entries);
    }
    QFuture<QList<docx::DocFlowNode>> extractDocumentFlow(const BienBanTemplateEntry& entry)
    {
        return backend_->extractDocumentFlow(entry);
    }
    QFuture<QByteArray> generate(const BienBanTemplateEntry& entry,
                                 const docx::OrderedValues& values,
                                 const docx::OrderedImages& images = {})
    {
        return backend_->generate(entry, values, images);
    }
    QFuture<QByteArray> generateBulkZip(const QList<BienBanTemplateEntry>& entries,
                                        const docx::OrderedValues& values,
                                        const docx::OrderedImages& images = {})
    {
        return backend_->generateBulkZip(entries, values, images);
    }
    QList<BienBanSearchResult> search(const QString& query) { return backend_->search(query); }
    QByteArray loadBytes(const BienBanTemplateEntry& entry) { return backend_->loadBytes(entry); }

private:
    std::unique_ptr<BienBanBackend> backend_;
};

} // namespace velmora
