#include <gtest/gtest.h>

#include <string>

#include "core/sha256.h"

TEST(Sha256, MatchesTheStandardVectorsWhateverThePieces)
{
    core::Sha256 whole;
    whole.update("abc");
    EXPECT_EQ(whole.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    core::Sha256 empty;
    EXPECT_EQ(empty.hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    core::Sha256 pieces;
    for (const char* piece : {"a", "", "bc"})
        pieces.update(piece);
    EXPECT_EQ(pieces.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
