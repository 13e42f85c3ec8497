// StringView: hashing, searches, ordering, JoinPath and SplitToken.
#include "core/String.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Text(const String& s) { return std::string(s.Data(), s.Length()); }

TEST(StringViewTest, HashOfSignedBytes) {
    const String withNul("a\0b", 3);
    struct Row { const char* name; StringView view; uint32_t hash; };
    const Row rows[] = {
        {"absent", StringView(), 0x811C9DC5u},
        {"empty", StringView(""), 0x811C9DC5u},
        {"a", StringView("a"), 0x5EA2444Cu},
        {"abc", StringView("abc"), 0x8DA3B683u},
        {"byte 0xE9 widened as signed", StringView("\xE9"), 0x715D86A4u},
        {"String view covers its NUL", StringView(withNul), 0x64C8F0C2u},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.view.Hash(), r.hash) << r.name;
    String abc("abc");
    EXPECT_EQ(StringView(abc).Hash(), StringView("abc").Hash());
}

// The hash a byte at a time, as the definition reads: the reference for the four-at-a-time form.
uint32_t HashOneByteAtATime(const char* p, size_t n) {
    uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(p[i])))) * 0x0100011Bu;
    return h;
}

TEST(StringViewTest, HashOfEveryLengthAndByteAgreesWithTheByteAtATimeForm) {
    uint32_t seed = 7;
    std::string bytes;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes += char(seed >> 24);  // all 256 byte values, NULs and bytes above 0x7F included
    }
    for (size_t start = 0; start < 8; ++start) {
        for (size_t n = 0; start + n <= bytes.size(); n += (n < 40 ? 1 : 13)) {
            const char* p = bytes.data() + start;
            const uint32_t expected = HashOneByteAtATime(p, n);
            EXPECT_EQ(HashSignedBytes(p, n), expected) << "start " << start << " length " << n;
            const String string(p, uint32_t(n));
            EXPECT_EQ(StringView(string).Hash(), expected) << "start " << start << " length " << n;
            const std::string text(p, n);  // a text view hashes up to its first NUL
            EXPECT_EQ(StringView(text.c_str()).Hash(), HashOneByteAtATime(p, std::strlen(text.c_str())))
                << "start " << start << " length " << n;
        }
    }
}

TEST(StringViewTest, SameBytesAgreesWithTheLibraryCompareAtEveryLength) {
    const std::string a = "0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEF";
    for (uint32_t n = 0; n <= 48; ++n) {
        EXPECT_TRUE(SameBytes(a.data(), a.data(), n)) << "length " << n;
        for (uint32_t at = 0; at < n; ++at) {  // one differing byte at each place
            std::string b = a;
            b[at] = char(b[at] ^ 0x40);
            EXPECT_FALSE(SameBytes(a.data(), b.data(), n)) << "length " << n << " differing at " << at;
        }
    }
}

TEST(StringViewTest, LengthAndToString) {
    String withNul("a\0b", 3);
    EXPECT_EQ(StringView(withNul).Length(), 3u);
    EXPECT_EQ(StringView("abcd").Length(), 4u);
    EXPECT_EQ(StringView().Length(), 0u);
    String longText("abcdefghijklmnopqrstuvwxyz");
    String copy = StringView(longText).ToString();
    EXPECT_EQ(copy.Block(), longText.Block()) << "a String view's copy shares the block";
    EXPECT_EQ(Text(StringView("xyz").ToString()), "xyz");
    EXPECT_TRUE(StringView().ToString().IsEmpty());
    EXPECT_FALSE(StringView().HasText());
    EXPECT_TRUE(StringView("").HasText());
}

TEST(StringViewTest, Searches) {
    String str("key.sub.name");
    String withNul("ab\0cd", 5);
    struct Row { const char* name; uint32_t got; uint32_t expected; };
    const Row rows[] = {
        {"FindChar", StringView("a.b").FindChar('.'), 1},
        {"FindChar absent char", StringView("ab").FindChar('.'), kStringNotFound},
        {"FindChar stops at NUL", StringView(withNul).FindChar('c'), kStringNotFound},
        {"FindChar absent text", StringView().FindChar('a'), kStringNotFound},
        {"Find", StringView(str).Find("sub"), 4},
        {"Find at end", StringView(str).Find("name"), 8},
        {"Find missing", StringView(str).Find("names"), kStringNotFound},
        {"Find empty needle", StringView(str).Find(""), kStringNotFound},
        {"Find absent needle", StringView(str).Find(StringView()), kStringNotFound},
        {"Find in absent text", StringView().Find("a"), kStringNotFound},
        {"FindFirstOf", StringView(str).FindFirstOf("./"), 3},
        {"FindFirstOf none", StringView("abc").FindFirstOf("./"), 3},
        {"FindFirstOf absent set", StringView("abc").FindFirstOf(StringView()), 3},
        {"FindFirstOf absent text", StringView().FindFirstOf("."), 0},
        {"SpanOf", StringView("  \tx").SpanOf(" \t"), 3},
        {"SpanOf absent set", StringView("  x").SpanOf(StringView()), 0},
        {"SpanOf absent text", StringView().SpanOf(" "), 0},
        {"CommonPrefixLength", StringView("abcd").CommonPrefixLength("abxy"), 2},
        {"CommonPrefixLength absent", StringView("abcd").CommonPrefixLength(StringView()), 0},
        {"CommonPrefixLength of String and text", StringView(str).CommonPrefixLength("key.sub.x"), 8},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.got, r.expected) << r.name;
}

TEST(StringViewTest, CompareOrdersSignedWithAbsentFirst) {
    String ab("ab");
    struct Row { const char* name; StringView a; StringView b; int32_t expected; };
    const Row rows[] = {
        {"absent before empty", StringView(), StringView(""), -1},
        {"empty after absent", StringView(""), StringView(), 1},
        {"two absent", StringView(), StringView(), 0},
        {"equal", StringView("ab"), StringView(ab), 0},
        {"prefix first", StringView(ab), StringView("abc"), -1},
        {"longer last", StringView("abc"), StringView(ab), 1},
        {"0xE9 before a", StringView("\xE9"), StringView("a"), -1},
        {"b after a", StringView("b"), StringView("a"), 1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.a.Compare(r.b), r.expected) << r.name;
    EXPECT_EQ(StringView("abcx").CompareN("abcy", 3), 0);
    EXPECT_EQ(StringView("abcx").CompareN("abcy", 4), -1);
    EXPECT_EQ(StringView("ab").CompareN("abc", 3), -1);
    EXPECT_EQ(StringView("ab").CompareN("abc", 2), 0);
}

TEST(StringViewTest, JoinPath) {
    struct Row { const char* base; const char* tail; const char* expected; };
    const Row rows[] = {
        {"a", "b", "a/b"}, {"a/", "/b", "a//b"}, {"", "b", "/b"}, {"a", "", "a/"},
        {"a/", "b", "a/b"}, {"a", "/b", "a/b"}, {"", "", "/"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Text(StringView::JoinPath(String(r.base), "/", r.tail)), r.expected)
            << "'" << r.base << "' + '" << r.tail << "'";
        EXPECT_EQ(Text(StringView::JoinPath(String(r.base), '/', r.tail)), r.expected)
            << "char separator: '" << r.base << "' + '" << r.tail << "'";
    }
    String tail("file.json");
    EXPECT_EQ(Text(StringView::JoinPath(String("/repo/db"), "/", tail)), "/repo/db/file.json");
}

TEST(StringViewTest, SplitTokenWalksSeparatedFields) {
    String source(",a,,b");
    const char* expected[] = {"", "a", "b"};
    for (const char* e : expected)
        EXPECT_EQ(Text(SplitToken(source, ",")), e) << "token " << e;
    EXPECT_TRUE(source.IsEmpty());

    String words("alpha  beta\tgamma-delta-epsilon-zeta");
    EXPECT_EQ(Text(SplitToken(words, " \t")), "alpha");
    EXPECT_EQ(Text(SplitToken(words, " \t")), "beta");
    EXPECT_EQ(Text(SplitToken(words, " \t")), "gamma-delta-epsilon-zeta");
    EXPECT_TRUE(words.IsEmpty());
    EXPECT_EQ(Text(SplitToken(words, ",")), "") << "an empty source gives an empty token";
}

} // namespace
