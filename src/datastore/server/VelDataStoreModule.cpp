/*
 * Binds the six COM classes of the server into one module and exports it.
 */
#include "VelDataStoreConfig.h"
#include "VelDataStoreDeleteControl.h"
#include "VelDataStoreObj.h"
#include "VelDataStoreSchemaInfo.h"
#include "VelDataStoreTools.h"
#include "VelDataStoreTransaction.h"
#include "com/ComModule.h"

namespace vel {

using CVelDataStoreModule = CComModule<CVelDataStore, CVelDataStoreConfig, CVelDataStoreDeleteControl,
                                       CVelDataStoreSchemaInfo, CVelDataStoreTools, CVelDataStoreTransaction>;

// The application ID is part of how COM knows the server, so it must stay the same from build to
// build.
constexpr CVelDataStoreModule Module{
    {.name = u"VelDataStore",
     .appId = {0xFF395DD9, 0x1ED5, 0x44EB, {0xBA, 0x7F, 0x22, 0xD0, 0x83, 0x49, 0xBA, 0x41}},
     .typeLibrary = &typelib::VelDataStoreLib}};

}  // namespace vel

// Stands outside the namespace, hence the qualified name.
VEL_MODULE_EXPORTS(vel::Module)
