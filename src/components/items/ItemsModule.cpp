#include "VelEnum.h"
#include "VelItem.h"
#include "VelItemProperties.h"
#include "VelPropertyKeys.h"
#include "com/ComModule.h"

constexpr vel::CComModule<vel::CVelItem, vel::CVelEnum, vel::CVelEnumProperty, vel::CVelPropertyKeys> Module{
    {.name = u"VelItems", .typeLibrary = &vel::typelib::VelItemsLib}};
VEL_MODULE_EXPORTS(Module)
