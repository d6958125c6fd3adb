// Private to the platform layer.
#pragma once

#include <optional>
#include <string>

namespace vel::os {

struct Account {
    std::string name;
    std::string home;
};

// Nothing for a user that the system does not list, as is common in containers.
std::optional<Account> CurrentAccount();

}  // namespace vel::os
