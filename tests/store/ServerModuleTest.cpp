/*
 * Checks the built module from outside, as a COM client and an installer meet it: its exports,
 * registry entries, lifetime, interfaces, aggregation and late binding. The table Classes drives
 * the tests that go through the classes one by one, and CallExport() reaches the entry points by
 * name. The registry and the module's count of live objects are shared state, so the two
 * registration tests first call DllRegisterServer themselves, and DllCanUnloadNow answers S_OK
 * only once the objects of earlier tests are released.
 */
#include "ServerModule.h"

#include <vel/TypeLib.h>

#include <cstdlib>

#include "LateBound.h"
#include "TestSupport.h"
#include "com/ClassKeys.h"
#include "com/ComObject.h"
#include "os/Registry.h"

namespace vel::test {
namespace {

namespace registry = os::registry;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr StringView AppId = u"{FF395DD9-1ED5-44EB-BA7F-22D08349BA41}";

// The expected names are built from one entry: VelDataStoreConfig gives the ProgID
// VelDataStore.VelDataStoreConfig, the same with ".1", the text "VelDataStoreConfig Class" and the
// interface IVelDataStoreConfig.
struct ClassCase {
    String name;
    String clsidText;
    IID dual;

    CLSID Clsid() const {
        CLSID clsid{};
        Check(CLSIDFromString(clsidText.c_str(), &clsid));
        return clsid;
    }
};

const ClassCase Classes[]{
    {u"VelDataStore", u"{B09A893A-ECB0-4555-B12B-B8FBFC797FD7}", IID_IVelDataStore},
    {u"VelDataStoreConfig", u"{ABE2915B-66DA-4FD2-90D2-AD6DBBE1EAEE}", IID_IVelDataStoreConfig},
    {u"VelDataStoreDeleteControl", u"{524028C1-6E05-4B39-8751-DB084A160C1E}", IID_IVelDataStoreDeleteControl},
    {u"VelDataStoreSchemaInfo", u"{F3F8AD0F-23FC-4CBE-AD9F-B9052E2EA3B7}", IID_IVelDataStoreSchemaInfo},
    {u"VelDataStoreTools", u"{83ABC007-4EF9-43CF-A847-9936AB4368C2}", IID_IVelDataStoreTools},
    {u"VelDataStoreTransaction", u"{350386EA-9A85-4941-B16D-69C77D515726}", IID_IVelDataStoreTransaction}};

// An empty name reads the key's default value. A missing value becomes "(absent)", which equals no
// expected text and shows in the failure message.
String ClassesText(const String& subKey, StringView name = {}) {
    return registry::ReadText(ClassesKey(subKey), name).value_or(u"(absent)");
}

// The result code is dropped, because a failed QueryInterface leaves found null and the pointer
// empty. On success the reference already belongs to the caller, so Adopt() takes it over without
// another.
ComPtr<IUnknown> InterfaceOf(IUnknown* object, const IID& iid) {
    void* found = nullptr;
    object->QueryInterface(iid, &found);
    return ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(found));
}

TEST(ServerModule, ExportsItsFourEntryPointsAndNothingElse) {
    // nm lists the defined dynamic symbols by name alone and in alphabetical order, so the whole
    // output can be compared; an extra export fails the test as well as a lost one.
    const std::string command =
        "nm -D --defined-only -j '" + ToUtf8(ModulePath()) + "' > '" + ToUtf8(TempPath(u"nm")) + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadFile(u"nm"), "DllCanUnloadNow\nDllGetClassObject\nDllRegisterServer\nDllUnregisterServer\n");
}

TEST(ServerModule, RegistrationWritesEveryClass) {
    const String staleKey = ClassKey(CLSID_VelDataStore) + u"\\Stale";
    // Registration has to clear the class's old key before it writes, or this subkey would
    // survive.
    registry::CreateKey(staleKey);
    ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);

    EXPECT_FALSE(registry::KeyExists(staleKey));
    EXPECT_EQ(ClassesText(Format(u"AppID\\%s", AppId)), u"VelDataStore");
    EXPECT_EQ(ClassesText(u"AppID\\VelDataStore.DLL", u"AppID"), AppId);
    for (const ClassCase& entry : Classes) {
        SCOPED_TRACE(ToUtf8(entry.name));
        const String progId = u"VelDataStore." + entry.name, key = u"CLSID\\" + entry.clsidText;
        for (const String& name : {progId, progId + u".1"}) {
            CLSID found{};
            EXPECT_EQ(CLSIDFromProgID(name.c_str(), &found), S_OK);
            EXPECT_EQ(found, entry.Clsid());
            EXPECT_EQ(ClassesText(name), entry.name + u" Class");
        }
        EXPECT_EQ(ClassesText(progId + u"\\CurVer"), progId + u".1");
        EXPECT_THAT(registry::SubKeys(ClassesKey(key)), ElementsAre(u"InprocServer32", u"ProgID", u"Programmable",
                                                                    u"TypeLib", u"VersionIndependentProgID"));
        EXPECT_EQ(ClassesText(key, u"AppID"), AppId);
        EXPECT_EQ(ClassesText(key + u"\\InprocServer32"), ModulePath());
        EXPECT_EQ(ClassesText(key + u"\\InprocServer32", u"ThreadingModel"), u"Free");
        EXPECT_EQ(ClassesText(key + u"\\TypeLib"), u"{A2FB447F-B024-45F3-8D6F-CF3EA7056885}");
        EXPECT_EQ(ClassesText(u"Interface\\" + GuidText(entry.dual)), u"I" + entry.name);
    }
}

TEST(ServerModule, UnregistrationLeavesOnlyTheSharedKeys) {
    // Registers first, so that there is something to remove whatever state the registry was in.
    ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
    ASSERT_EQ(CallExport("DllUnregisterServer"), S_OK);

    const auto left = registry::SubKeys(u"HKEY_CLASSES_ROOT");
    EXPECT_THAT(left, ElementsAre(u"AppID", u"CLSID", u"Interface", u"TypeLib"));
    for (const String& key : left) EXPECT_THAT(registry::SubKeys(ClassesKey(key)), IsEmpty());
    ComPtr<ITypeLib> library;
    EXPECT_EQ(LoadRegTypeLib(LIBID_VelDataStoreLib, 1, 0, 0, library.Put()), TYPE_E_LIBNOTREGISTERED);
}

TEST(ServerModule, KnowsNoOtherClass) {
    void* object = nullptr;
    // One identifies a class that the module does not serve, the other a type library and no class
    // at all.
    for (const GUID& clsid : {CLSID_VelItem, LIBID_VelDataStoreLib})
        EXPECT_EQ(CallExport("DllGetClassObject", &clsid, &IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
}

TEST(ServerModule, StaysLoadedWhileAnObjectOrALockIsHeld) {
    auto store = CreateInstance<IVelDataStore>(CLSID_VelDataStore);
    ComPtr<IVelDataStoreConfig> config;
    Check(store->get_Config(config.Put()));
    store.Reset();
    // The store is released, so the config object alone keeps the module loaded.
    EXPECT_EQ(CallExport("DllCanUnloadNow"), S_FALSE);
    config.Reset();
    EXPECT_EQ(CallExport("DllCanUnloadNow"), S_OK);

    void* object = nullptr;
    Check(CallExport("DllGetClassObject", &CLSID_VelDataStore, &IID_IClassFactory, &object));
    const auto factory = ComPtr<IClassFactory>::Adopt(static_cast<IClassFactory*>(object));
    factory->LockServer(true);
    EXPECT_EQ(CallExport("DllCanUnloadNow"), S_FALSE);
    factory->LockServer(false);
    // The factory is still held here, yet the module may go: a lock counts, a mere reference to
    // the factory does not.
    EXPECT_EQ(CallExport("DllCanUnloadNow"), S_OK);
}

TEST(ServerModule, EachClassAnswersItsOwnInterfaces) {
    for (const ClassCase& entry : Classes) {
        SCOPED_TRACE(ToUtf8(entry.name));
        const auto object = CreateInstance<ISupportErrorInfo>(entry.Clsid());
        const bool auxiliary = entry.dual != IID_IVelDataStore;
        for (const ClassCase& other : Classes) {
            EXPECT_EQ(bool(InterfaceOf(object.Get(), other.dual)), &other == &entry);
            EXPECT_EQ(object->InterfaceSupportsErrorInfo(other.dual), &other == &entry ? S_OK : S_FALSE);
        }
        EXPECT_EQ(InterfaceOf(object.Get(), IID_IDispatch).Get(), InterfaceOf(object.Get(), entry.dual).Get());
        EXPECT_EQ(bool(object.TryAs<_IVelDataStoreInit>()), auxiliary);
        EXPECT_EQ(object->InterfaceSupportsErrorInfo(IID__IVelDataStoreInit), auxiliary ? S_OK : S_FALSE);
        EXPECT_EQ(bool(object.TryAs<IVelDataStoreConfig2>()), entry.dual == IID_IVelDataStoreConfig);
        // Config2 is answered by QueryInterface, but error information is not promised for it.
        EXPECT_EQ(object->InterfaceSupportsErrorInfo(IID_IVelDataStoreConfig2), S_FALSE);
    }
}

TEST(ServerModule, EachClassCanBeAggregated) {
    struct Outer : CComObjectRootEx<IUnknown> {};
    const auto outer = MakeObject<Outer>();
    for (const ClassCase& entry : Classes) {
        SCOPED_TRACE(ToUtf8(entry.name));
        void* object = nullptr;
        // An aggregated object may be asked for nothing but IUnknown at creation, since the outer
        // object needs the inner's own unknown to control its life.
        EXPECT_EQ(CoCreateInstance(entry.Clsid(), outer.Get(), CLSCTX_ALL, entry.dual, &object), CLASS_E_NOAGGREGATION);
        ASSERT_EQ(CoCreateInstance(entry.Clsid(), outer.Get(), CLSCTX_ALL, IID_IUnknown, &object), S_OK);
        const auto inner = ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(object));

        const auto dual = InterfaceOf(inner.Get(), entry.dual);
        // The three references are the one held by outer, the one that dual took on the outer
        // object by delegation, and this one. If dual counted on the inner object, the result
        // would be 2.
        EXPECT_EQ(outer->AddRef(), 3U);
        outer->Release();
        EXPECT_EQ(dual.As<IUnknown>().Get(), outer->GetUnknown());
    }
    EXPECT_EQ(CallExport("DllCanUnloadNow"), S_OK);
}

// In a process of its own, because a module remembers that it has found its type library.
VEL_TEST_CHILD(LateBindingBeforeRegistration) {
    const auto config = CreateInstance<IVelDataStoreConfig>(CLSID_VelDataStoreConfig);
    const auto report = [&] {
        DISPPARAMS none{};
        Variant lateVersion;
        Bstr earlyVersion;
        const HRESULT late =
            config->Invoke(7, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &lateVersion, nullptr, nullptr);
        Check(config->get_Version(earlyVersion.Put()));
        SendToParent(ToUtf8(Format(u"%X [%s] [%s]", late, AsText(lateVersion), earlyVersion.View())));
    };
    // The same object reports before and after registration, so a failed search for the type
    // library must not be remembered.
    report();
    Check(CallExport("DllRegisterServer"));
    report();
    return 0;
}

TEST(ServerModule, OnlyLateBindingNeedsRegistration) {
    ChildProcess child("LateBindingBeforeRegistration");
    // 8002801D is TYPE_E_LIBNOTREGISTERED: Invoke() needs the registered type library and leaves
    // the value empty, while the direct call to get_Version() works without it.
    EXPECT_EQ(child.Receive(), "8002801D [] [2.6.86]");
    EXPECT_EQ(child.Receive(), "0 [2.6.86] [2.6.86]");
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace vel::test
