#include "platform/host_name.h"

#include <unistd.h>

#include <array>

std::string host_name() {
    // HOST_NAME_MAX is 64 on Linux; the name is not terminated when it was cut.
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) {
        return {};
    }
    return std::string(name.data());
}
