/*
 * Lists the document templates offered for a subject, works out which fields the user must fill,
 * and produces the finished document bytes. Calls reach the backend through a thin service object,
 * and each one first checks that the subject's record exists. The template key then picks the
 * path: a key starting with the built-in prefix uses a fixed field list and is filled with the
 * values as given, while other keys are looked up in the template library and their fields come
 * from the placeholders in the file. Keys the program can compute itself are kept off the form and
 * added at generation time, so the field and generation paths must agree on which keys those are.
 */
#include "docgen_service.h"

#include "data/bien_ban_placeholder_map.h"
#include "data/local_database.h"
#include "services/bien_ban_service.h"
#include "services/future_util.h"
#include "services/placeholder_values.h"
#include "services/pure_task.h"

#include <QFuture>

namespace velmora
{

namespace
{

const QString builtinPrefix = QStringLiteral("builtin_");
const QString notFoundTemplate = QStringLiteral("Không tìm thấy mẫu.");

// Sets a key in an insertion-ordered map: an existing key keeps its place.
void setValue(docx::OrderedValues& values, const QString& key, const QString& value)
{
    // Only the first match is replaced, the same entry valueOf reads. Setting a to 3 in
    // [(a,1),(b,2)] gives [(a,3),(b,2)], while a new key goes to the end.
    for (auto& pair : values) {
        if (pair.first == key) {
            pair.second = value;
            return;
        }
    }
    values.append({key, value});
}

// A missing key and a key with an empty value both read as empty text, so callers cannot tell them
// apart by content.
QString valueOf(const docx::OrderedValues& values, const QString& key)
{
    for (const auto& pair : values) {
        if (pair.first == key)
            return pair.second;
    }
    return QString();
}

DocField fieldFor(const QString& key, const docx::OrderedValues& mapped, bool multiLine)
{
    return DocField{key, placeholders::placeholderLabel(key),
                    multiLine ? QStringLiteral("textarea") : QStringLiteral("text"),
                    valueOf(mapped, key)};
}

} // namespace

// Both references are kept for the backend's lifetime, so the database and the template service
// must outlive it.
NativeDocGenBackend::NativeDocGenBackend(LocalDatabase& database, BienBanService& bienBan)
    : database_(database), bienBan_(bienBan)
{
}

Row NativeDocGenBackend::_requireRow(const QString& id)
{
    std::optional<Row> row = database_.getRow(QStringLiteral("doi_tuong"), id);
    if (!row)
        throw DocGenException(QStringLiteral("Không tìm thấy hồ sơ."));
    return *row;
}

BienBanTemplateEntry NativeDocGenBackend::_customEntry(const QString& key)
{
    for (const BienBanTemplateEntry& entry : bienBan_.listAllTemplates()) {
        if (entry.id == key)
            return entry;
    }
    throw DocGenException(notFoundTemplate);
}

QList<DocTemplate> NativeDocGenBackend::doiTuongTemplates(const QString& recordId)
{
    // Called only for its exception on an unknown id; the list itself does not depend on the
    // subject.
    _requireRow(recordId);
    QList<DocTemplate> templates;
    for (const BienBanTemplateEntry& entry : bienBan_.listAllTemplates())
        templates.append({entry.id, entry.label});
    return templates;
}

QList<DocSection> NativeDocGenBackend::builtinFields(const Row& record)
{
    QList<DocSection> sections = bien_ban_dt::builtinFieldList();
    const QHash<QString, QString>& prefill = bien_ban_dt::builtinPrefillColumns();
    for (DocSection& section : sections) {
        for (DocField& field : section.fields) {
            if (field.isSubHeading() || !prefill.contains(field.key))
                continue;
            const QVariant value = record.value(prefill.value(field.key));
            // A null or empty column leaves the value the field already had in the built-in list.
            if (!value.isNull() && !value.toString().isEmpty())
                field.value = value.toString();
        }
    }
    return sections;
}

QList<DocSection> NativeDocGenBackend::customFields(const QStringList& keys,
                                                    const docx::OrderedValues& mapped)
{
    QStringList officer;
    QStringList main;
    bool usesDerived = false;
    // Order of the tests matters: an officer key is claimed before the derived and time tests see
    // it. Repeated keys yield one field, at the position of their first appearance.
    for (const QString& key : keys) {
        if (placeholders::officerKeys().contains(key)) {
            if (!officer.contains(key))
                officer.append(key);
            continue;
        }
        if (placeholders::isDerivedKey(key)) {
            usesDerived = true;
            continue;
        }
        if (!placeholders::isTimeKey(key) && !main.contains(key))
            main.append(key);
    }
    // Derived keys are computed from the issuing unit, so the form must ask for it even when the
    // template never mentions it. A template whose only key is a derived one therefore still shows
    // one field.
    if (usesDerived && !keys.contains(placeholders::issuingUnitKey))
        main.append(placeholders::issuingUnitKey);

    QList<DocSection> sections;
    // Empty groups produce no section, so a template with nothing but time keys returns an empty
    // list.
    if (!main.isEmpty()) {
        DocSection section{QStringLiteral("Thông tin"), {}};
        for (const QString& key : main)
            section.fields.append(fieldFor(key, mapped, placeholders::isMultiLineKey(key)));
        sections.append(section);
    }
    if (!officer.isEmpty()) {
        DocSection section{QStringLiteral("Cán bộ tham gia"), {}};
        for (const QString& key : officer)
            section.fields.append(fieldFor(key, mapped, false));
        sections.append(section);
    }
    return sections;
}

QFuture<QList<DocSection>> NativeDocGenBackend::doiTuongTemplateFields(const QString& recordId,
                                                                       const QString& templateKey)
{
    return guardedStart<QList<DocSection>>([&]() -> QFuture<QList<DocSection>> {
        // Loaded before the template is looked at, so a missing subject is reported ahead of an
        // unknown template.
        const Row record = _requireRow(recordId);
        if (templateKey.startsWith(builtinPrefix))
            return QtFuture::makeReadyFuture(builtinFields(record));
        const BienBanTemplateEntry entry = _customEntry(templateKey);
        // The callback captures nothing and works only on the bytes and mapped values passed to
        // it, keeping database and library access out of the task.
        return runPure(
            [](const QByteArray& bytes, const docx::OrderedValues& mapped) {
                return customFields(docx::extractPlaceholders(bytes), mapped);
            },
            bienBan_.loadBytes(entry), placeholders::mapPlaceholders(record));
    });
}

QString NativeDocGenBackend::_two(int n)
{
    // The width is a minimum: 7 gives "07", 123 stays "123".
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString NativeDocGenBackend::_timeValue(const QString& key, const QDateTime& instant)
{
    return placeholders::timeValue(key, instant);
}

docx::OrderedValues NativeDocGenBackend::customValues(const docx::OrderedValues& values,
                                                      const QDateTime& now)
{
    docx::OrderedValues filled = values;
    // The unit is read from the typed values and is empty text when the user gave none.
    for (const auto& [key, value] :
         placeholders::computeDerivedPlaceholders(valueOf(values, placeholders::issuingUnitKey)))
        setValue(filled, key, value);
    // Runs after the derived keys, so a time value wins if a key is in both groups.
    for (const QString& key : placeholders::timeKeys())
        setValue(filled, key, _timeValue(key, now));
    return filled;
}

QFuture<QByteArray> NativeDocGenBackend::generateDoiTuong(const QString& recordId,
                                                          const QString& templateKey,
                                                          const docx::OrderedValues& values)
{
    return guardedStart<QByteArray>([&]() -> QFuture<QByteArray> {
        _requireRow(recordId);
        if (templateKey.startsWith(builtinPrefix)) {
            // Drops the prefix before the lookup, so "builtin_x" searches for "x".
            const bien_ban_dt::BienBanDtTemplate* row =
                bien_ban_dt::findDtTemplate(templateKey.mid(builtinPrefix.size()));
            if (!row)
                throw DocGenException(notFoundTemplate);
            // Built-in documents take the values as typed: no derived keys, no clock.
            const BienBanTemplateEntry entry{templateKey, row->label, true, std::nullopt};
            return runPure(
                [](const QByteArray& bytes, const docx::OrderedValues& v) {
                    return docx::fillTemplate(bytes, v);
                },
                bienBan_.loadBytes(entry), values);
        }
        const BienBanTemplateEntry entry = _customEntry(templateKey);
        // The clock is read once, so all time keys in one document describe the same instant.
        return bienBan_.generate(entry, customValues(values, QDateTime::currentDateTime()));
    });
}

DocGenService::DocGenService(LocalDatabase& database, BienBanService& bienBan)
    : DocGenService(std::make_unique<NativeDocGenBackend>(database, bienBan))
{
}

// Takes ownership of the backend, which must not be null because the forwarding methods
// dereference it unchecked.
DocGenService::DocGenService(std::unique_ptr<DocGenBackend> backend) : backend_(std::move(backend))
{
}

} // namespace velmora
