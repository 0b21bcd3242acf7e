// The name table against a plain model: many names (buckets of several,
// the table grown many times), names that are prefixes of one another or
// differ only past a NUL, removals from the middle of a bucket.
#include "installer/archive/name_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string nameOf(int i) {
    return std::to_string(i % 97) + "/" + std::string(static_cast<size_t>(i % 7), 'x') + std::to_string(i);
}

TEST(NameTable, HoldsEachNameOnceWithItsValue) {
    NameTable<uint64_t> t;
    const int n = 20000;
    for (int i = 0; i < n; i++) EXPECT_TRUE(t.insert(nameOf(i), static_cast<uint64_t>(i)));
    EXPECT_EQ(t.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        const uint64_t* v = t.find(nameOf(i));
        ASSERT_NE(v, nullptr) << nameOf(i);
        EXPECT_EQ(*v, static_cast<uint64_t>(i));
    }
    EXPECT_FALSE(t.insert(nameOf(5), 99));  // the first value stays
    EXPECT_EQ(*t.find(nameOf(5)), 5u);
    EXPECT_EQ(t.size(), static_cast<size_t>(n));
    EXPECT_EQ(t.find(nameOf(n)), nullptr);
}

TEST(NameTable, NamesThatShareAPrefixOrDifferPastANul) {
    NameTable<int> t;
    const std::string names[] = {"", "a", "ab", std::string("a\0", 2), std::string("a\0b", 3), "b"};
    int value = 0;
    for (const std::string& s : names) EXPECT_TRUE(t.insert(s, value++));
    value = 0;
    for (const std::string& s : names) {
        ASSERT_NE(t.find(s), nullptr);
        EXPECT_EQ(*t.find(s), value++);
    }
    EXPECT_EQ(t.find("abc"), nullptr);
    EXPECT_EQ(t.find(std::string("b\0", 2)), nullptr);
    // Enough of them that such names share buckets.
    NameTable<int> many;
    const int n = 10000;
    for (int i = 0; i < n; i++) {
        const std::string s = std::to_string(i);
        EXPECT_TRUE(many.insert(s, 3 * i));
        EXPECT_TRUE(many.insert(s + '\0', 3 * i + 1));
        EXPECT_TRUE(many.insert(s + '\0' + 'x', 3 * i + 2));
    }
    for (int i = 0; i < n; i++) {
        const std::string s = std::to_string(i);
        const std::string variants[] = {s, s + '\0', s + '\0' + 'x'};
        for (int v = 0; v < 3; v++) {
            ASSERT_NE(many.find(variants[v]), nullptr);
            EXPECT_EQ(*many.find(variants[v]), 3 * i + v) << i << " " << v;
        }
    }
}

TEST(NameTable, ErasedNamesGoneTheOthersKept) {
    NameTable<uint64_t> t;
    const int n = 5000;
    for (int i = 0; i < n; i++) t.insert(nameOf(i), static_cast<uint64_t>(i));
    EXPECT_FALSE(t.erase("absent"));
    for (int i = 0; i < n; i += 3) EXPECT_TRUE(t.erase(nameOf(i)));
    for (int i = 0; i < n; i += 3) EXPECT_FALSE(t.erase(nameOf(i)));
    EXPECT_EQ(t.size(), static_cast<size_t>(n - (n + 2) / 3));
    for (int i = 0; i < n; i++) {
        const uint64_t* v = t.find(nameOf(i));
        if (i % 3 == 0) {
            EXPECT_EQ(v, nullptr) << nameOf(i);
        } else {
            ASSERT_NE(v, nullptr) << nameOf(i);
            EXPECT_EQ(*v, static_cast<uint64_t>(i));
        }
    }
    EXPECT_TRUE(t.insert(nameOf(0), 7));  // an erased name can come back
    EXPECT_EQ(*t.find(nameOf(0)), 7u);
    t.clear();
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.find(nameOf(1)), nullptr);
    EXPECT_TRUE(t.insert(nameOf(1), 1));
}

}  // namespace
