#pragma once

#include "errors.h"
#include "own_table.h"
#include "process_wide.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace velmora
{

class SqliteConnection;
class SqliteStatement;

// Uploaded bytes that are a ZIP package but not a word-processing document.
class BienBanFormatError : public VelmoraError
{
public:
    using VelmoraError::VelmoraError;
};

// A template or built-in key that does not exist (any more).
class BienBanStateError : public VelmoraError
{
public:
    using VelmoraError::VelmoraError;
};

// A folder of the template library; parentId is absent for a top-level folder.
struct BienBanFolder {
    QString id;
    QString name;
    QString createdAt;
    std::optional<QString> parentId;
    // From a row selected as id, name, created_at, parent_id.
    static BienBanFolder fromRow(const SqliteStatement& row);
    bool operator==(const BienBanFolder&) const = default;
};

// An uploaded template; folderId is absent at the root.
struct BienBanCustomTemplate {
    QString id;
    QString label;
    QString fileName;
    QString createdAt;
    std::optional<QString> folderId;
    // From a row selected as id, label, file_name, created_at, folder_id.
    static BienBanCustomTemplate fromRow(const SqliteStatement& row);
    bool operator==(const BienBanCustomTemplate&) const = default;
};

// Storage of uploaded official-record templates: one file per template in
// "bien_ban_mau" under the data folder, named by the template's own id, and the
// catalogue tables "bien_ban_templates" and "bien_ban_folders" in the record file.
class BienBanTemplateRepository : public ProcessWide<BienBanTemplateRepository>, private OwnTable
{
public:
    static inline const QString folderName = QStringLiteral("bien_ban_mau");

    BienBanTemplateRepository(LocalDatabase& database, const QString& dataDir);

    QString templatesDir() const { return templatesDir_; }

    QList<BienBanCustomTemplate> listTemplates(); // newest first
    QList<BienBanFolder> listFolders();           // by name, capitals ignored
    // Throws ZipError for bytes that are not a ZIP package and BienBanFormatError for a
    // package without "word/document.xml"; nothing is stored then. The label is kept as
    // given; the file is named by the new id only.
    BienBanCustomTemplate addTemplate(const QString& label, const QByteArray& bytes,
                                      const std::optional<QString>& folderId);
    void deleteTemplate(const BienBanCustomTemplate& templ); // row first, then the file
    void moveTemplate(const QString& id, const std::optional<QString>& folderId);
    BienBanFolder createFolder(const QString& name, const std::optional<QString>& parentId);
    void renameFolder(const QString& id, const QString& name);
    // Its templates move to the root and its sub-folders become top-level folders.
    void deleteFolder(const QString& id);
    // Throws IoError when the stored file is missing or unreadable.
    QByteArray readTemplateBytes(const BienBanCustomTemplate& templ);

private:
    // The connection, with both tables present and upgraded to the current columns.
    SqliteConnection& _db();
    // The folder of template files, created with its parents on first need.
    QString _templatesDir();
    QString filePath(const QString& fileName) const;

    QString templatesDir_;
    const SqliteConnection* upgraded_ = nullptr;
};

} // namespace velmora
