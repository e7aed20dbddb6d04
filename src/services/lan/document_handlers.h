#pragma once

#include "lan_http.h"

#include <QStringList>
#include <functional>
#include <optional>

namespace velmora
{

// The phone's document endpoints: the template library, template files, placeholders,
// document flow, generation and the subject documents. The document engine they stand
// on is not wired into the server yet, so each answers "Chưa hỗ trợ." (501) once the
// device check has passed; each keeps its own method so it can be filled in alone.
class DocumentHandlers
{
public:
    // Gives the 401 answer when the request carries no valid device token, else none.
    using DeviceCheck = std::function<std::optional<LanResponse>(const LanRequest&)>;

    explicit DocumentHandlers(DeviceCheck requireDevice);

    LanResponse doiTuongTemplates(const LanRequest& request, const QString& recordId);
    LanResponse doiTuongFields(const LanRequest& request, const QString& recordId,
                               const QString& tplKey);
    LanResponse doiTuongGenerate(const LanRequest& request, const QString& recordId,
                                 const QString& tplKey);
    LanResponse bienBanManifest(const LanRequest& request);
    LanResponse bienBanTemplateFile(const LanRequest& request, const QString& id);
    LanResponse bienBanTemplates(const LanRequest& request);
    LanResponse bienBanPlaceholders(const LanRequest& request, const QString& id);
    LanResponse bienBanFlow(const LanRequest& request, const QString& id);
    LanResponse bienBanPlaceholdersMulti(const LanRequest& request);
    LanResponse bienBanUpload(const LanRequest& request);
    LanResponse bienBanDeleteTemplate(const LanRequest& request, const QString& id);
    LanResponse bienBanMoveTemplate(const LanRequest& request, const QString& id);
    LanResponse bienBanGenerate(const LanRequest& request, const QString& id);
    LanResponse bienBanGenerateBulk(const LanRequest& request);
    LanResponse bienBanFolders(const LanRequest& request);
    LanResponse bienBanCreateFolder(const LanRequest& request);
    LanResponse bienBanRenameFolder(const LanRequest& request, const QString& id);
    LanResponse bienBanDeleteFolder(const LanRequest& request, const QString& id);
    LanResponse bienBanSearch(const LanRequest& request);

private:
    LanResponse notYet(const LanRequest& request);
    DeviceCheck requireDevice_;
};

} // namespace velmora
