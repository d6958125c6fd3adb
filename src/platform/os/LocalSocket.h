// Byte streams between the processes of one user, over Unix sockets in the runtime folder.
#pragma once

#include <vel/Text.h>

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/Descriptor.h"

namespace vel::os {

// One end of a connection. One thread may send while another receives, and any may shut it down.
class VEL_API LocalSocket {
public:
    explicit LocalSocket(Descriptor socket) : m_socket(std::move(socket)) {}

    enum class Outcome { Sent, Closed, TimedOut };

    // Times out when the other end takes nothing for `limit`. After a failure, a part of the bytes may have gone out.
    Outcome Send(std::string_view bytes, std::chrono::milliseconds limit);
    // Appends some of the bytes that have arrived, without waiting. False at the end of the stream.
    bool Receive(std::string& bytes);
    // Ends both directions. Either end can still receive what had been sent.
    void Shutdown();

private:
    friend class LocalListener;
    Descriptor m_socket;
};

// A listening socket that is listed, under a name of its own, in a group. Failures throw ComError.
class VEL_API LocalListener {
public:
    // `group` is any text.
    explicit LocalListener(StringView group);
    ~LocalListener() { Withdraw(); }

    const String& Name() const { return m_name; }
    // The names of the other listeners of the group. Some may have died.
    std::vector<String> OtherNames() const;

    // False once it is withdrawn, or when something has cleaned the runtime folder.
    bool IsListed() const;
    void Withdraw() noexcept;

    // Neither waits. Null when there is no one, or when the other end belongs to another user. Connect strikes a dead
    // listener off the list, and accepts only names of the group.
    std::unique_ptr<LocalSocket> Accept();
    std::unique_ptr<LocalSocket> Connect(StringView name);

    // Waits until there is something to accept, or to receive on one of the sockets. False once StopWaiting was called.
    bool Wait(std::span<LocalSocket* const> sockets);
    void StopWaiting() noexcept;

private:
    bool IsOfGroup(StringView name) const;

    const String m_folderPath;
    const String m_prefix;
    const String m_name;
    const Descriptor m_folder;
    const Descriptor m_socket;
    const Descriptor m_stopSignal;
};

}  // namespace vel::os
