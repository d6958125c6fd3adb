#pragma once

#include <vel/ComPtr.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <thread>
#include <vector>

#include "Peer.h"
#include "com/SerialQueue.h"
#include "os/LocalSocket.h"
#include "os/ThreadLock.h"

namespace vel {

// One registration: a listening socket, and a connection to every other member of the group.
//
// One thread reads the sockets and another calls the listener, so a listener that is kept waiting holds up no sender.
// Two members that join at the same moment have two connections; each sends on one, and receives on both.
class Membership {
public:
    // Joins the group, and waits a short while until every member's listener, this one's included, has been told.
    Membership(const String& group, ComPtr<IDispatch> listener);
    // Leaves, and waits for a running call of the listener. Events that it has not yet been given are dropped.
    ~Membership();

    // False when newcomers can no longer find this member, or when it has stopped receiving.
    bool IsReachable() const { return m_socket.IsListed(); }

    // Sends event texts to the others, in order. False when some were left out for being too long.
    bool Send(std::span<const BSTR> events);

private:
    using PeerPtr = std::shared_ptr<Peer>;
    struct Audience;

    std::vector<PeerPtr> Members();
    void WaitUntilCounted();

    // These run on the receiving thread, or before it starts.
    void GreetTheGroup();
    void ReceiveUntilStopped() noexcept;
    PeerPtr Greet(std::unique_ptr<os::LocalSocket> socket);
    bool ReceiveFrom(const PeerPtr& peer);
    void Admit(const PeerPtr& peer, StringView hello);
    void Dismiss(const PeerPtr& peer);
    void AnnounceCount() VEL_REQUIRES(m_lock);
    void StopAwaiting(const PeerPtr& peer);

    const String m_group;
    os::LocalListener m_socket;
    const std::shared_ptr<Audience> m_audience;
    std::vector<PeerPtr> m_connections;  // The receiving thread's own.

    os::ThreadLock m_lock;
    std::condition_variable_any m_answered;
    std::map<String, PeerPtr> m_members VEL_GUARDED_BY(m_lock);  // The others, each with the connection to send on.
    std::set<PeerPtr> m_awaited VEL_GUARDED_BY(m_lock);          // Those that have yet to count this member.
    bool m_countTold VEL_GUARDED_BY(m_lock) = false;             // The listener has had its first count.

    SerialQueue m_calls;
    std::thread m_receiver;
};

}  // namespace vel
