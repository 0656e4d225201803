/*
 * Checks a text type that keeps its characters in a wiping byte vector: how it is built, compared
 * and cut, and what null and empty input give.
 */
#include "util/CSecureText.h"

#include <gtest/gtest.h>
#include <string>
#include <type_traits>

TEST(CSecureText, HoldsItsBytesInWipedMemoryAndComparesByContent) {
    const util::CSecureText password = std::string("HomePlugAV");
    EXPECT_EQ(password.size(), 10u);
    EXPECT_EQ(std::string(password.data(), password.data() + password.size()), "HomePlugAV");
    EXPECT_EQ(password, util::CSecureText("HomePlugAV"));
    EXPECT_NE(password, util::CSecureText("HomePlugAv"));
    EXPECT_EQ(password.Prefix(4), util::CSecureText("Home"));
    // A length past the ten bytes held is no error: the prefix is then the whole text.
    EXPECT_EQ(password.Prefix(40), password);
    EXPECT_TRUE(util::CSecureText(static_cast<const char*>(nullptr)).empty());
    EXPECT_NE(util::CSecureText().data(), nullptr) << "digests of the empty text need a pointer";
    static_assert(std::is_same<decltype(password.Bytes()), const util::CSecureBytes&>::value,
                  "the bytes are those of a wiping vector");
}
