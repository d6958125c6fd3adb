#pragma once

#include <vel/Item.h>
#include <vel/VelDataStoreLib.h>
#include <vel/VelServerLib.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "KorLock.h"
#include "KorWorkerThreadHost.h"
#include "VelEventDispatcher.h"
#include "VelEventListener.h"

namespace vel {

// What the event handler asks of its store. None of these is called once Clear has returned.
class IVelEventHandlerOwner {
public:
    // Another process has changed the schema, or the watch folders. Both come on a thread of the router, with no lock
    // held, possibly while Init is still running. They may wait for the object lock, and may throw.
    virtual void ReloadSchema() = 0;
    virtual void SetWatchFolderList() = 0;

    // Comes on any thread, under the handler's router lock, so it must not wait for the object lock: keep the cookie
    // in an atomic.
    virtual void SetDSCookie(std::int32_t cookie) = 0;

protected:
    ~IVelEventHandlerOwner() = default;
};

// Builds a store's events, and sends them to its sinks and to the other processes that have the store open.
//
// Only Clear and the destructor wait for the owner's callbacks: call them WITHOUT the object lock. Nothing here waits
// for a sink. Every other method may be called on any thread, with or without that lock, even during or after Clear.
// The owner must keep Init and Clear from overlapping each other, and clear before it initialises again.
class CVelEventHandler final : private CVelEventListener, private CKorWorkerThreadHost {
public:
    CVelEventHandler(IVelEventHandlerOwner& owner, CVelEventDispatcher& connectionPoint)
        : m_owner(owner), m_connectionPoint(connectionPoint) {}
    ~CVelEventHandler() override;

    // Registers with the event router; that failing is only logged. Waits up to two seconds for a busy peer. With
    // `disableGlobalEvents` the store sends nothing to other processes, but still hears them. Either way a worker asks
    // the router now and then whether the store is still a member of its group, and registers again if not.
    void Init(const String& storeGuid, const String& databaseFile, const String& storeFolder,
              const String& applicationName, bool disableGlobalEvents);
    // Makes a last attempt to send what is waiting for other processes, leaves the router, and drops the queued events.
    void Clear();

    // These go out at once. An event carries the item itself, and is not even built when no one would receive it.
    void DispatchAddingEvent(const Item& item) { DispatchItemEvent(EVelEventType_ItemAdding, item.Raw()); }
    void DispatchUpdatingEvent(const Item& item) { DispatchItemEvent(EVelEventType_ItemUpdating, item.Raw()); }
    void DispatchDeletingEvent(const Item& item) { DispatchItemEvent(EVelEventType_ItemDeleting, item.Raw()); }
    void DispatchItemReScannedEvent(const Item& item) { DispatchItemEvent(EVelEventType_ItemReScanned, item.Raw()); }
    void DispatchProgressEvent(std::int32_t done, std::int32_t total);
    void DispatchSchemaUpdatedEvent();
    void DispatchWatchFoldersSetEvent();
    void DispatchReScanProcessCompletedEvent();

    // These wait in the transaction queue.
    void DispatchAddedEvent(const Item& item) { Queue(EVelEventType_ItemAdded, item); }
    void DispatchUpdatedEvent(const Item& item) { Queue(EVelEventType_ItemUpdated, item); }
    void DispatchDeletedEvent(const Item& item) { Queue(EVelEventType_ItemDeleted, item); }

    // For the outermost commit: sends each queued event once. Failures are only logged, since the change stands.
    void FlushQueuedEvents() noexcept;
    // For an abort.
    void ClearQueuedEvents() noexcept;

private:
    struct Identity {
        String storeGuid;
        String databaseFile;
        String storeFolder;
        String applicationName;
    };
    struct QueuedEvent {
        EVelEventType kind;
        ComPtr<IVelItem> item;
    };
    struct Registration {
        ComPtr<IVelEventRouter> router;
        std::int32_t cookie = 0;
    };

    // Outgoing events.
    void Queue(EVelEventType kind, const Item& item);
    bool IsGlobal(bool forceGlobal) const;
    bool HasAudience(bool forceGlobal) const;
    void DispatchItemEvent(EVelEventType kind, IVelItem* item);
    void DispatchEvent(const Item& event, bool forceGlobal);
    void QueueGlobalEvent(const Item& event);
    std::shared_ptr<const Identity> CurrentIdentity() const;

    // Incoming events.
    void OnEvent(IUnknown* event) noexcept override;
    bool IsFromOtherStore(const Item& event) const;
    void ActOn(const Item& event);

    // The router: VelEventHandler.Router.cpp.
    bool EnsureRegistered();
    Registration GetEventRouter();
    Registration TakeEventRouter();
    void LeaveEventRouter() noexcept;
    static std::uint32_t ReadKeepAliveInterval();
    void WorkerProc(std::uint32_t parameter) override;
    std::vector<String> TakeGlobalEventTexts();
    void SendBatch(const std::vector<String>& texts);

    // Empties a member that m_stateLock guards; its items are released after the lock.
    template <class Events>
    Events Take(Events CVelEventHandler::*events) {
        const CKorLockHolder hold(m_stateLock);
        return std::exchange(this->*events, {});
    }

    IVelEventHandlerOwner& m_owner;
    CVelEventDispatcher& m_connectionPoint;

    // OnEvent never takes it, because registering waits under it for the first count.
    CKorCOMLock m_routerLock;
    bool m_mayCallRouter VEL_GUARDED_BY(m_routerLock) = false;
    // Its last release waits for the owner's callbacks, so only the worker and Clear ever hold a copy.
    ComPtr<IVelEventRouter> m_router VEL_GUARDED_BY(m_routerLock);

    mutable CKorThreadLock m_stateLock;  // Held only for moments.
    std::shared_ptr<const Identity> m_identity VEL_GUARDED_BY(m_stateLock) = std::make_shared<Identity>();
    std::vector<QueuedEvent> m_transactionQueue VEL_GUARDED_BY(m_stateLock);
    std::vector<Item> m_globalQueue VEL_GUARDED_BY(m_stateLock);

    std::atomic<bool> m_sendsGlobalEvents = false;
    std::uint32_t m_keepAliveMilliseconds = 0;  // Set before the worker starts.
    std::atomic<std::int32_t> m_cookie = 0;     // Written under m_routerLock.
    std::atomic<std::int32_t> m_clientCount = 0;
};

}  // namespace vel
