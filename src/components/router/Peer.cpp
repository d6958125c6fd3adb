/*
 * Sends frames under a lock and turns received bytes back into frames, keeping an unfinished tail
 * for the next call.
 */
#include "Peer.h"

namespace vel {
namespace {

constexpr std::chrono::seconds StallLimit{3};

}  // namespace

void Peer::Send(std::string_view frames) {
    const os::ThreadLockHolder hold(m_sendLock);
    if (m_socket->Send(frames, StallLimit) == os::LocalSocket::Outcome::TimedOut) CutOff();
}

void Peer::Send(FrameKind kind, StringView text) {
    std::string frame;
    AppendFrame(frame, kind, text);
    Send(frame);
}

std::optional<std::vector<Frame>> Peer::Receive() {
    // Garbage that the previous call left in front ends the connection only now, after the good
    // frames before it were delivered.
    if (IsMalformedFrame(m_received) || !m_socket->Receive(m_received)) return {};

    std::vector<Frame> frames;
    std::string_view rest = m_received;
    while (auto frame = TakeFrame(rest)) frames.push_back(std::move(*frame));
    if (IsMalformedFrame(rest)) CutOff();
    // The view points into this string, so it must not be read after the erase.
    m_received.erase(0, m_received.size() - rest.size());
    return frames;
}

void Peer::CutOff() {
    m_cutOff = true;
    m_socket->Shutdown();
}

}  // namespace vel
