#include "VelServerHelpers.h"

#include "KorLog.h"
#include "KorSystem.h"

namespace vel {

bool CVelServerHelpers::CanCallServer() {
    if (KorIsLogged(LogDebug))
        KorLog(LogDebug, u"CVelServerHelpers::CanCallServer: Username or running process is \"%s\"",
               CKorSystem::GetUserNameW());
    return CKorSystem::IsInteractiveUser();
}

}  // namespace vel
