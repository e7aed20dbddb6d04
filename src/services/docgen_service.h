#pragma once

#include "data/bien_ban_dt_config.h"
#include "data/errors.h"
#include "data/process_wide.h"
#include "data/row.h"
#include "services/docx/docx_fill.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace velmora
{

class BienBanService;
class LocalDatabase;
struct BienBanTemplateEntry;

// A failure of a subject document, with the text meant for the user.
class DocGenException : public VelmoraError
{
public:
    using VelmoraError::VelmoraError;
};

// A template offered for a subject; key is the template entry's id.
struct DocTemplate {
    QString key;
    QString label;
    bool operator==(const DocTemplate&) const = default;
};

using bien_ban_dt::DocField;
using bien_ban_dt::DocSection;

// The operations behind the subject-document screen and the phone endpoints.
class DocGenBackend
{
public:
    virtual ~DocGenBackend() = default;
    virtual QList<DocTemplate> doiTuongTemplates(const QString& recordId) = 0;
    virtual QFuture<QList<DocSection>> doiTuongTemplateFields(const QString& recordId,
                                                              const QString& templateKey) = 0;
    virtual QFuture<QByteArray> generateDoiTuong(const QString& recordId,
                                                 const QString& templateKey,
                                                 const docx::OrderedValues& values) = 0;
};

// Subject documents over the local store and the template library: built-in templates
// use the fixed field list pre-filled from the subject, uploaded ones get their fields
// from their placeholders.
class NativeDocGenBackend : public DocGenBackend
{
public:
    NativeDocGenBackend(LocalDatabase& database, BienBanService& bienBan);

    QList<DocTemplate> doiTuongTemplates(const QString& recordId) override;
    QFuture<QList<DocSection>> doiTuongTemplateFields(const QString& recordId,
                                                      const QString& templateKey) override;
    QFuture<QByteArray> generateDoiTuong(const QString& recordId, const QString& templateKey,
                                         const docx::OrderedValues& values) override;

    // The built-in field list with each field pre-filled from the subject's record where
    // its column holds a value; pure.
    static QList<DocSection> builtinFields(const Row& record);
    // The sections of an uploaded template from its placeholder keys and the values
    // mapped from the record; pure.
    static QList<DocSection> customFields(const QStringList& keys,
                                          const docx::OrderedValues& mapped);
    // The values an uploaded template is filled with: the typed values, the derived keys
    // of the issuing unit and every time key at the given instant (all overwriting).
    static docx::OrderedValues customValues(const docx::OrderedValues& values,
                                            const QDateTime& now);
    // Clock value of a time key ("" for other keys).
    static QString _timeValue(const QString& key, const QDateTime& instant);
    // n in decimal, padded with "0" to two characters.
    static QString _two(int n);

private:
    Row _requireRow(const QString& id);
    BienBanTemplateEntry _customEntry(const QString& key);

    LocalDatabase& database_;
    BienBanService& bienBan_;
};

// The process-wide entry to subject documents; forwards to its backend unchanged.
class DocGenService : public ProcessWide<DocGenService>
{
public:
    DocGenService(LocalDatabase& database, BienBanService& bienBan);
    explicit DocGenService(std::unique_ptr<DocGenBackend> backend);

    QList<DocTemplate> doiTuongTemplates(const QString& recordId)
    {
        return backend_->doiTuongTemplates(recordId);
    }
    QFuture<QList<DocSection>> doiTuongTemplateFields(const QString& recordId,
                                                      const QString& templateKey)
    {
        return backend_->doiTuongTemplateFields(recordId, templateKey);
    }
    QFuture<QByteArray> generateDoiTuong(const QString& recordId, const QString& templateKey,
                                         const docx::OrderedValues& values)
    {
        return backend_->generateDoiTuong(recordId, templateKey, values);
    }

private:
    std::unique_ptr<DocGenBackend> backend_;
};

} // namespace velmora
