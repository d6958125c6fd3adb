#pragma once

namespace vel {

class CVelServerHelpers {
public:
    // Whether this process may use the event router: only an interactive user's may.
    static bool CanCallServer();
};

}  // namespace vel
