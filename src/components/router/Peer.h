#pragma once

#include <vel/Text.h>

#include <atomic>
#include <memory>
#include <vector>

#include "Frame.h"
#include "os/LocalSocket.h"
#include "os/ThreadLock.h"

namespace vel {

// A connection to another member of the group. Any thread may send; one thread receives.
class Peer {
public:
    explicit Peer(std::unique_ptr<os::LocalSocket> socket) : m_socket(std::move(socket)) {}
    ~Peer() { m_socket->Shutdown(); }  // Closing would not do while a forked child has the descriptor too.

    os::LocalSocket& Socket() { return *m_socket; }

    // Cuts off a peer that takes nothing for a few seconds.
    void Send(std::string_view frames);
    void Send(FrameKind kind, StringView text = {});

    // The frames that have arrived; nothing when the connection has ended. Garbage cuts the peer off.
    std::optional<std::vector<Frame>> Receive();

    // Ends the connection for a fault of the peer. What it has sent can still be received.
    void CutOff();
    bool IsCutOff() const { return m_cutOff; }

    // Its socket name, for the receiving thread alone. Empty until its Hello.
    String name;

private:
    const std::unique_ptr<os::LocalSocket> m_socket;
    os::ThreadLock m_sendLock;  // One frame at a time goes out, whole.
    std::string m_received;     // The beginning of the next frame.
    std::atomic<bool> m_cutOff = false;
};

}  // namespace vel
