#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/system_error.h"

/// SHA-256 over bytes fed in any pieces: the digest depends on the bytes alone, never on
/// how they were split. After digest() the hasher starts again from nothing.
class Sha256 {
  public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256() { reset(); }
    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view bytes);
    Digest digest();

  private:
    void reset();
    void compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_{};
    std::array<std::uint8_t, 64> block_{};
    std::size_t filled_ = 0;        // bytes waiting in block_
    std::uint64_t total_bytes_ = 0; // fed since the start
};

/// The digest in 64 lower-case hexadecimal digits.
std::string sha256_hex(const Sha256::Digest& digest);

/// sha256_hex of the bytes.
std::string sha256_hex(std::string_view bytes);

/// sha256_hex of every byte of the regular file the name resolves to (DOS-style, as the
/// readers resolve it), read in bounded memory; anything but a regular file fails without
/// blocking, as does a read that fails part way.
Result<std::string> file_sha256_hex(std::string_view name);
