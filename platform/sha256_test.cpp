/*
 * Compares the hasher with known digests, first for whole messages, then for one message cut into
 * uneven pieces, and last for a file. The lengths are chosen around the 64-byte block, where
 * buffering and padding change course. The file test uses the in-memory digest of the same text as
 * its reference, so it relies on the earlier tests for the algorithm itself.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/temporary_directory.h"

namespace {

TEST(Sha256, TheStandardVectorsAndEveryPaddingBoundary) {
    struct Case {
        std::string bytes;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnop"
         "qrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        // The length field fits in the last block up to 55 bytes; from 56 it needs another.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // Of the lengths above, 64 leaves nothing waiting, so the padding fills a block of its own,
    // and 119 is one whole block plus 55 bytes, the longest rest that needs no extra block.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        EXPECT_EQ(sha256_hex(c.bytes), c.digest);
    }
}

TEST(Sha256, PiecesOfAnySizeGiveTheDigestOfTheWholeAndTheHasherStartsAgain) {
    const std::string million(1'000'000, 'a');
    Sha256 hasher;
    std::size_t at = 0;
    // The sizes run 1, 4, 13, 40, 121, 364, 93 and so on, never 0 and at most 1000, so pieces fall
    // short of a block, complete one and span several.
    for (std::size_t piece = 1; at < million.size(); piece = piece * 3 % 1000 + 1) {
        const std::size_t size = std::min(piece, million.size() - at);
        hasher.update(std::string_view(million).substr(at, size));
        at += size;
    }
    EXPECT_EQ(sha256_hex(hasher.digest()),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // No reset in between: digest itself must have cleared the state and the count.
    hasher.update("abc");
    EXPECT_EQ(sha256_hex(hasher.digest()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, AFileIsHashedByteForByteUnderItsDosStyleName) {
    TemporaryDirectory directory;
    // Longer than three of the 64 KiB buffers, so the file takes several reads.
    const std::string text = ":00000001FF\r\n" + std::string(200'000, 'x') + "\x1a tail";
    directory.write("IMAGE.HEX", text);
    const auto digest = file_sha256_hex(directory.file("image.hex"));
    ASSERT_TRUE(digest) << digest.error().what;
    EXPECT_EQ(digest.value(), sha256_hex(text)) << "line ends and the end-of-file mark count";

    const auto missing = file_sha256_hex(directory.file("none.hex"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_FALSE(file_sha256_hex(directory.path())) << "a folder is no file";
}

} // namespace
