/*
 * Keeps memberships under random cookies and sends each batch of events through the one that its
 * cookie names. Register adds a membership, KeepAlive checks them all, and Unregister removes one.
 * The lock guards the map, while shared pointers keep a membership alive for a send that overlaps
 * its removal.
 */
#include "VelEventRouter.h"

#include <vel/Variant.h>
#include <vel/VelEventLib.h>

#include "Membership.h"
#include "os/Files.h"
#include "os/Locale.h"

namespace vel {
namespace {

constexpr HRESULT ConnectionLost = HRESULT_FROM_WIN32(RPC_S_CALL_FAILED_DNE);

// Lower-casing lets GUIDs that differ only in case name the same group.
String GroupName(StringView storeGuid, StringView databaseFile) {
    return os::ToLower(storeGuid) + u'\n' + os::ResolvedPath(databaseFile);
}

// Positive, and random because no one is there to hand out numbers to all the processes.
LONG NewCookie() {
    GUID random;
    Check(CoCreateGuid(&random));
    // The remainder is at most 0x7FFFFFFE, so adding one gives 1 to 0x7FFFFFFF, never zero or an
    // overflow.
    return LONG(random.Data1 % 0x7FFFFFFF) + 1;
}

}  // namespace

HRESULT CVelEventRouter::Register(IUnknown* listener, BSTR storeGuid, BSTR databaseFile, BSTR, BSTR, LONG,
                                  LONG* cookie) try {
    if (!cookie) return E_POINTER;
    const auto sink = Query<_IVelDataStoreEvents>(listener);
    if (!sink) return E_INVALIDARG;
    *cookie = NewCookie();
    const auto membership = std::make_shared<Membership>(GroupName(BstrView(storeGuid), BstrView(databaseFile)), sink);

    // Taken only after the membership has joined. A cookie that is already in use leaves the map
    // unchanged and is drawn again.
    const os::ThreadLockHolder hold(m_lock);
    while (!m_memberships.try_emplace(*cookie, membership).second) *cookie = NewCookie();
    return S_OK;
} catch (...) {
    return CaughtResult();
}

HRESULT CVelEventRouter::Unregister(LONG cookie) {
    os::ThreadLockHolder hold(m_lock);
    const auto leaving = m_memberships.extract(cookie);
    // The extracted node is destroyed on return, before the lock holder would be. Without this
    // unlock, a destructor waiting for the listener would block every other call.
    hold.unlock();
    return leaving ? S_OK : E_INVALIDARG;
}

HRESULT CVelEventRouter::KeepAlive() try {
    const os::ThreadLockHolder hold(m_lock);
    for (const auto& [cookie, membership] : m_memberships)
        if (!membership->IsReachable()) return ConnectionLost;
    return S_OK;
} catch (...) {
    return CaughtResult();
}

HRESULT CVelEventRouter::DispatchEvents(LONG cookie, VARIANT events) try {
    if (events.vt != (VT_ARRAY | VT_BSTR) || !events.parray) return DISP_E_TYPEMISMATCH;
    const auto membership = Find(cookie);
    // An unknown cookie gets the same answer as a lost connection.
    if (!membership || !membership->IsReachable()) return ConnectionLost;

    const std::span texts(static_cast<const BSTR*>(events.parray->pvData), events.parray->rgsabound[0].cElements);
    if (membership->Send(texts)) return S_OK;
    // The other events of the batch have been sent by now, so repeating the whole batch would
    // duplicate them.
    return Error(u"An event was too long, and was left out of its batch.", IVelEventRouter::Iid, E_INVALIDARG);
} catch (...) {
    return CaughtResult();
}

std::shared_ptr<Membership> CVelEventRouter::Find(LONG cookie) {
    const os::ThreadLockHolder hold(m_lock);
    const auto found = m_memberships.find(cookie);
    return found == m_memberships.end() ? nullptr : found->second;
}

}  // namespace vel
