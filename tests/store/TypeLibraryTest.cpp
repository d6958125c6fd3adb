/*
 * Reads the registered COM type library back through ITypeLib and ITypeInfo and compares it with
 * fixed expectations: the order of types, vtable layouts, base interfaces, constants and the way
 * from a live object to its description. The free functions turn descriptors into short strings,
 * so that a difference shows as readable text. The fixture registers the server before each test
 * and loads the library through the registry, and its lookups by position or GUID serve the tests.
 */
#include <vel/TypeLib.h>
#include <vel/Variant.h>

#include <map>

#include "ServerModule.h"
#include "TestSupport.h"

namespace vel::test {
namespace {

using testing::ElementsAre;

// With MEMBERID_NIL, GetDocumentation gives the name of the type itself, otherwise that of the
// member.
String NameOf(ITypeInfo& type, MEMBERID member = MEMBERID_NIL) {
    Bstr name;
    Check(type.GetDocumentation(member, name.Put(), nullptr, nullptr, nullptr));
    return name.Text();
}

TYPEATTR AttributesOf(ITypeInfo& type) {
    TYPEATTR* lent = nullptr;
    Check(type.GetTypeAttr(&lent));
    // The descriptor is lent and must go back to the type that lent it, so the plain fields are
    // copied out first. Pointers inside the copy must not be followed afterwards.
    const TYPEATTR attributes = *lent;
    type.ReleaseTypeAttr(lent);
    return attributes;
}

// An HREFTYPE has a meaning only within the type info that issued it, so both must come from the
// same place.
String NameOfReference(ITypeInfo& type, HREFTYPE reference) {
    ComPtr<ITypeInfo> other;
    Check(type.GetRefTypeInfo(reference, other.Put()));
    return NameOf(*other);
}

String Spelled(ITypeInfo& type, const TYPEDESC& described) {
    // Each pointer level adds a star after its target: a pointer to a pointer to IVelEnum becomes
    // "IVelEnum**", a pointer to a BSTR "vt8*".
    if (described.vt == VT_PTR) return Spelled(type, *described.lptdesc) + u"*";
    return described.vt == VT_USERDEFINED ? NameOfReference(type, described.hreftype) : Format(u"vt%d", described.vt);
}

// As "slot dispid kind name(flags type name, ...)".
std::string Signature(ITypeInfo& type, UINT index) {
    FUNCDESC* method = nullptr;
    Check(type.GetFuncDesc(index, &method));
    // GetNames puts the method's name first, so parameter i is names[i + 1], and eight places
    // allow for seven parameters. A place left null prints as nothing, as with the value of a
    // property put: "1 vt8 )".
    BSTR names[8]{};
    UINT count = 0;
    Check(type.GetNames(method->memid, names, 8, &count));

    // oVft is an offset in bytes; with 8-byte pointers, 88 is slot 11. The invkind is 1 for a
    // method, 2 for a property get and 4 for a put.
    String text = Format(u"%d %x %d %s(", method->oVft / sizeof(void*), method->memid, method->invkind, names[0]);
    for (int i = 0; i < method->cParams; ++i) {
        const ELEMDESC& parameter = method->lprgelemdescParam[i];
        AppendFormat(text, u"%s%x %s %s", i ? u", " : u"", parameter.paramdesc.wParamFlags,
                     Spelled(type, parameter.tdesc), names[i + 1]);
    }
    for (BSTR name : names) SysFreeString(name);
    type.ReleaseFuncDesc(method);
    return ToUtf8(text) + ")";
}

class TypeLibrary : public testing::Test {
protected:
    void SetUp() override {
        // LoadRegTypeLib finds the library through the registry, so registration comes first.
        Check(CallExport("DllRegisterServer"));
        Check(LoadRegTypeLib(LIBID_VelDataStoreLib, 1, 0, 0, m_library.Put()));
    }

    ComPtr<ITypeInfo> TypeAt(UINT index) const {
        ComPtr<ITypeInfo> type;
        Check(m_library->GetTypeInfo(index, type.Put()));
        return type;
    }

    ComPtr<ITypeInfo> TypeOf(const GUID& guid) const {
        ComPtr<ITypeInfo> type;
        Check(m_library->GetTypeInfoOfGuid(guid, type.Put()));
        return type;
    }

    std::map<String, Variant> ConstantsOf(TYPEKIND kind) const {
        std::map<String, Variant> constants;
        for (UINT index = 0; index < m_library->GetTypeInfoCount(); ++index) {
            const auto type = TypeAt(index);
            const TYPEATTR attributes = AttributesOf(*type);
            // The kind is tested in the loop condition, so a type of another kind adds nothing.
            for (UINT i = 0; attributes.typekind == kind && i < attributes.cVars; ++i) {
                VARDESC* constant = nullptr;
                Check(type->GetVarDesc(i, &constant));
                constants.emplace(NameOf(*type, constant->memid), *constant->lpvarValue);
                type->ReleaseVarDesc(constant);
            }
        }
        return constants;
    }

    ComPtr<ITypeLib> m_library;
};

TEST_F(TypeLibrary, ListsItsTypesInTheirFixedOrder) {
    Bstr name, help;
    Check(m_library->GetDocumentation(-1, name.Put(), help.Put(), nullptr, nullptr));
    EXPECT_EQ(name.Text() + u": " + help.Text(), u"VelDataStoreLib: VelDataStore 1.0 Type Library");

    std::string names;
    for (UINT index = 0; index < m_library->GetTypeInfoCount(); ++index) names += ToUtf8(NameOf(*TypeAt(index))) + " ";
    EXPECT_EQ(names,
              "EVelEventType EVelDataStoreInitFlags EVelDataStoreAddFlags EVelDataStoreUpdateFlags "
              "EVelDataStoreToolsMatchingFlags EVelDataStoreDeleteFlags EVelDataStoreDeleteStatusFlags "
              "EVelDataStoreWFScanType EVelDataStoreWFMediaType VelDataStore IVelDataStore IVelDataStoreConfig "
              "IVelDataStoreTools IVelDataStoreTransaction IVelDataStoreDeleteControl IVelDataStoreSchemaInfo "
              "VelDataStoreDeleteControl _IVelDataStoreInit VelDataStoreTools VelDataStoreSchemaInfo "
              "VelDataStoreConfig IVelDataStoreConfig2 VelDataStoreTransaction EVelItemOrigin EVelLinkType "
              "EVelCalendarType EVelAlbumType VelDataStoreConstants VelItemTypeConstants VelSchemaConstants "
              "VelSchemaXMLConstants ");

    ComPtr<ITypeInfo> type;
    // The 31 names above have indexes 0 to 30, so 31 is the first one past the end.
    EXPECT_EQ(m_library->GetTypeInfo(31, type.Put()), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(m_library->GetTypeInfoOfGuid(GUID_NULL, type.Put()), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(LoadRegTypeLib(LIBID_VelDataStoreLib, 2, 0, 0, m_library.Put()), TYPE_E_LIBNOTREGISTERED);
}

TEST_F(TypeLibrary, DescribesInterfacesAsTheirVtables) {
    // Each case gives the interface, its number of vtable slots, the index of a method and that
    // method's signature. An interface on IDispatch has 7 inherited slots, so index 4 lands in
    // slot 11; one on IUnknown has 3, so index 2 lands in slot 5. Parameter flags are hexadecimal:
    // a is out and retval, 11 is in and optional.
    const std::tuple<IID, std::size_t, UINT, std::string> cases[]{
        {IID_IVelDataStore, 21, 4,
         "11 5 1 Get(1 vt8 bstrSchemaType, 11 vt12 varQuery, 11 vt12 varOrdering, a IVelEnum** ppiRet)"},
        {IID_IVelDataStoreConfig, 23, 10, "17 9 4 ItemStoragePath(1 vt8 strItemType, 1 vt8 )"},
        {IID_IVelDataStoreConfig2, 7, 2, "5 3 2 WFTransectionDelay(a vt3* pVal)"},
        {IID_IVelDataStoreTools, 15, 0, "7 1 1 IsSchemaType(1 IVelItem* pItem, 1 vt8 strSchemaType, a vt11* pbRetVal)"},
        {IID_IVelDataStoreTransaction, 11, 3, "10 4 1 IsInTransaction(0 vt11* pVal)"},
        {IID_IVelDataStoreDeleteControl, 13, 2, "9 3 1 RestoreAll(a vt9* ppiRetVal)"},
        {IID_IVelDataStoreSchemaInfo, 8, 0, "7 1 1 GetFieldProperties(1 vt8 strSchemaType, a IVelEnum** ppiRetVal)"},
        {IID__IVelDataStoreInit, 4, 0, "3 60010000 1 SetDataStore(1 vt24* pDataStore)"}};
    for (const auto& [iid, slots, index, signature] : cases) {
        const auto type = TypeOf(iid);
        EXPECT_EQ(Signature(*type, index), signature);
        EXPECT_EQ(AttributesOf(*type).cbSizeVft, slots * sizeof(void*)) << signature;
        EXPECT_EQ(bool(AttributesOf(*type).wTypeFlags & TYPEFLAG_FDUAL), iid != IID__IVelDataStoreInit) << signature;
    }
}

TEST_F(TypeLibrary, NamesBasesAndTheEventSource) {
    const auto implemented = [this](const GUID& guid) {
        const auto type = TypeOf(guid);
        std::vector<String> names;
        for (UINT index = 0; index < AttributesOf(*type).cImplTypes; ++index) {
            HREFTYPE reference = 0;
            INT flags = 0;
            Check(type->GetRefTypeOfImplType(index, &reference));
            Check(type->GetImplTypeFlags(index, &flags));
            names.push_back(Format(u"%s %d", NameOfReference(*type, reference), flags));
        }
        return names;
    };
    // Flag 1 marks the default interface, 3 the default one that is also a source of events.
    EXPECT_THAT(implemented(CLSID_VelDataStore), ElementsAre(u"IVelDataStore 1", u"_IVelDataStoreEvents 3"));
    EXPECT_THAT(implemented(IID_IVelDataStoreConfig), ElementsAre(u"IDispatch 0"));
    EXPECT_THAT(implemented(IID_IVelDataStoreConfig2), ElementsAre(u"IUnknown 0"));
}

TEST_F(TypeLibrary, HoldsEveryConstant) {
    const auto constants = ConstantsOf(TKIND_MODULE);
    EXPECT_EQ(constants.size(), 381U);
    // Leaves two constants that are not strings, one of them the version below.
    EXPECT_EQ(std::ranges::count_if(constants, [](const auto& entry) { return entry.second.vt == VT_BSTR; }), 379);
    EXPECT_EQ(AsInt(constants.at(u"CURRENT_DATASTORE_DBVERSION")), 14);
    EXPECT_EQ(AsText(constants.at(u"ITEM_PROPERTY_TIMEOFFSET")), u"Origin");
    EXPECT_EQ(AsText(constants.at(u"CONTACT_PROPERTY_SEVICEPROVIDERID6")), u"ServiceProviderId6");
    EXPECT_EQ(AsText(constants.at(u"DATASTORE_NOSTORE_NS")),
              u"http://schemas.vantrel.example/Pexo/ns/datastore#nostore");
    EXPECT_EQ(AsInt(ConstantsOf(TKIND_ENUM).at(u"EVelDataStoreInitFlags_EnableSoftDelete")), 512);
}

TEST_F(TypeLibrary, AnObjectLeadsToItsOwnDescription) {
    const auto config = CreateInstance<IDispatch>(CLSID_VelDataStoreConfig);
    ComPtr<ITypeInfo> type;
    EXPECT_EQ(config->GetTypeInfo(1, 0, type.Put()), DISP_E_BADINDEX);
    Check(config->GetTypeInfo(0, 0, type.Put()));
    UINT index = 0;
    // Replaces the library from SetUp with the one that holds the object's description, so TypeAt
    // looks up the index there.
    Check(type->GetContainingTypeLib(m_library.Put(), &index));
    EXPECT_EQ(NameOf(*TypeAt(index)), u"IVelDataStoreConfig");

    DISPPARAMS none{};
    Variant version;
    // Calls the member with dispatch identifier 7 on the object as the type info describes it, so
    // description and object have to agree.
    Check(type->Invoke(config.Get(), 7, DISPATCH_PROPERTYGET, &none, &version, nullptr, nullptr));
    EXPECT_EQ(AsText(version), u"2.6.86");
}

}  // namespace
}  // namespace vel::test
