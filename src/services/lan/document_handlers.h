#pragma once

#include "lan_http.h"

#include <QStringList>
#include <functional>
#include <optional>

namespace velmora
{

class BienBanService;
class BienBanTemplateRepository;
class DocGenService;
struct BienBanTemplateEntry;

// The phone's document endpoints: the template library, template files, placeholders,
// document flow, generation and the subject documents, answered from the template
// library and the subject-document service in the phone's JSON forms. The requests
// reaching them come from a paired device: the routes check that first.
class DocumentHandlers
{
public:
    // Templates one generate-bulk request may fill.
    static constexpr int maxBulkIds = 200;

    static inline const QByteArray docxContentType = QByteArrayLiteral(
        "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    static inline const QByteArray zipContentType = QByteArrayLiteral("application/zip");

    // templates: the catalogue behind bienBan, for what only the catalogue knows (upload
    // times). Without it the process-wide catalogue is used.
    DocumentHandlers(BienBanService& bienBan, DocGenService& docGen,
                     BienBanTemplateRepository* templates = nullptr);

    LanResponse doiTuongTemplates(const QString& recordId);
    LanResponse doiTuongFields(const QString& recordId, const QString& tplKey);
    LanResponse doiTuongGenerate(const LanRequest& request, const QString& recordId,
                                 const QString& tplKey);
    LanResponse bienBanManifest();
    LanResponse bienBanTemplateFile(const QString& id);
    LanResponse bienBanTemplates();
    LanResponse bienBanPlaceholders(const QString& id);
    LanResponse bienBanFlow(const QString& id);
    LanResponse bienBanPlaceholdersMulti(const LanRequest& request);
    LanResponse bienBanUpload(const LanRequest& request);
    LanResponse bienBanDeleteTemplate(const QString& id);
    LanResponse bienBanMoveTemplate(const LanRequest& request, const QString& id);
    LanResponse bienBanGenerate(const LanRequest& request, const QString& id);
    LanResponse bienBanGenerateBulk(const LanRequest& request);
    LanResponse bienBanFolders();
    LanResponse bienBanCreateFolder(const LanRequest& request);
    LanResponse bienBanRenameFolder(const LanRequest& request, const QString& id);
    LanResponse bienBanDeleteFolder(const QString& id);
    LanResponse bienBanSearch(const LanRequest& request);

private:
    // The first template of the library with this id; a state error when none has it.
    BienBanTemplateEntry _findBienBanEntry(const QString& id);
    // Each id in order; a state error naming the first id that matches nothing.
    QList<BienBanTemplateEntry> _resolveBienBanEntries(const QStringList& ids);
    BienBanTemplateRepository& templates();

    BienBanService& bienBan_;
    DocGenService& docGen_;
    BienBanTemplateRepository* templates_;
};

} // namespace velmora
