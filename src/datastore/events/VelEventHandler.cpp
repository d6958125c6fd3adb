/*
 * Describes changes to a store as property items and carries them both ways. An outgoing event is
 * stamped with the store's identity, goes to the local sinks, and joins a global queue for the
 * worker thread if other processes should hear of it. Added, updated and deleted events first wait
 * in a transaction queue, which a commit flushes and an abort empties. An incoming event is
 * dropped if it names another store; otherwise it may update the client count or call the owner,
 * and then goes to the same sinks. The state lock guards both queues and the identity.
 */
#include "VelEventHandler.h"

#include "KorCOMUtilities.h"
#include "KorException.h"
#include "VelServerHelpers.h"
#include "os/Locale.h"
#include "os/Process.h"

namespace vel {
namespace {

Item NewEvent(EVelEventType kind) {
    const Item event(CKorCOMUtils::CreateObject(CLSID_VelItem, u"VelItemsLib::VelItem").As<IVelItem>());
    event.Set(EVENT_PROPERTY_EVENTTYPE, DATASTORE_EVENT_NS, std::int32_t(kind));
    return event;
}

// Built by hand as VT_UI4 because a process id is unsigned: as a signed 32-bit number, an id above
// 2147483647 would read as negative.
Variant ProcessId() {
    Variant id;
    id.vt = VT_UI4;
    id.ulVal = os::CurrentProcessId();
    return id;
}

}  // namespace

CVelEventHandler::~CVelEventHandler() {
    try {
        Clear();
    }
    KOR_CLEANUP_FRAME
}

void CVelEventHandler::Init(const String& storeGuid, const String& databaseFile, const String& storeFolder,
                            const String& applicationName, bool disableGlobalEvents) try {
    CKorLockHolder hold(m_routerLock);
    {
        const CKorLockHolder holdState(m_stateLock);
        // The identity is replaced whole, never edited, so a thread that got the old one from
        // CurrentIdentity goes on reading a consistent copy.
        m_identity = std::make_shared<Identity>(Identity{storeGuid, databaseFile, storeFolder, applicationName});
    }
    m_mayCallRouter = CVelServerHelpers::CanCallServer();
    EnsureRegistered();
    // A store that only listens needs the worker too, to notice when it has lost its place in the group.
    if (m_mayCallRouter) {
        Take(&CVelEventHandler::m_globalQueue);  // A rescan may have queued an event while the store was being cleared.
        m_keepAliveMilliseconds = ReadKeepAliveInterval();
        StartWorkerThread();
        // Comes last: until then IsGlobal is false, and an event dispatched during Init goes to
        // the local sinks only.
        m_sendsGlobalEvents = !disableGlobalEvents;
    }
}
KOR_FRAME

void CVelEventHandler::Clear() try {
    // The order matters. With the flag down, new events stop joining the global queue; the worker
    // then stops while the store is still registered, and only after that does the store leave the
    // router.
    m_sendsGlobalEvents = false;
    StopWorkerThread();
    LeaveEventRouter();
    Take(&CVelEventHandler::m_globalQueue);
    ClearQueuedEvents();
    CVelEventListener::Clear();
}
KOR_FRAME

void CVelEventHandler::DispatchProgressEvent(std::int32_t done, std::int32_t total) try {
    if (!HasAudience(false)) return;
    const Item event = NewEvent(EVelEventType_Progress);
    event.Set(EVENT_PROPERTY_DONE, DATASTORE_EVENT_NS, done);
    event.Set(EVENT_PROPERTY_TOTAL, DATASTORE_EVENT_NS, total);
    DispatchEvent(event, false);
}
KOR_FRAME

void CVelEventHandler::DispatchSchemaUpdatedEvent() try {
    // Forced global, so it goes out even when the client count is not above 1.
    if (HasAudience(true)) DispatchEvent(NewEvent(EVelEventType_SchemaUpdated), true);
}
KOR_FRAME

void CVelEventHandler::DispatchWatchFoldersSetEvent() try {
    if (HasAudience(false)) DispatchEvent(NewEvent(EVelEventType_WatchFoldersSet), false);
}
KOR_FRAME

void CVelEventHandler::DispatchReScanProcessCompletedEvent() try {
    if (HasAudience(false)) DispatchEvent(NewEvent(EVelEventType_ReScanProcessCompleted), false);
}
KOR_FRAME

void CVelEventHandler::FlushQueuedEvents() noexcept {
    // Take swaps the queue out under the lock, and the loop runs without it, since DispatchEvent
    // needs that lock for the identity. An event queued meanwhile waits for the next flush.
    for (const QueuedEvent& queued : Take(&CVelEventHandler::m_transactionQueue)) {
        try {
            // Each event has its own try, so one that fails does not cost the others their turn.
            DispatchItemEvent(queued.kind, queued.item.Get());
        }
        KOR_CLEANUP_FRAME
    }
}

void CVelEventHandler::ClearQueuedEvents() noexcept {
    Take(&CVelEventHandler::m_transactionQueue);
}

void CVelEventHandler::Queue(EVelEventType kind, const Item& item) {
    const CKorLockHolder hold(m_stateLock);
    // Holds a reference, not a copy: sinks see the item as it is at the flush. An item queued
    // twice is sent twice.
    m_transactionQueue.push_back({kind, item.Raw()});
}

bool CVelEventHandler::IsGlobal(bool forceGlobal) const {
    // With sending on and a count of 1, a progress event stays local while a schema update goes
    // out; at 2 both go out.
    return m_sendsGlobalEvents && (forceGlobal || m_clientCount > 1);
}

bool CVelEventHandler::HasAudience(bool forceGlobal) const {
    return m_connectionPoint.HasSinks() || IsGlobal(forceGlobal);
}

void CVelEventHandler::DispatchItemEvent(EVelEventType kind, IVelItem* item) try {
    if (!HasAudience(false)) return;
    const Item event = NewEvent(kind);
    event.Set(EVENT_PROPERTY_ITEM, DATASTORE_EVENT_NS, static_cast<IUnknown*>(item));
    DispatchEvent(event, false);
}
KOR_FRAME

void CVelEventHandler::DispatchEvent(const Item& event, bool forceGlobal) try {
    // One snapshot serves both properties, so the GUID and the folder belong together even if Init
    // runs meanwhile.
    const auto identity = CurrentIdentity();
    event.Set(EVENT_PROPERTY_DATASTOREGUID, DATASTORE_EVENT_NS, identity->storeGuid);
    event.Set(EVENT_PROPERTY_DATASTOREPATH, DATASTORE_EVENT_NS, identity->storeFolder);
    event.Set(EVENT_PROPERTY_CLIENTCOOKIE, DATASTORE_EVENT_NS, m_cookie.load());
    event.Set(EVENT_PROPERTY_PROCESSID, DATASTORE_EVENT_NS, ProcessId());

    m_connectionPoint.DispatchEvent(event.Raw());
    // EnsureRegistered is asked last, so a purely local event does not touch the router. If it
    // returns false, the local sinks have still had the event.
    if (IsGlobal(forceGlobal) && EnsureRegistered()) QueueGlobalEvent(event);
}
KOR_FRAME

void CVelEventHandler::QueueGlobalEvent(const Item& event) {
    {
        const CKorLockHolder hold(m_stateLock);
        m_globalQueue.push_back(event);
    }
    // Signalled with the state lock free again, because Take needs that lock to empty the queue.
    SignalStop();
}

std::shared_ptr<const CVelEventHandler::Identity> CVelEventHandler::CurrentIdentity() const {
    const CKorLockHolder hold(m_stateLock);
    return m_identity;
}

void CVelEventHandler::OnEvent(IUnknown* event) noexcept try {
    if (const Item item = Item::From(event)) {
        if (IsFromOtherStore(item)) return;
        // Runs before the sinks are told, so that a sink hearing of a new schema finds the owner's
        // reload done.
        ActOn(item);
    }
    m_connectionPoint.DispatchEvent(event);
}
KOR_CLEANUP_FRAME

bool CVelEventHandler::IsFromOtherStore(const Item& event) const {
    const String sender = event.Text(EVENT_PROPERTY_DATASTOREGUID, DATASTORE_EVENT_NS);
    // An event without a GUID is accepted as meant for this store.
    return !sender.empty() && !os::EqualsNoCase(sender, CurrentIdentity()->storeGuid);
}

void CVelEventHandler::ActOn(const Item& event) {
    switch (AsInt(event.Value(EVENT_PROPERTY_EVENTTYPE, DATASTORE_EVENT_NS))) {
        case EVelEventType_ClientListChanged:
            // Arrives on a thread of the router while others read the count in IsGlobal, hence the
            // atomic.
            m_clientCount = AsInt(event.Value(EVENT_PROPERTY_CLIENTCOUNT, DATASTORE_EVENT_NS));
            break;
        case EVelEventType_SchemaUpdated: m_owner.ReloadSchema(); break;
        case EVelEventType_WatchFoldersSet: m_owner.SetWatchFolderList(); break;
        default: break;
    }
}

}  // namespace vel
