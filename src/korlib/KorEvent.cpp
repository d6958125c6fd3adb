#include "KorEvent.h"

#include "KorException.h"
#include "KorSystem.h"

namespace vel {

void CKorEvent::Init(bool manualReset, bool signalled, CStr name) try {
    Clear();
    const String kernelName = CKorSystem::MakeKernelObjectName(name, false);
    try {
        m_event.emplace(manualReset, signalled, kernelName);
    } catch (const ComError& error) {
        throw KorError(error.Result()).With(u"EventName", kernelName);
    }
}
KOR_FRAME

}  // namespace vel
