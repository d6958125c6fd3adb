/*
 * Sets up the COM module around the plugin factory, with its exports.
 */
#include "VelItemPluginFactory.h"
#include "com/ComModule.h"

constexpr vel::CComModule<vel::CVelItemPluginFactory> Module{{.name = u"VelItemPlugins"}};
VEL_MODULE_EXPORTS(Module)
