/*
 * Declares a COM object that serves a single media kind, fixed when it is constructed, through two
 * interfaces: one to describe the kind and to validate, read, write and place its items, the other
 * to query an item's validation status. Error information covers both interfaces.
 */
#pragma once

#include "MediaFormat.h"
#include "com/ComObject.h"
#include "com/IDispatchImpl.h"

#include <vel/VelItemPluginsLib.h>

namespace vel {

// The plugin for one kind of media. It keeps nothing between calls.
class CVelItemPlugin : public CComObjectRootEx<IDispatchImpl<IVelItemPlugin>, IVelSyncQuery,
                                               ISupportErrorInfoImpl<IVelItemPlugin, IVelSyncQuery>> {
public:
    explicit CVelItemPlugin(MediaKind kind) : m_kind(kind) {}

    HRESULT GetKindName(BSTR* kind) override;
    HRESULT GetDefaultFolder(BSTR* folder) override;
    HRESULT ValidateItemFile(IVelItem* item, EVelValidationStatus* status) override;
    HRESULT ReadMetadata(BSTR path, IVelItem** item) override;
    HRESULT WriteMetadata(BSTR path, IVelItem* item) override;
    HRESULT GetItemSubPath(IVelItem* item, BSTR* subPath) override;

    HRESULT Query(IVelItem* item, VARIANT_BOOL force, EVelValidationStatus* status) override;

private:
    // Const, so overlapping calls can read it without a lock.
    const MediaKind m_kind;
};

}  // namespace vel
