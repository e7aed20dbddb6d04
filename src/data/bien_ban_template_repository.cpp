/*
 * Keeps uploaded .docx templates as files in one folder and their catalogue, together with a tree
 * of folders, in two SQLite tables. Each database method goes through _db(), which brings the
 * tables up to the current columns before a statement uses them. Adding writes the file before its
 * row and deleting removes the row before its file, so a listed template is not left pointing at a
 * file that was never written. A missing folder_id or parent_id means the root, and optionalText
 * and nullable carry that absence out of and into the tables.
 */
#include "bien_ban_template_repository.h"

#include "local_database.h"
#include "services/small_file.h"
#include "services/zip_archive.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUuid>
#include <unistd.h>

namespace velmora
{

namespace
{

std::optional<QString> optionalText(const SqliteStatement& row, int column)
{
    const QVariant value = row.column(column);
    if (value.isNull())
        return std::nullopt;
    return value.toString();
}

// The reverse of optionalText: absent text becomes an invalid QVariant rather than an empty
// string, so a root entry does not look like one in a folder with an empty id.
QVariant nullable(const std::optional<QString>& text)
{
    return text ? QVariant(*text) : QVariant();
}

QStringList columnNames(SqliteConnection& db, const QString& table)
{
    SqliteStatement info = db.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    info.bind(1, table);
    QStringList names;
    while (info.step())
        names.append(info.columnText(0));
    return names;
}

} // namespace

BienBanFolder BienBanFolder::fromRow(const SqliteStatement& row)
{
    // The braces fill the members in declaration order. The first three are all QString, so a
    // changed column order in a SELECT would still compile and silently swap values.
    return BienBanFolder{row.columnText(0), row.columnText(1), row.columnText(2),
                         optionalText(row, 3)};
}

BienBanCustomTemplate BienBanCustomTemplate::fromRow(const SqliteStatement& row)
{
    return BienBanCustomTemplate{row.columnText(0), row.columnText(1), row.columnText(2),
                                 row.columnText(3), optionalText(row, 4)};
}

// The CREATE statements hold only the first columns; folder_id, parent_id and content_hash are
// added by _db(), for new tables too. The template folder is only named here and is created by the
// first addTemplate.
BienBanTemplateRepository::BienBanTemplateRepository(LocalDatabase& database,
                                                     const QString& dataDir)
    : OwnTable(database, {QStringLiteral("CREATE TABLE IF NOT EXISTS bien_ban_templates ("
                                         "id TEXT PRIMARY KEY, label TEXT NOT NULL, "
                                         "file_name TEXT NOT NULL, created_at TEXT NOT NULL)"),
                          QStringLiteral("CREATE TABLE IF NOT EXISTS bien_ban_folders ("
                                         "id TEXT PRIMARY KEY, name TEXT NOT NULL, "
                                         "created_at TEXT NOT NULL)")}),
      templatesDir_(QDir(dataDir).filePath(folderName))
{
}

SqliteConnection& BienBanTemplateRepository::_db()
{
    SqliteConnection& db = OwnTable::db();
    // The check runs once per connection object: a different address from OwnTable::db() starts it
    // again.
    if (upgraded_ != &db) {
        // Files made by older versions lack the folder columns and the hash column.
        const QStringList templateColumns = columnNames(db, QStringLiteral("bien_ban_templates"));
        // SQLite refuses to add a column that already exists, so each ALTER depends on the list
        // read beforehand.
        if (!templateColumns.contains(QLatin1String("folder_id")))
            db.exec(QStringLiteral("ALTER TABLE bien_ban_templates ADD COLUMN folder_id TEXT"));
        if (!columnNames(db, QStringLiteral("bien_ban_folders"))
                 .contains(QLatin1String("parent_id")))
            db.exec(QStringLiteral("ALTER TABLE bien_ban_folders ADD COLUMN parent_id TEXT"));
        if (!templateColumns.contains(QLatin1String("content_hash")))
            db.exec(QStringLiteral("ALTER TABLE bien_ban_templates ADD COLUMN content_hash TEXT"));
        // Set last, so an ALTER that throws leaves the check to be repeated on the next call,
        // which skips the columns already added.
        upgraded_ = &db;
    }
    return db;
}

QString BienBanTemplateRepository::_templatesDir()
{
    if (!makePrivateFolder(templatesDir_))
        throw IoError(QStringLiteral("Không tạo được thư mục mẫu: %1").arg(templatesDir_));
    return templatesDir_;
}

// Only builds the path. Reading and deleting use it so that they do not create the folder as
// _templatesDir() does.
QString BienBanTemplateRepository::filePath(const QString& fileName) const
{
    return templatesDir_ + QLatin1Char('/') + fileName;
}

QList<BienBanCustomTemplate> BienBanTemplateRepository::listTemplates()
{
    SqliteStatement select = _db().prepare(
        QStringLiteral("SELECT id, label, file_name, created_at, folder_id FROM bien_ban_templates "
                       "ORDER BY created_at DESC"));
    QList<BienBanCustomTemplate> templates;
    while (select.step())
        templates.append(BienBanCustomTemplate::fromRow(select));
    return templates;
}

QList<BienBanFolder> BienBanTemplateRepository::listFolders()
{
    SqliteStatement select =
        _db().prepare(QStringLiteral("SELECT id, name, created_at, parent_id FROM bien_ban_folders "
                                     "ORDER BY name COLLATE NOCASE"));
    QList<BienBanFolder> folders;
    while (select.step())
        folders.append(BienBanFolder::fromRow(select));
    return folders;
}

BienBanCustomTemplate BienBanTemplateRepository::addTemplate(const QString& label,
                                                             const QByteArray& bytes,
                                                             const std::optional<QString>& folderId)
{
    // Checked before anything is stored, so rejected bytes leave neither a file nor a row.
    if (!ZipArchive::read(bytes).contains(QStringLiteral("word/document.xml")))
        throw BienBanFormatError(QStringLiteral("File không phải mẫu .docx hợp lệ."));

    // Fetched before the file is written: if the database cannot be opened or upgraded, no file
    // has to be cleaned up.
    SqliteConnection& db = _db();
    BienBanCustomTemplate templ;
    templ.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Named by our own id only: nothing the user typed reaches the file system.
    templ.fileName = templ.id + QStringLiteral(".docx");
    templ.label = label;
    templ.createdAt = LocalDatabase::nowIso();
    templ.folderId = folderId;

    const QString path = _templatesDir() + QLatin1Char('/') + templ.fileName;
    // An empty string from the writer means success; any other text is the reason put into the
    // error.
    if (const QString problem = writeFileAtomically(path, bytes); !problem.isEmpty())
        throw IoError(
            QStringLiteral("Không ghi được file mẫu %1: %2").arg(templ.fileName, problem));

    try {
        SqliteStatement insert = db.prepare(
            QStringLiteral("INSERT INTO bien_ban_templates (id, label, file_name, created_at, "
                           "folder_id) VALUES (?, ?, ?, ?, ?)"));
        insert.bindAll(
            {templ.id, templ.label, templ.fileName, templ.createdAt, nullable(templ.folderId)});
        insert.run();
    } catch (...) {
        // A file without its catalogue row would never be listed nor deleted.
        QFile::remove(path);
        // Rethrows the original exception with its type, so the caller sees the database error and
        // not the cleanup.
        throw;
    }
    return templ;
}

void BienBanTemplateRepository::deleteTemplate(const BienBanCustomTemplate& templ)
{
    SqliteStatement remove =
        _db().prepare(QStringLiteral("DELETE FROM bien_ban_templates WHERE id = ?"));
    remove.bind(1, templ.id);
    // If this throws, the file is still there and the template stays listed and readable.
    remove.run();
    const QString path = filePath(templ.fileName);
    // A file that is already gone is not an error, so its row can still be deleted.
    if (QFile::exists(path))
        QFile::remove(path);
}

void BienBanTemplateRepository::moveTemplate(const QString& id,
                                             const std::optional<QString>& folderId)
{
    SqliteStatement update =
        _db().prepare(QStringLiteral("UPDATE bien_ban_templates SET folder_id = ? WHERE id = ?"));
    // The values follow the order of the question marks: the folder first, then the id. An absent
    // folderId moves the template to the root, and an unknown id changes no row.
    update.bindAll({nullable(folderId), id});
    update.run();
}

BienBanFolder BienBanTemplateRepository::createFolder(const QString& name,
                                                      const std::optional<QString>& parentId)
{
    BienBanFolder folder{QUuid::createUuid().toString(QUuid::WithoutBraces), name,
                         LocalDatabase::nowIso(), parentId};
    SqliteStatement insert = _db().prepare(QStringLiteral(
        "INSERT INTO bien_ban_folders (id, name, created_at, parent_id) VALUES (?, ?, ?, ?)"));
    insert.bindAll({folder.id, folder.name, folder.createdAt, nullable(folder.parentId)});
    insert.run();
    return folder;
}

void BienBanTemplateRepository::renameFolder(const QString& id, const QString& name)
{
    SqliteStatement update =
        _db().prepare(QStringLiteral("UPDATE bien_ban_folders SET name = ? WHERE id = ?"));
    update.bindAll({name, id});
    update.run();
}

void BienBanTemplateRepository::deleteFolder(const QString& id)
{
    SqliteConnection& db = _db();
    // The three statements take effect together at the commit, so no template or sub-folder is
    // left naming a deleted folder.
    SqliteTransaction transaction(db);
    {
        SqliteStatement templates = db.prepare(
            QStringLiteral("UPDATE bien_ban_templates SET folder_id = NULL WHERE folder_id = ?"));
        templates.bind(1, id);
        templates.run();
    }
    {
        // Only direct children are changed. With A holding B and B holding C, deleting A makes B a
        // top-level folder while C stays in B.
        SqliteStatement children = db.prepare(
            QStringLiteral("UPDATE bien_ban_folders SET parent_id = NULL WHERE parent_id = ?"));
        children.bind(1, id);
        children.run();
    }
    {
        SqliteStatement remove =
            db.prepare(QStringLiteral("DELETE FROM bien_ban_folders WHERE id = ?"));
        remove.bind(1, id);
        remove.run();
    }
    transaction.commit();
}

QByteArray BienBanTemplateRepository::readTemplateBytes(const BienBanCustomTemplate& templ)
{
    QFile file(filePath(templ.fileName));
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Không đọc được file mẫu %1: %2")
                          .arg(templ.fileName, file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a failure, so only the error state tells a cut-off
    // template from a complete one.
    if (file.error() != QFileDevice::NoError)
        throw IoError(QStringLiteral("Không đọc được file mẫu %1: %2")
                          .arg(templ.fileName, file.errorString()));
    return bytes;
}

} // namespace velmora
