// The block-edge check of a sink that writes bytes in blocks (the POSIX sink, the Windows byte
// sink): a dozen units of a kind after an ASCII run that ends anywhere from 14 units before the
// block's edge to right on it. The bytes must arrive as they are, no call may carry more than the
// block, and none but the last may be cut while the block still had room for any unit.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sink_pieces.h"

// `write` gives a sink the pieces, finishes it, and returns the bytes of each of its write calls,
// in order; `unitRoom` is the most bytes one unit may need.
template <typename Write>
void ExpectEveryBlockFilled(const EdgeKind<std::string>& kind, std::size_t block,
                            std::size_t unitRoom, Write write) {
    for (std::size_t lead = block - 14; lead <= block; ++lead) {
        const auto [pieces, expected] = EdgeMessage(kind, lead);
        const std::vector<std::string> calls = write(pieces);
        ASSERT_FALSE(calls.empty()) << "after " << lead;
        std::string written;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_LE(calls[i].size(), block) << "after " << lead;
            if (i + 1 < calls.size()) {
                EXPECT_GT(calls[i].size(), block - unitRoom) << "after " << lead;
            }
            written += calls[i];
        }
        EXPECT_TRUE(written == expected) << "after " << lead;
    }
}
