/*
 * Drives the COM layer with a small class of its own, CThing, served by Module, and then with the
 * real item class. The first tests cover object lifetime, aggregation and error information
 * without any registration. The later ones check where activation finds a class: registered in the
 * process, in the registry, or in the library beside the platform. Module choice is observed from
 * child processes, with the velregsvr program doing the registering.
 */
#include <vel/Variant.h>
#include <vel/VelItemsLib.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "TestSupport.h"
#include "com/ClassKeys.h"
#include "com/ComModule.h"
#include "os/Files.h"
#include "os/Library.h"
#include "os/Registry.h"

namespace vel::test {
namespace {

namespace fs = std::filesystem;
namespace registry = os::registry;

struct IThing : IUnknown {
    static constexpr IID Iid{1, 2, 3, {}};
    virtual HRESULT Fail() = 0;
};
struct IThing2 : IThing {
    static constexpr IID Iid{2, 2, 3, {}};
};
constexpr CLSID CLSID_Thing{3, 2, 3, {}};
constexpr GUID AppId{4, 2, 3, {}};

// IThing is a base only by way of IThing2, so it is listed separately to be answered under its own
// id.
class CThing : public CComObjectRootEx<IThing2, Inherited<IThing>, ISupportErrorInfoImpl<IThing>>,
               public CComCoClass<CThing, CLSID_Thing> {
public:
    static constexpr StringView ProgId = u"Things.Thing";
    static inline HRESULT s_constructResult = S_OK;

    // Hands out the planned result once and puts S_OK back, so a failure set by a test hits a
    // single object.
    HRESULT FinalConstruct() { return std::exchange(s_constructResult, S_OK); }
    // Takes and drops a reference while the object is being destroyed; the count must not reach
    // zero a second time and destroy it again.
    void FinalRelease() { ComPtr<IThing> lent(this); }
    HRESULT Fail() override { return Error(u"No.", IThing::Iid, E_FAIL); }
};

constexpr CComModule<CThing> Module{{.name = u"Things", .appId = AppId}};

template <class I>
void** Out(ComPtr<I>& pointer) {
    return reinterpret_cast<void**>(pointer.Put());
}

ComPtr<IClassFactory> Factory() {
    ComPtr<IClassFactory> factory;
    Check(Module.GetClassObject(CLSID_Thing, IClassFactory::Iid, Out(factory)));
    return factory;
}

TEST(ComObjectTest, TheModuleIsInUseWhileAnObjectLivesOrItIsLocked) {
    const auto factory = Factory();
    ComPtr<IThing> thing;
    // The factory is alive at this point, so it does not by itself keep the module in use.
    EXPECT_EQ(Module.CanUnloadNow(), S_OK);
    Check(factory->CreateInstance(nullptr, IThing::Iid, Out(thing)));
    // COM identity: asking for IUnknown has to give the same pointer from whichever interface one
    // starts.
    EXPECT_EQ(thing.As<ISupportErrorInfo>().As<IUnknown>().Get(), thing.As<IUnknown>().Get());
    EXPECT_FALSE(thing.TryAs<IDispatch>());
    EXPECT_EQ(Module.CanUnloadNow(), S_FALSE);

    CThing::s_constructResult = E_ACCESSDENIED;
    EXPECT_EQ(factory->CreateInstance(nullptr, IThing::Iid, Out(thing)), E_ACCESSDENIED);
    EXPECT_EQ(factory->CreateInstance(nullptr, IDispatch::Iid, Out(thing)), E_NOINTERFACE);
    // A lock alone keeps the module in use, without any object.
    factory->LockServer(true);
    EXPECT_EQ(Module.CanUnloadNow(), S_FALSE);
    factory->LockServer(false);
    // S_OK also shows that the failed creations left nothing behind and that passing thing to them
    // released the object it held.
    EXPECT_EQ(Module.CanUnloadNow(), S_OK);
    EXPECT_EQ(Module.GetClassObject(AppId, IUnknown::Iid, Out(thing)), CLASS_E_CLASSNOTAVAILABLE);
}

TEST(ComObjectTest, AnAggregatedObjectBelongsToTheOuterOne) {
    const auto outer = MakeObject<CComObjectRootEx<ISupportErrorInfoImpl<>>>();
    ComPtr<IUnknown> inner;
    // With an outer object only IUnknown may be requested at creation, because the outer one needs
    // the inner object's own, undelegated IUnknown.
    EXPECT_EQ(Factory()->CreateInstance(outer.Get(), IThing::Iid, Out(inner)), CLASS_E_NOAGGREGATION);
    Check(Factory()->CreateInstance(outer.Get(), IUnknown::Iid, Out(inner)));

    const auto thing = inner.As<IThing>();
    // Interfaces of the inner object lead to the outer identity, while inner itself keeps its own
    // IUnknown, as the next line checks.
    EXPECT_EQ(thing.As<IUnknown>().Get(), outer->GetUnknown());
    EXPECT_EQ(inner.As<IUnknown>().Get(), inner.Get());
    outer->AddRef();
    // Two references remain, one held by outer and one by thing, which counts on the outer object.
    // The one in inner is not among them.
    EXPECT_EQ(outer->Release(), 2u);
}

TEST(ComObjectTest, ErrorInformationIsTheThreadsOwnAndIsReadOnce) {
    const auto thing = MakeObject<CThing>();
    ComPtr<IErrorInfo> info;
    thing->Fail();
    // The other thread finds nothing, and it is joined before info is used again.
    std::jthread([&] { EXPECT_EQ(GetErrorInfo(0, info.Put()), S_FALSE); }).join();
    ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
    Bstr source;
    GUID iid;
    info->GetSource(source.Put());
    info->GetGUID(&iid);
    // The source is the versioned program id, the class's ProgId with .1 added.
    EXPECT_EQ(source.Text(), u"Things.Thing.1");
    EXPECT_EQ(iid, IThing::Iid);

    // Building the exception takes the error information, so nothing is left for the next call.
    EXPECT_STREQ(ComError::FromLastCall(thing->Fail()).what(), "0x80004005: No.");
    EXPECT_EQ(GetErrorInfo(0, info.Put()), S_FALSE);
}

TEST(ActivationTest, AClassRegisteredInTheProcessHidesTheRealOneUntilItIsRevoked) {
    // Creating the real class first shows that it works, and that having been used already does
    // not let it win over the later registration.
    CreateInstance<IVelItem>(CLSID_VelItem);
    DWORD cookie = 0;
    Check(CoRegisterClassObject(CLSID_VelItem, Factory().Get(), CLSCTX_ALL, 0, &cookie));
    // The interface the object answers tells which class was created.
    EXPECT_TRUE(CreateInstance<IUnknown>(CLSID_VelItem).TryAs<IThing>());
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
    EXPECT_TRUE(CreateInstance<IUnknown>(CLSID_VelItem).TryAs<IVelItem>());
}

TEST(ActivationTest, SaysWhyAClassCannotBeHad) {
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(CLSID_Thing, nullptr, CLSCTX_ALL, IUnknown::Iid, Out(object)), REGDB_E_CLASSNOTREG);
    // The class now has an entry, but its file does not exist, so the error changes from
    // unregistered to not found and names the file.
    registry::Write(ServerKey(CLSID_Thing), u"", TempPath(u"gone.so"));
    const HRESULT result = CoCreateInstance(CLSID_Thing, nullptr, CLSCTX_ALL, IUnknown::Iid, Out(object));
    EXPECT_EQ(result, CO_E_DLLNOTFOUND);
    EXPECT_THAT(ComError::FromLastCall(result).what(), testing::HasSubstr("gone.so"));
}

TEST(ActivationTest, RegistrationWritesTheClassKeysAfreshAndRemovesThem) {
    const String key = ClassKey(CLSID_Thing);
    // A leftover that registration must clear away; the list of subkeys below no longer has it.
    registry::CreateKey(key + u"\\Stale");
    Check(Module.RegisterServer());

    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"Things.Thing.1", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Thing);
    EXPECT_EQ(registry::ReadText(ClassesKey(u"Things.Thing\\CurVer")), u"Things.Thing.1");
    EXPECT_EQ(registry::ReadText(key), u"Thing Class");
    EXPECT_EQ(registry::ReadText(key, u"AppID"), GuidText(AppId));
    EXPECT_EQ(registry::ReadText(ServerKey(clsid), u"ThreadingModel"), u"Free");
    EXPECT_EQ(registry::ReadText(ClassesKey(u"AppID\\Things.DLL"), u"AppID"), GuidText(AppId));
    EXPECT_THAT(registry::SubKeys(key), testing::UnorderedElementsAre(u"InprocServer32", u"ProgID", u"Programmable",
                                                                      u"VersionIndependentProgID"));

    Check(Module.UnregisterServer());
    // The shared parents AppID and CLSID stay, and only the module's own keys inside them go.
    EXPECT_THAT(registry::SubKeys(ClassesKey(u"")), testing::ElementsAre(u"AppID", u"CLSID"));
    EXPECT_TRUE(registry::SubKeys(ClassesKey(u"AppID")).empty());
    EXPECT_FALSE(registry::KeyExists(key));
    EXPECT_EQ(CLSIDFromProgID(u"Things.Thing", &clsid), CO_E_CLASSSTRING);
}

VEL_TEST_CHILD(NameTheItemsModule) {
    const auto item = CreateInstance<IUnknown>(CLSID_VelItem);
    // A COM object begins with the pointer to its table of functions, which lies in the library
    // that implements the class, so its address identifies the module.
    const void* vtable = *reinterpret_cast<void**>(item.Get());
    SendToParent(ToUtf8(os::LibraryPathOf(vtable)));
    return 0;
}

// Runs the program in the scratch folder, and gives its exit status.
int Velregsvr(const std::string& arguments) {
    const fs::path program = fs::path(ToUtf8(os::ProgramPath())).replace_filename("velregsvr");
    return std::system(("cd '" + ToUtf8(TempPath()) + "' && '" + program.native() + "' " + arguments).c_str());
}

TEST(ActivationTest, ARegisteredModuleComesBeforeTheOneBesideTheLibrary) {
    // A new process for each answer, so that a module loaded earlier cannot decide it.
    const auto moduleInUse = [] { return ChildProcess("NameTheItemsModule").Receive(); };
    const std::string neighbour = moduleInUse(), copy = ToUtf8(TempPath(u"copy.so"));
    fs::copy_file(neighbour, copy);

    ASSERT_EQ(Velregsvr("copy.so"), 0);
    EXPECT_EQ(moduleInUse(), copy);
    ASSERT_EQ(Velregsvr("-u copy.so"), 0);
    EXPECT_EQ(moduleInUse(), neighbour);

    ASSERT_EQ(Velregsvr("copy.so"), 0);
    fs::remove(copy);
    // The entry still names the deleted copy, and activation falls back to the neighbour.
    // CLSID_Thing had no such neighbour and failed.
    EXPECT_EQ(moduleInUse(), neighbour);
    EXPECT_NE(Velregsvr("copy.so"), 0);
}

TEST(ActivationTest, ABareModuleNameIsFoundBesideTheLibrary) {
    // The scratch folder has no such file, so the bare name is looked up beside the platform
    // library, and the full path is what gets registered.
    ASSERT_EQ(Velregsvr("libVelItems.so"), 0);
    EXPECT_EQ(registry::ReadText(ServerKey(CLSID_VelItem)), os::PathBesidePlatform(u"libVelItems.so"));
    ASSERT_EQ(Velregsvr("-u libVelItems.so"), 0);
    EXPECT_FALSE(registry::KeyExists(ServerKey(CLSID_VelItem)));
}

}  // namespace
}  // namespace vel::test
