#include "Membership.h"

#include <vel/Item.h>
#include <vel/VelDataStoreLib.h>
#include <vel/VelServerLib.h>

#include <atomic>

#include "com/EventDelivery.h"
#include "os/Registry.h"

namespace vel {
namespace {

constexpr DWORD DefaultJoinLimitMilliseconds = 2'000;
// A long batch goes out in pieces, so that all members receive it side by side.
constexpr std::size_t ChunkSize = 256 * 1024;

// How long a newcomer waits for members that are busy or stopped.
std::chrono::milliseconds JoinLimit() {
    DWORD limit = 0;
    try {
        if (const auto setting = os::registry::Read(EVENT_SETTINGS_KEY, EVENT_SETTING_JOINLIMIT))
            if (const DWORD* value = std::get_if<DWORD>(&*setting)) limit = *value;
    } catch (const ComError&) {
        // An unreadable registry leaves the default.
    }
    return std::chrono::milliseconds(limit ? limit : DefaultJoinLimitMilliseconds);
}

}  // namespace

// The listener, as queued calls share it: one of them may end the membership.
struct Membership::Audience {
    explicit Audience(ComPtr<IDispatch> sink) : listener(std::move(sink)) {}

    void Tell(const Item& event) const {
        if (!hasLeft) InvokeSink(*listener, Variant(static_cast<IUnknown*>(event.Raw())));
    }

    // Throws for a malformed text, which is thereby dropped.
    void TellEvent(StringView text) const {
        if (hasLeft) return;
        const Item event = Item::Create();
        event.FromText(text);
        Tell(event);
    }

    void TellCount(std::size_t count) const {
        const Item event = Item::Create();
        event.Set(EVENT_PROPERTY_EVENTTYPE, DATASTORE_EVENT_NS, std::int32_t(EVelEventType_ClientListChanged));
        event.Set(EVENT_PROPERTY_CLIENTCOUNT, DATASTORE_EVENT_NS, std::int32_t(count));
        Tell(event);
    }

    const ComPtr<IDispatch> listener;
    std::atomic<bool> hasLeft = false;
};

Membership::Membership(const String& group, ComPtr<IDispatch> listener)
    : m_group(group), m_socket(group), m_audience(std::make_shared<Audience>(std::move(listener))) {
    GreetTheGroup();
    m_receiver = std::thread(&Membership::ReceiveUntilStopped, this);
    WaitUntilCounted();
}

Membership::~Membership() {
    m_audience->hasLeft = true;
    m_socket.Withdraw();
    m_socket.StopWaiting();
    m_receiver.join();
}

bool Membership::Send(std::span<const BSTR> events) {
    const std::vector<PeerPtr> members = Members();
    std::string chunk;
    const auto sendChunk = [&] {
        for (const PeerPtr& member : members) member->Send(chunk);
        chunk.clear();
    };

    bool complete = true;
    for (const BSTR event : events) {
        if (SysStringLen(event) <= MaxFrameLength)
            AppendFrame(chunk, FrameKind::Event, BstrView(event));
        else
            complete = false;
        if (chunk.size() >= ChunkSize) sendChunk();
    }
    sendChunk();
    return complete;
}

std::vector<Membership::PeerPtr> Membership::Members() {
    const os::ThreadLockHolder hold(m_lock);
    std::vector<PeerPtr> members;
    for (const auto& [name, peer] : m_members) members.push_back(peer);
    return members;
}

// Whoever listens is a member before it has answered, so that one that is suspended finds its events when it wakes.
void Membership::GreetTheGroup() {
    for (const String& name : m_socket.OtherNames()) {
        auto socket = m_socket.Connect(name);
        if (!socket) continue;
        const PeerPtr peer = Greet(std::move(socket));
        const os::ThreadLockHolder hold(m_lock);
        m_members.emplace(name, peer);
        m_awaited.insert(peer);
    }
    {
        const os::ThreadLockHolder hold(m_lock);
        AnnounceCount();
    }
    m_calls.Post([this] {
        const os::ThreadLockHolder hold(m_lock);
        m_countTold = true;
        m_answered.notify_all();
    });
}

// Waits for the listener's first count, but not for what it is told after that: the events that arrive meanwhile may
// need a lock that the joining thread holds.
void Membership::WaitUntilCounted() {
    os::ThreadLockHolder hold(m_lock);
    m_answered.wait_for(hold, JoinLimit(), [&]() VEL_REQUIRES(m_lock) { return m_awaited.empty() && m_countTold; });
}

void Membership::ReceiveUntilStopped() noexcept {
    try {
        for (std::vector<os::LocalSocket*> sockets;; sockets.clear()) {
            for (const PeerPtr& peer : m_connections) sockets.push_back(&peer->Socket());
            if (!m_socket.Wait(sockets)) break;
            if (auto newcomer = m_socket.Accept()) Greet(std::move(newcomer));
            for (const PeerPtr& peer : std::vector(m_connections))
                if (!ReceiveFrom(peer)) Dismiss(peer);
        }
    } catch (const std::exception&) {
        m_socket.Withdraw();  // Out of memory or descriptors. The owner learns of it through IsReachable.
    }
    for (const PeerPtr& peer : m_connections) peer->CutOff();
}

Membership::PeerPtr Membership::Greet(std::unique_ptr<os::LocalSocket> socket) {
    const PeerPtr peer = m_connections.emplace_back(std::make_shared<Peer>(std::move(socket)));
    peer->Send(FrameKind::Hello, m_socket.Name() + u'\n' + m_group);
    return peer;
}

// False when the connection has ended.
bool Membership::ReceiveFrom(const PeerPtr& peer) {
    auto frames = peer->Receive();
    if (!frames) return false;
    for (Frame& frame : *frames) {
        if (peer->name.empty()) {
            if (frame.kind == FrameKind::Hello) Admit(peer, frame.text);
            if (peer->name.empty()) return false;
        } else if (frame.kind == FrameKind::Counted) {
            StopAwaiting(peer);
        } else if (frame.kind == FrameKind::Event) {
            m_calls.Post([audience = m_audience, text = std::move(frame.text)] { audience->TellEvent(text); });
        }
    }
    return true;
}

// Leaves the peer nameless when its Hello is not of this group.
void Membership::Admit(const PeerPtr& peer, StringView hello) {
    const std::size_t nameEnd = hello.find(u'\n');
    if (nameEnd == 0 || nameEnd == StringView::npos || hello.substr(nameEnd + 1) != m_group) return;
    peer->name = hello.substr(0, nameEnd);

    const os::ThreadLockHolder hold(m_lock);
    if (m_members.try_emplace(peer->name, peer).second) AnnounceCount();
    m_calls.Post([peer] { peer->Send(FrameKind::Counted); });
}

void Membership::Dismiss(const PeerPtr& peer) {
    std::erase(m_connections, peer);
    {
        const os::ThreadLockHolder hold(m_lock);
        const bool wasSentOn = std::erase_if(m_members, [&](const auto& member) { return member.second == peer; }) > 0;
        // Losing a second connection changes no count, but the listener must learn that it may have missed events.
        if (wasSentOn || !peer->name.empty()) AnnounceCount();
    }
    StopAwaiting(peer);

    // One that left or died no longer listens. One that still does has cut this member off, which may now come back.
    if (peer->name.empty() || peer->IsCutOff()) return;
    if (auto socket = m_socket.Connect(peer->name)) Greet(std::move(socket));
}

void Membership::AnnounceCount() {
    m_calls.Post([audience = m_audience, count = m_members.size() + 1] { audience->TellCount(count); });
}

void Membership::StopAwaiting(const PeerPtr& peer) {
    const os::ThreadLockHolder hold(m_lock);
    m_awaited.erase(peer);
    m_answered.notify_all();
}

}  // namespace vel
