/*
 * Runs a cache of COM class objects against a factory that the tests register themselves and can
 * make fail. Create asks the cache for an object and hands back whatever exception came out, so
 * success shows as S_OK. The registration is kept as a cookie in the fixture, whose destructor
 * revokes it so that no factory stays registered for the next test.
 */
#include "KorCOMClassFactory.h"
#include "KorMatchers.h"
#include "com/ComObject.h"

namespace vel::test {
namespace {

constexpr CLSID ThingClass{0xABCDEF01, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};

class CThing : public CComObjectRootEx<ISupportErrorInfoImpl<IUnknown>> {};

class CFlakyFactory : public CComObjectRootEx<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown*, const IID& iid, void** object) override {
        // Successful calls lower the count too, so a test sets it just before the calls that are
        // to fail.
        return failures-- > 0 ? E_UNEXPECTED : MakeObject<CThing>()->QueryInterface(iid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

    int failures = 0;
};

class KorCOMClassFactory : public testing::Test {
protected:
    ~KorCOMClassFactory() override { Revoke(); }

    void Register() { Check(CoRegisterClassObject(ThingClass, factory->GetUnknown(), CLSCTX_ALL, 0, &m_cookie)); }
    void Revoke() { CoRevokeClassObject(m_cookie); }
    CKorException Create(StringView name = u"Lib::Thing") {
        return ErrorOf([&] { cache.CreateObject<ISupportErrorInfo>(ThingClass, name); });
    }

    ComPtr<CFlakyFactory> factory = MakeObject<CFlakyFactory>();
    CKorCOMClassFactory cache;

private:
    DWORD m_cookie = 0;
};

TEST_F(KorCOMClassFactory, KeepsTheClassObjectUntilCleared) {
    EXPECT_EQ(Create().GetHResult(), REGDB_E_CLASSNOTREG);
    Register();
    EXPECT_EQ(Create().GetHResult(), S_OK);
    Revoke();
    // COM no longer knows the class here, so only the class object still held by the cache can
    // make this succeed.
    EXPECT_EQ(Create().GetHResult(), S_OK);
    cache.Clear();
    EXPECT_EQ(Create().GetHResult(), REGDB_E_CLASSNOTREG);
}

TEST_F(KorCOMClassFactory, FallsBackOnAFullActivationAndNamesTheClassWhenThatFails) {
    Register();
    factory->failures = 1;
    EXPECT_EQ(Create().GetHResult(), S_OK);

    // A single failure was absorbed above, so an error takes several in a row.
    factory->failures = 4;
    const CKorException error = Create();
    EXPECT_EQ(error.GetHResult(), E_UNEXPECTED);
    EXPECT_TRUE(error.HasValue(u"ClassID", u"ABCDEF01-0002-0003-0405-060708090A0B"));
    EXPECT_TRUE(error.HasValue(u"ProgID", u"Lib::Thing"));
    EXPECT_EQ(Create({}).ToXML().find(u"ProgID"), String::npos);
}

}  // namespace
}  // namespace vel::test
