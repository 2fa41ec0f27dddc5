/*
 * Computes SHA-256 digests of bytes fed in pieces and writes them in hexadecimal. update passes
 * complete 64-byte blocks to compress, which folds them into state_, and keeps the rest in block_;
 * digest sends the padding through the same update, reads state_ out and resets the hasher.
 * Between calls filled_ stays below 64, which both the copying into block_ and the padding
 * arithmetic rely on. file_sha256_hex feeds a file's raw bytes through the same hasher.
 */
#include "platform/sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/file_names.h"

namespace {

constexpr std::array<std::uint32_t, 64> round_constants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The count must lie between 1 and 31, as a shift by 32 is undefined for a 32-bit value; the calls
// here use 2 to 25.
constexpr std::uint32_t rotate_right(std::uint32_t value, int count) {
    return (value >> count) | (value << (32 - count));
}

// The bytes 61 62 63 80 give 0x61626380 whatever the byte order of the machine. The casts come
// before the shifts, because a byte would otherwise be promoted to a signed int.
std::uint32_t big_endian_word(const std::uint8_t* bytes) {
    return (static_cast<std::uint32_t>(bytes[0]) << 24) |
           (static_cast<std::uint32_t>(bytes[1]) << 16) |
           (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
}

} // namespace

void Sha256::reset() {
    state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    filled_ = 0;
    total_bytes_ = 0;
}

void Sha256::compress(const std::uint8_t* block) {
    std::array<std::uint32_t, 64> schedule{};
    for (std::size_t index = 0; index < 16; ++index) {
        schedule[index] = big_endian_word(block + index * 4);
    }
    // Each further word mixes four earlier ones, so the order matters: word 16 is made from words
    // 0, 1, 9 and 14. Sums wrap modulo 2^32, as the algorithm requires.
    for (std::size_t index = 16; index < 64; ++index) {
        const std::uint32_t before = schedule[index - 15];
        const std::uint32_t recent = schedule[index - 2];
        const std::uint32_t sigma0 =
            rotate_right(before, 7) ^ rotate_right(before, 18) ^ (before >> 3);
        const std::uint32_t sigma1 =
            rotate_right(recent, 17) ^ rotate_right(recent, 19) ^ (recent >> 10);
        schedule[index] = schedule[index - 16] + sigma0 + schedule[index - 7] + sigma1;
    }
    std::array<std::uint32_t, 8> work = state_;
    for (std::size_t index = 0; index < 64; ++index) {
        // A copy, not a reference: the assignment to work at the end of the round must still read
        // the old values.
        const auto [a, b, c, d, e, f, g, h] = work;
        const std::uint32_t sum1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
        const std::uint32_t choice = (e & f) ^ (~e & g);
        const std::uint32_t first = h + sum1 + choice + round_constants[index] + schedule[index];
        const std::uint32_t sum0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        // Every value moves down one place; only the new a and the new e, which is d + first, are
        // computed afresh.
        work = {first + sum0 + majority, a, b, c, d + first, e, f, g};
    }
    // Adding the old state to the result chains this block to the ones before it.
    for (std::size_t index = 0; index < 8; ++index) {
        state_[index] += work[index];
    }
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
    total_bytes_ += bytes.size();
    std::size_t at = 0;
    // Waiting bytes come first in the message, so their block is topped up before the input is
    // compressed directly. With 58 waiting and 121 new bytes, 6 complete the block, 64 are
    // compressed in place and 51 are left waiting.
    if (filled_ > 0) {
        const std::size_t taken = std::min(bytes.size(), block_.size() - filled_);
        std::memcpy(block_.data() + filled_, bytes.data(), taken);
        filled_ += taken;
        at = taken;
        if (filled_ < block_.size()) {
            return;
        }
        compress(block_.data());
        filled_ = 0;
    }
    for (; bytes.size() - at >= block_.size(); at += block_.size()) {
        compress(bytes.data() + at);
    }
    std::memcpy(block_.data(), bytes.data() + at, bytes.size() - at);
    filled_ = bytes.size() - at;
}

void Sha256::update(std::string_view bytes) {
    update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Sha256::Digest Sha256::digest() {
    // Taken before the padding is fed, because update would count those bytes into the length as
    // well.
    const std::uint64_t bit_count = total_bytes_ * 8;
    // The padding: one 1 bit, zeros up to 56 bytes into a block, then the length in bits.
    std::array<std::uint8_t, 72> padding{};
    padding[0] = 0x80;
    // Counts the 0x80 byte too. With 3 bytes waiting it is 53, and the 8 length bytes end the
    // block at 64; with 56 waiting it is 64, giving 72 padding bytes, the most there can be, and a
    // second block.
    const std::size_t zeros = (filled_ < 56 ? 56 : 120) - filled_;
    for (std::size_t index = 0; index < 8; ++index) {
        // The length goes most significant byte first: 3 bytes of message are 24 bits, so the last
        // byte is 0x18 and the others are 0.
        padding[zeros + index] = static_cast<std::uint8_t>(bit_count >> (56 - 8 * index));
    }
    update(std::span<const std::uint8_t>(padding.data(), zeros + 8));
    Digest result{};
    for (std::size_t index = 0; index < 8; ++index) {
        for (std::size_t byte = 0; byte < 4; ++byte) {
            result[index * 4 + byte] =
                static_cast<std::uint8_t>(state_[index] >> (24 - 8 * static_cast<int>(byte)));
        }
    }
    reset();
    return result;
}

std::string sha256_hex(const Sha256::Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 hasher;
    hasher.update(bytes);
    return sha256_hex(hasher.digest());
}

Result<std::string> file_sha256_hex(std::string_view name) {
    const auto failed = [name](int code) {
        return SystemError{code, std::string(name) + ": " + std::strerror(code)};
    };
    auto resolved = resolve_existing(name);
    if (!resolved) {
        return resolved.error();
    }
    // Opened without blocking, so that a FIFO reaches the type check below instead of waiting for
    // a writer.
    const int descriptor =
        ::open(resolved.value().c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return failed(errno);
    }
    struct stat information {};
    if (::fstat(descriptor, &information) != 0 || !S_ISREG(information.st_mode)) {
        ::close(descriptor);
        return failed(EINVAL);
    }
    Sha256 hasher;
    std::vector<std::uint8_t> buffer(64 * 1024);
    while (true) {
        const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            // Saved first, since close may overwrite errno.
            const int code = errno;
            ::close(descriptor);
            return failed(code);
        }
        if (count == 0) {
            break;
        }
        hasher.update(
            std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(count)));
    }
    ::close(descriptor);
    return sha256_hex(hasher.digest());
}
