#pragma once

#include <vel/Text.h>

#include <chrono>
#include <memory>

namespace vel::os {

// A flag that threads can wait for. Unless it has manual reset, the wait that sees it signalled clears it.
class VEL_API Event {
public:
    // Without a name, an event for the threads of this process. With one, the event that all the user's processes
    // know by it: that lives while any of them has it open, and only its first opener's flags count. Throws ComError.
    Event(bool manualReset, bool signalled, StringView name = {});
    ~Event();

    void Signal();
    // False when the time ran out first.
    bool Wait(std::chrono::milliseconds limit);

private:
    struct Flags;
    class SharedFile;
    std::shared_ptr<Flags> m_flags;
};

}  // namespace vel::os
