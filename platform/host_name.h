#pragma once

#include <string>

/// This machine's host name, as gethostname(2) gives it; empty when it has none.
std::string host_name();
