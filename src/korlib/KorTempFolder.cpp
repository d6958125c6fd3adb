#include "KorTempFolder.h"

#include "KorException.h"
#include "KorFileUtilities.h"
#include "os/Files.h"

namespace vel {

CKorTempFolder CKorTempFolder::Create() try {
    CKorTempFolder folder;
    folder.m_path = os::CreatePrivateFolder(CKorFileUtilities::GetTempDirectory() + u"vel-");
    return folder;
}
KOR_FRAME

CKorTempFolder::~CKorTempFolder() {
    try {
        if (!m_path.empty()) os::RemoveFolderTree(m_path);
    }
    KOR_CLEANUP_FRAME
}

}  // namespace vel
