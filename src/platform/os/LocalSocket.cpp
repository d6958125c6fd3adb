/*
 * Lets processes of one user find and reach each other through socket files in a shared folder. A
 * listener's file name starts with a hash of its group, so listing the folder yields the group's
 * members, and Connect takes such a name. Both ends check the other's user before they hand out a
 * LocalSocket. A loop sleeps in Wait, then tries Accept and Receive, which return at once if
 * nothing is there.
 */
#include "os/LocalSocket.h"

#include <vel/Com.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include "os/Folders.h"
#include "os/NameHash.h"
#include "os/Posix.h"

namespace vel::os {
namespace {

constexpr StringView Extension = u".sock";
constexpr std::size_t MaxNameLength = 64;

Descriptor NewSocket() {
    return Descriptor(CheckCall(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)));
}

String UniqueName(const String& prefix) {
    GUID random;
    Check(CoCreateGuid(&random));
    // The parts give 8 + 4 + 4 = 16 random hex digits, so listeners of one group get different
    // names.
    return Format(u"%s%08x%04x%04x%s", prefix, random.Data1, random.Data2, random.Data3, Extension);
}

// An address holds only 108 bytes, so it names the folder by its descriptor.
class Address {
public:
    Address(const Descriptor& folder, StringView name) {
        // The last byte stays zero, so Path is terminated even if the copy is cut short.
        ToUtf8(Format(u"/proc/self/fd/%d/%s", folder.Get(), name))
            .copy(m_address.sun_path, sizeof m_address.sun_path - 1);
    }

    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&m_address); }
    const char* Path() const { return m_address.sun_path; }
    static constexpr socklen_t Size = sizeof(sockaddr_un);

private:
    sockaddr_un m_address{AF_UNIX, {}};
};

std::unique_ptr<LocalSocket> IfSameUser(Descriptor socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(socket.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) return nullptr;
    return std::make_unique<LocalSocket>(std::move(socket));
}

}  // namespace

LocalSocket::Outcome LocalSocket::Send(std::string_view bytes, std::chrono::milliseconds limit) {
    using namespace std::chrono;
    for (auto deadline = steady_clock::now() + limit; !bytes.empty();) {
        if (const ssize_t sent = send(m_socket.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL); sent >= 0) {
            bytes.remove_prefix(sent);
            // Progress renews the deadline: the limit bounds a stall, not the whole transfer.
            deadline = steady_clock::now() + limit;
            continue;
        }
        if (errno != EAGAIN && errno != EINTR) return Outcome::Closed;
        // Rounded up, so that 0.4 ms left polls for 1 ms instead of spinning with a timeout of
        // zero.
        const auto left = ceil<milliseconds>(deadline - steady_clock::now());
        if (left <= 0ms) return Outcome::TimedOut;
        pollfd room{m_socket.Get(), POLLOUT, 0};
        poll(&room, 1, int(left.count()));
    }
    return Outcome::Sent;
}

bool LocalSocket::Receive(std::string& bytes) {
    char buffer[64 * 1024];
    const ssize_t received = recv(m_socket.Get(), buffer, sizeof buffer, 0);
    // Nothing to read yet counts as an open stream: true, with nothing appended.
    if (received < 0) return errno == EAGAIN || errno == EINTR;
    bytes.append(buffer, received);
    return received > 0;
}

void LocalSocket::Shutdown() {
    shutdown(m_socket.Get(), SHUT_RDWR);
}

LocalListener::LocalListener(StringView group)
    : m_folderPath(RuntimeFolder()),
      m_prefix(Format(u"%016x-", NameHash(group))),
      m_name(UniqueName(m_prefix)),
      m_folder(Open(ToUtf8(m_folderPath), O_PATH | O_DIRECTORY | O_NOFOLLOW)),
      m_socket(NewSocket()),
      m_stopSignal(CheckCall(eventfd(0, EFD_CLOEXEC))) {
    // It gets its name only when it listens: before that it would refuse a connection, and be taken for dead.
    const Address unlisted(m_folder, m_name + u".new");
    // The name ends in ".new", so IsOfGroup rejects it and no other listener lists it.
    CheckCall(bind(m_socket.Get(), unlisted.Get(), Address::Size));
    if (listen(m_socket.Get(), SOMAXCONN) != 0 || rename(unlisted.Path(), Address(m_folder, m_name).Path()) != 0) {
        // Taken before unlink can change errno. The destructor does not run when a constructor
        // throws, so the file is removed here.
        const SystemError error;
        unlink(unlisted.Path());
        throw error;
    }
}

bool LocalListener::IsOfGroup(StringView name) const {
    // Without the ban on slashes, a name could lead Connect, which may delete the file, out of the
    // folder.
    return name.size() <= MaxNameLength && name.starts_with(m_prefix) && name.ends_with(Extension) &&
           name.find(u'/') == StringView::npos;
}

std::vector<String> LocalListener::OtherNames() const {
    std::vector<String> names;
    for (const auto& entry : std::filesystem::directory_iterator(ToUtf8(m_folderPath))) {
        String name = FromUtf8(entry.path().filename().native());
        if (IsOfGroup(name) && name != m_name) names.push_back(std::move(name));
    }
    return names;
}

bool LocalListener::IsListed() const {
    // Goes by path, not by m_folder, which would still lead to the old folder if that had been
    // replaced.
    return access(ToUtf8(m_folderPath + u'/' + m_name).c_str(), F_OK) == 0;
}

void LocalListener::Withdraw() noexcept {
    unlink(Address(m_folder, m_name).Path());
}

std::unique_ptr<LocalSocket> LocalListener::Accept() {
    const int accepted = accept4(m_socket.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (accepted < 0 && (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED)) return nullptr;
    return IfSameUser(Descriptor(CheckCall(accepted)));
}

std::unique_ptr<LocalSocket> LocalListener::Connect(StringView name) {
    if (!IsOfGroup(name)) return nullptr;
    Descriptor socket = NewSocket();
    const Address address(m_folder, name);
    if (connect(socket.Get(), address.Get(), Address::Size) == 0) return IfSameUser(std::move(socket));
    // Refused means that the file is there but nobody listens. A full queue gives EAGAIN instead,
    // so a busy listener keeps its name.
    if (errno == ECONNREFUSED) unlink(address.Path());
    return nullptr;
}

bool LocalListener::Wait(std::span<LocalSocket* const> sockets) {
    std::vector<pollfd> watched{{m_stopSignal.Get(), POLLIN, 0}, {m_socket.Get(), POLLIN, 0}};
    for (const LocalSocket* socket : sockets) watched.push_back({socket->m_socket.Get(), POLLIN, 0});
    Retrying([&] { return poll(watched.data(), watched.size(), -1); });
    // Tells only whether to stop, not which socket is ready.
    return watched.front().revents == 0;
}

void LocalListener::StopWaiting() noexcept {
    // Nothing reads the counter back, so every later Wait returns false at once, even if none was
    // running now.
    eventfd_write(m_stopSignal.Get(), 1);
}

}  // namespace vel::os
