/*
 * Defines the module that exposes the event router class to COM.
 */
#include "VelEventRouter.h"
#include "com/ComModule.h"

constexpr vel::CComModule<vel::CVelEventRouter> Module{{.name = u"VelServer"}};
VEL_MODULE_EXPORTS(Module)
