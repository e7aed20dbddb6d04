#include "document_handlers.h"

namespace velmora
{

DocumentHandlers::DocumentHandlers(DeviceCheck requireDevice)
    : requireDevice_(std::move(requireDevice))
{
}

LanResponse DocumentHandlers::notYet(const LanRequest& request)
{
    if (std::optional<LanResponse> refused = requireDevice_(request))
        return *refused;
    return errorResponse(501, QStringLiteral("Chưa hỗ trợ."));
}

LanResponse DocumentHandlers::doiTuongTemplates(const LanRequest& request, const QString&)
{
    return notYet(request);
}

LanResponse DocumentHandlers::doiTuongFields(const LanRequest& request, const QString&,
                                             const QString&)
{
    return notYet(request);
}

LanResponse DocumentHandlers::doiTuongGenerate(const LanRequest& request, const QString&,
                                               const QString&)
{
    return notYet(request);
}

LanResponse DocumentHandlers::bienBanManifest(const LanRequest& request)
{
    return notYet(request);
}

LanResponse DocumentHandlers::bienBanTemplateFile(const LanRequest& request, const QString&)
{
    return notYet(request);
}

LanResponse DocumentHandlers::bienBanTemplates(const LanRequest& request)
{
    return notYet(request);
}

LanResponse DocumentHandlers::bienBanPlaceholders(const LanRequest& request, const QString&)
{
    return notYet(request);
}

LanResponse DocumentHandlers::bienBanFlow(const LanRequest& request, const QString&)
{
    return notYet(request);
}

LanResponse DocumentHandlers::bienBanPlaceholdersMulti(const LanRequest& request)
{
    return notYet(request);
}

LanResponse DocumentHandlers::bienBanUpload(const LanRequest& request)
{
    return notYet(request);
}

LanResponse DocumentHandlers::bienBanDeleteTemplate(const LanRequest& request, const QString&)
{
    return notYet(request);
}

LanResponse DocumentHandlers::bienBanMoveTemplate(const LanRequest& request, const QString&)
{
    return notYet(request);
}

LanResponse DocumentHandlers::bienBanGenerate(const LanRequest& request, const QString&)
{
    return notYet(request);
}

LanResponse DocumentHandlers::bienBanGenerateBulk(const LanRequest& request)
{
    return notYet(request);
}

LanResponse DocumentHandlers::bienBanFolders(const LanRequest& request)
{
    return notYet(request);
}

LanResponse DocumentHandlers::bienBanCreateFolder(const LanRequest& request)
{
    return notYet(request);
}

LanResponse DocumentHandlers::bienBanRenameFolder(const LanRequest& request, const QString&)
{
    return notYet(request);
}

LanResponse DocumentHandlers::bienBanDeleteFolder(const LanRequest& request, const QString&)
{
    return notYet(request);
}

LanResponse DocumentHandlers::bienBanSearch(const LanRequest& request)
{
    return notYet(request);
}

} // namespace velmora
