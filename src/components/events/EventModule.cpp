#include "AsyncDispatcher.h"
#include "InnerEventListener.h"
#include "com/ComModule.h"

constexpr vel::CComModule<vel::CAsyncDispatcher, vel::CInnerEventListener> Module{{.name = u"VelEvent"}};
VEL_MODULE_EXPORTS(Module)
