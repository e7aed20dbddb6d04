/*
 * Serves document templates from two sources, files under an asset folder and packages kept in a
 * repository, and fills them with values and images, singly or as one zip. Both kinds are listed
 * as entries, and an entry handed back later is turned into bytes by one loader before the
 * document work starts. Folder and custom template operations go to the repository, new packages
 * after a check. A separate search scans several database tables for a text and returns labelled
 * matches with their placeholder values, ready for filling.
 */
#include "bien_ban_service.h"

#include "data/bien_ban_dt_config.h"
#include "data/local_database.h"
#include "services/future_util.h"
#include "services/placeholder_values.h"
#include "services/pure_task.h"
#include "services/zip_archive.h"

#include <QFile>
#include <QHash>
#include <QSet>

namespace velmora
{

namespace
{

// Marks the ids of built-in templates in the list; _loadBytes cuts it off again to get the key, so
// both must use the same prefix.
const QString builtinPrefix = QStringLiteral("builtin_");
const QString noName = QStringLiteral("(Chưa có tên)");

// Every value of the row joined by single spaces (nulls as empty texts), in lower case.
QString searchableText(const Row& row)
{
    // Joining with spaces lets a query run across neighbouring values: "Lan" and "1990" become
    // "lan 1990", which contains "an 19".
    QStringList parts;
    parts.reserve(row.size());
    for (const QVariant& value : row.values())
        parts.append(value.isNull() ? QString() : value.toString());
    return parts.join(QLatin1Char(' ')).toLower();
}

// The first of the columns that the row has with a non-null value, as trimmed text.
QString firstPresent(const Row& row, std::initializer_list<const char16_t*> columns)
{
    for (const char16_t* column : columns) {
        // A value that is present but blank ends the search and gives an empty text; later columns
        // are tried only when this one is null.
        const QVariant value = row.value(QString::fromUtf16(column));
        if (!value.isNull())
            return value.toString().trimmed();
    }
    return QString();
}

QString personLabel(const QString& name, const QString& detail)
{
    // An empty name with the detail "0123" gives "(Chưa có tên) (0123)"; an empty detail adds no
    // brackets.
    QString label = name.isEmpty() ? noName : name;
    if (!detail.isEmpty())
        label += QStringLiteral(" (") + detail + QLatin1Char(')');
    return label;
}

} // namespace

NativeBienBanBackend::NativeBienBanBackend(LocalDatabase& database,
                                           BienBanTemplateRepository& repository, QString assetRoot)
    : database_(database), repository_(repository), assetRoot_(std::move(assetRoot))
{
}

QList<BienBanTemplateEntry> NativeBienBanBackend::listAllTemplates()
{
    QList<BienBanTemplateEntry> entries;
    // Built-in entries come first and carry no folder. The key "abc" is listed as "builtin_abc",
    // while custom templates keep their repository id unchanged.
    for (const bien_ban_dt::BienBanDtTemplate& row : bien_ban_dt::dtTemplates())
        entries.append({builtinPrefix + row.key, row.label, true, std::nullopt});
    for (const BienBanCustomTemplate& templ : repository_.listTemplates())
        entries.append({templ.id, templ.label, false, templ.folderId});
    return entries;
}

QList<BienBanFolder> NativeBienBanBackend::listFolders()
{
    return repository_.listFolders();
}

BienBanFolder NativeBienBanBackend::createFolder(const QString& name,
                                                 const std::optional<QString>& parentId)
{
    return repository_.createFolder(name, parentId);
}

void NativeBienBanBackend::renameFolder(const QString& id, const QString& name)
{
    repository_.renameFolder(id, name);
}

void NativeBienBanBackend::deleteFolder(const QString& id)
{
    repository_.deleteFolder(id);
}

void NativeBienBanBackend::addCustomTemplate(const QString& label, const QByteArray& bytes,
                                             const std::optional<QString>& folderId)
{
    // Refused now, with the reason, rather than stored and failing at every later use.
    addCheckedTemplate(label, CheckedTemplatePackage::check(bytes), folderId);
}

void NativeBienBanBackend::addCheckedTemplate(const QString& label,
                                              const CheckedTemplatePackage& package,
                                              const std::optional<QString>& folderId)
{
    // An unchecked package goes through addCustomTemplate, which checks its bytes and calls back
    // here with the result. This ends because check must either throw or return a package whose
    // isChecked is true; otherwise the two methods would call each other without end.
    if (!package.isChecked()) {
        addCustomTemplate(label, package.bytes(), folderId);
        return;
    }
    repository_.addTemplate(label, package.bytes(), folderId);
}

void NativeBienBanBackend::deleteCustomTemplate(const QString& id)
{
    // The lookup comes first, so an id that is not among the repository's templates throws
    // BienBanStateError before anything is deleted.
    repository_.deleteTemplate(_requireCustom(id));
}

void NativeBienBanBackend::moveCustomTemplate(const QString& id,
                                              const std::optional<QString>& folderId)
{
    repository_.moveTemplate(id, folderId);
}

BienBanCustomTemplate NativeBienBanBackend::_requireCustom(const QString& id)
{
    // Searches a fresh list on each call, so a template deleted since the caller got its entry is
    // reported as not found.
    for (const BienBanCustomTemplate& templ : repository_.listTemplates()) {
        if (templ.id == id)
            return templ;
    }
    throw BienBanStateError(QStringLiteral("Không tìm thấy mẫu."));
}

QByteArray NativeBienBanBackend::_loadBytes(const BienBanTemplateEntry& entry)
{
    // A custom entry is looked up again by id, and its bytes come from the repository's current
    // record rather than from the label or folder held in the entry.
    if (!entry.builtin)
        return repository_.readTemplateBytes(_requireCustom(entry.id));

    // Drops the prefix by length without testing for it, so a built-in entry must carry an id made
    // by listAllTemplates: "builtin_abc" gives "abc".
    const bien_ban_dt::BienBanDtTemplate& row =
        bien_ban_dt::dtTemplateByKey(entry.id.mid(builtinPrefix.size()));
    QFile file(assetRoot_ + QLatin1Char('/') + row.assetPath);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(
            QStringLiteral("Không đọc được mẫu %1: %2").arg(row.label, file.errorString()));
    return file.readAll();
}

QFuture<QStringList> NativeBienBanBackend::extractPlaceholders(const BienBanTemplateEntry& entry)
{
    return guardedStart<QStringList>(
        [&] { return runPure(&docx::extractPlaceholders, _loadBytes(entry)); });
}

QFuture<QStringList>
NativeBienBanBackend::extractPlaceholdersMulti(const QList<BienBanTemplateEntry>& entries)
{
    return guardedStart<QStringList>([&] {
        // Loads every template before starting the task; one that cannot be loaded throws out of
        // the loop, and no partial result is computed.
        QList<QByteArray> templates;
        for (const BienBanTemplateEntry& entry : entries)
            templates.append(_loadBytes(entry));
        return runPure(&docx::extractPlaceholdersMulti, templates);
    });
}

QFuture<QList<docx::DocFlowNode>>
NativeBienBanBackend::extractDocumentFlow(const BienBanTemplateEntry& entry)
{
    return guardedStart<QList<docx::DocFlowNode>>(
        [&] { return runPure(&docx::extractDocumentFlow, _loadBytes(entry)); });
}

QFuture<QByteArray> NativeBienBanBackend::generate(const BienBanTemplateEntry& entry,
                                                   const docx::OrderedValues& values,
                                                   const docx::OrderedImages& images)
{
    return guardedStart<QByteArray>([&] {
        // The lambda captures nothing: the bytes, values and images arrive as arguments, so the
        // work does not depend on this object.
        return runPure([](const QByteArray& bytes, const docx::OrderedValues& v,
                          const docx::OrderedImages& i) { return docx::fillTemplate(bytes, v, i); },
                       _loadBytes(entry), values, images);
    });
}

QFuture<QByteArray>
NativeBienBanBackend::generateBulkZip(const QList<BienBanTemplateEntry>& entries,
                                      const docx::OrderedValues& values,
                                      const docx::OrderedImages& images)
{
    return guardedStart<QByteArray>([&] {
        // Each label travels with its bytes because buildBulkZip, which sees no entries, names the
        // documents from it.
        QList<QPair<QString, QByteArray>> templates;
        for (const BienBanTemplateEntry& entry : entries)
            templates.append({entry.label, _loadBytes(entry)});
        return runPure(&NativeBienBanBackend::buildBulkZip, templates, values, images);
    });
}

QByteArray NativeBienBanBackend::buildBulkZip(const QList<QPair<QString, QByteArray>>& templates,
                                              const docx::OrderedValues& values,
                                              const docx::OrderedImages& images)
{
    ZipArchive archive;
    // Different labels can give the same safe file name, so the names already taken are tracked to
    // give each document its own.
    QSet<QString> used;
    for (const auto& [label, bytes] : templates) {
        const QByteArray document = docx::fillTemplate(bytes, values, images);
        const QString stem = docx::safeFilename(label);
        QString name = stem + QStringLiteral(".docx");
        // Counts up from 2 until the name is free, also against stems that already end in a
        // number: the stems "A", "A_2", "A" give A.docx, A_2.docx and A_3.docx.
        for (int n = 2; used.contains(name); ++n)
            name = stem + QLatin1Char('_') + QString::number(n) + QStringLiteral(".docx");
        used.insert(name);
        archive.set(name, document);
    }
    return archive.write();
}

QList<BienBanSearchResult> NativeBienBanBackend::search(const QString& query)
{
    const QString trimmed = query.trimmed();
    // Spaces around the query do not count towards the two characters, so " a " returns nothing
    // and no table is read.
    if (trimmed.size() < 2)
        return {};
    const QString needle = trimmed.toLower();
    // Both sides are lowered, so case does not matter, but accents do: "nguyen" does not find
    // "Nguyễn".
    const auto matches = [&needle](const Row& row) { return searchableText(row).contains(needle); };

    QList<BienBanSearchResult> subjects;
    for (const Row& row : database_.listRows(QStringLiteral("doi_tuong"))) {
        // Tested before matching, so the scan stops at the first row after the quota is filled.
        // Rows are taken in the order listRows gives them, with no ranking.
        if (subjects.size() >= subjectQuota)
            break;
        if (!matches(row))
            continue;
        subjects.append(
            {QStringLiteral("Đối tượng"),
             personLabel(firstPresent(row, {u"Họ và tên"}), firstPresent(row, {u"ĐDCN"})),
             placeholders::mapPlaceholders(row)});
    }

    // The temporary and declared-residence tables name these columns differently
    // ("Họ tên", "Số đinh danh cá nhân"); without the last fall-backs every one of their
    // residents would be listed as nameless.
    const QList<QPair<QString, QString>> residentTables{
        {QStringLiteral("nk_thuong_tru"), QStringLiteral("Thường trú")},
        {QStringLiteral("nk_tam_tru"), QStringLiteral("Tạm trú")},
        {QStringLiteral("nk_khai_bao"), QStringLiteral("Khai báo nơi ở")}};
    QList<BienBanSearchResult> residents;
    for (const auto& [table, tableLabel] : residentTables) {
        // The three tables share one quota in the order listed above; when an earlier one fills
        // it, the later tables are not read at all.
        if (residents.size() >= residentQuota)
            break;
        for (const Row& row : database_.listRows(table)) {
            if (residents.size() >= residentQuota)
                break;
            if (!matches(row))
                continue;
            const QString name = firstPresent(row, {u"Họ Tên", u"Họ và tên", u"Họ tên"});
            const QString id =
                firstPresent(row, {u"Số Căn Cước/Số ĐDCN", u"ĐDCN", u"Số đinh danh cá nhân"});
            residents.append({QStringLiteral("Nhân khẩu – ") + tableLabel, personLabel(name, id),
                              placeholders::mapPlaceholders(row)});
        }
    }

    QList<BienBanSearchResult> tenants;
    // Built once before the tenants are scanned, so each match finds its house by slug without
    // another pass over the table.
    QHash<QString, QString> houseNames;
    for (const Row& house : database_.listRows(QStringLiteral("nt_houses"))) {
        const QString name = house.text(QStringLiteral("name"));
        // A blank name falls back to the slug, so the source label still tells the houses apart.
        houseNames.insert(house.text(QStringLiteral("slug")),
                          name.trimmed().isEmpty() ? house.text(QStringLiteral("slug")) : name);
    }
    for (const Row& row : database_.listRows(QStringLiteral("nt_tenants"))) {
        if (tenants.size() >= tenantQuota)
            break;
        // Only the tenant's own row is searched; the house name is added to the label afterwards
        // and does not make a row match.
        if (!matches(row))
            continue;
        QString source = QStringLiteral("Nhà trọ");
        // An unknown slug gives an empty text, and the source stays plain "Nhà trọ".
        const QString house = houseNames.value(row.text(QStringLiteral("house_slug")));
        if (!house.isEmpty())
            source += QStringLiteral(" – ") + house;
        tenants.append({source,
                        personLabel(row.text(QStringLiteral("full_name")).trimmed(),
                                    row.text(QStringLiteral("phone")).trimmed()),
                        placeholders::mapPlaceholders(row)});
    }

    QList<BienBanSearchResult> results = subjects + residents + tenants;
    // The groups are joined in a fixed order, so the cut falls on the tenants first, then on the
    // residents.
    if (results.size() > resultLimit)
        results.resize(resultLimit);
    return results;
}

// Builds the native backend and delegates to the constructor below, which takes ownership of
// whichever backend it is given.
BienBanService::BienBanService(LocalDatabase& database, BienBanTemplateRepository& repository,
                               const QString& assetRoot)
    : BienBanService(std::make_unique<NativeBienBanBackend>(database, repository, assetRoot))
{
}

BienBanService::BienBanService(std::unique_ptr<BienBanBackend> backend)
    : backend_(std::move(backend))
{
}

} // namespace velmora
