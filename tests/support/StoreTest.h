// The fixture for tests of the whole store. Needs the `korlib` target and LibXml2, to read error XML.
#pragma once

#include "ErrorXmlReaders.h"
#include "KorException.h"
#include "StoreClient.h"
#include "TestSupport.h"

namespace vel::test {

// The error XML of the store's call that fails within `action`; an empty exception when none does. Any XML parser
// must be able to read it.
template <class Action>
CKorException StoreErrorOf(Action&& action) {
    try {
        action();
    } catch (const ComError& error) {
        EXPECT_EQ(error.Result(), VEL_E_ERRORXML);
        EXPECT_TRUE(error.Description().starts_with(u"<error>")) << ToUtf8(error.Description().substr(0, 20));
        ExpectReadableByAnyParser(error.Description());
        return CKorException(error);
    }
    return {};
}

// Its code; 0 when nothing fails.
template <class Action>
std::int32_t StoreErrorCodeOf(Action&& action) {
    return StoreErrorOf(action).GetErrorCode().value_or(0);
}

// A new store, open in the scratch folder "store".
class StoreTest : public testing::Test, public StoreClient {
protected:
    explicit StoreTest(LONG flags = 0) : m_flags(flags) { Open(StoreFolder(), flags); }

    static String StoreFolder() { return TempPath(u"store"); }
    static String DatabaseFile() { return TempPath(u"store/DataBase/VelDataStore.db3"); }

    // Releases the store object, and opens the folder with a new one.
    void Reopen() {
        store = CreateInstance<IVelDataStore>(CLSID_VelDataStore);
        Open(StoreFolder(), m_flags);
    }

private:
    const LONG m_flags;
};

}  // namespace vel::test
