// JSON reader: the lenient dialect, its end-of-input rules, partial documents and the nesting limit.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <cstdlib>

#include "JsonTestSupport.h"
#include "core/JsonNumberText.h"
#include "core/JsonValue.h"
#include "core/MemoryStream.h"
#include "../support/JsonNumberBothWays.h"

namespace {

// One row for the table tests below. The result and the document are stated separately because a
// failed reading still leaves what it had read, and that remainder is checked too.
struct ReadCase {
    const char* name;
    std::string text;
    bool result;
    const char* document;  // DescribeJson of what the value holds afterwards
};

}  // namespace

TEST(JsonReader, DialectAndEndOfInputCases) {
    // The last byte matters: "[1, 2" is closed by the end of the text, but one blank after the 2
    // makes the reader look for another item, which fails and leaves a nil in its place. Likewise
    // "[1,,2]" keeps "[1,nil]". An object gains its member once the separator is read, so "{a 1}"
    // leaves {} while "{a=1, b=?}" leaves b as nil.
    const ReadCase cases[] = {
        {"empty stream", "", true, "nil"},
        {"only blanks", "  \n\t ", false, "nil"},
        {"only a comment", "# nothing here", false, "nil"},
        {"bare keys with = and no commas", "{ a=1 b=2 }", true, "{a:1,b:2}"},
        {"quoted keys with :", "{\"a\": 1, \"b\": 2}", true, "{a:1,b:2}"},
        {"mixed separators and a trailing comma", "{a:1, \"b\"=2,}", true, "{a:1,b:2}"},
        {"identifier with digits and underscores", "{_x9: 3}", true, "{_x9:3}"},
        {"trailing comma in an array", "[1, 2,]", true, "[1,2]"},
        {"array without commas", "[1 2\n3]", true, "[1,2,3]"},
        {"array open at the very end", "[1, 2", true, "[1,2]"},
        {"array open at the end after a comma", "[1, 2,", true, "[1,2]"},
        {"array open with a blank after the last item", "[1, 2 ", false, "[1,2,nil]"},
        {"array open with a comment after the last item", "[1, 2 # more", false, "[1,2,nil]"},
        {"object open at the very end", "{a=1", true, "{a:1}"},
        {"empty containers with comments inside", "[ # nothing\n ]", true, "[]"},
        {"empty object", "{   }", true, "{}"},
        {"two commas in a row", "[1,,2]", false, "[1,nil]"},
        {"nil literal", "<nil>", true, "nil"},
        {"nil literal in an array", "[<nil>, 1]", true, "[nil,1]"},
        {"misspelt nil literal", "<nix>", false, "nil"},
        {"escapes", "\"q\\\" b\\\\ n\\n t\\t\"", true, "\"q\\\" b\\\\ n\\x0a t\\x09\""},
        {"unknown escape gives nothing", "\"\\u0041\"", true, "\"0041\""},
        {"raw line feed inside a string", "\"a\nb\"", true, "\"a\\x0ab\""},
        {"unterminated string", "\"abc", false, "nil"},
        {"backslash at the end of the input", "\"abc\\", false, "nil"},
        {"minus inf", "-inf", true, "-inf"},
        {"nan", "nan", true, "nan"},
        {"half a word", "in", false, "nil"},
        {"minus, blank, 3", "- 3", true, "-3"},
        {"plus and blanks", "+  7", true, "7"},
        {"line end after a sign", "-\n3", false, "nil"},
        {"1e at the very end", "1e", true, "1"},
        {"1e followed by text", "1ex", false, "1"},
        {"mantissa, fraction and exponent", "1.25e2", true, "125"},
        {"signed exponents", "[1E+2, 25e-1]", true, "[100,2.5]"},
        {"leading point", ".5", true, "0.5"},
        {"trailing point", "1.", true, "1"},
        {"point without digits", ".", false, "nil"},
        {"repeated key keeps the second value", "{a=1 a=2}", true, "{a:2}"},
        {"true is not a literal", "true", false, "nil"},
        {"false is not a literal", "[false]", false, "[nil]"},
        {"null is not a literal", "{a: null}", false, "{a:nil}"},
        {"number, blank, comment, line end", "12 # twelve\n", true, "12"},
        {"text after the document", "[1] x", false, "[1]"},
        {"second document", "1 2", false, "1"},
        {"member without separator", "{a 1}", false, "{}"},
        {"key starting with a digit", "{1a=2}", false, "{}"},
        {"failed member value keeps the earlier members", "{a=1, b=?}", false, "{a:1,b:nil}"},
        {"comments and CRLF between tokens", "{\r\n# c\r\n a # d\r\n = # e\n 1\r\n}", true, "{a:1}"},
        {"nested containers", "{a=[1,{b=<nil>}], c={}}", true, "{a:[1,{b:nil}],c:{}}"},
    };
    for (const ReadCase& c : cases) {
        JsonValue value;
        // EXPECT lets the table run on after a mismatch, and the document is compared even when
        // the result was wrong, which shows how far the reading got.
        EXPECT_EQ(ParseJsonText(value, c.text), c.result) << c.name;
        EXPECT_EQ(DescribeJson(value), c.document) << c.name;
    }
}

// A file that must come back whole: what the lenient reader closes at the end of the text, or takes as
// an empty document, fails; everything else reads as Parse reads it.
TEST(JsonReader, WholeTextsCloseEveryContainerThemselves) {
    // The third argument of ParseJsonText asks for a whole text. Compare "[1, 2" with the table
    // above: there it is true with [1,2], here false with a trailing nil. "[1, 23" shows why the
    // closing bracket counts: 23 might be the start of a longer number, and nothing but the
    // missing ] tells.
    const ReadCase cases[] = {
        {"empty stream", "", false, "nil"},
        {"only blanks", "  \n\t ", false, "nil"},
        {"only a comment", "# nothing here\n", false, "nil"},
        {"array open at the very end", "[1, 2", false, "[1,2,nil]"},
        {"array open at the end after a comma", "[1, 2,", false, "[1,2,nil]"},
        {"number cut inside an open array", "[1, 23", false, "[1,23,nil]"},
        {"object open at the very end", "{a=1", false, "{a:1}"},
        {"inner object open at the end", "[{\"id\": 1, \"pid\": \"x\"}, {\"id\": 2", false,
         "[{id:1,pid:\"x\"},{id:2}]"},
        {"inner array closed, outer open", "{a=[1]", false, "{a:[1]}"},
        {"string cut short", "[\"ab", false, "[nil]"},
        {"one stray character", "[{\"id\": 1}]x", false, "[{id:1}]"},
        {"whole array", "[1, 2]", true, "[1,2]"},
        {"whole array and a line end", "[ {\"id\": 1} ]\n", true, "[{id:1}]"},
        {"trailing comma, closed", "[1, 2,]", true, "[1,2]"},
        {"comment after the document", "{a=1} # done", true, "{a:1}"},
        {"empty containers", "[[], {}]", true, "[[],{}]"},
        {"a scalar", "12", true, "12"},
        {"nil literal", "<nil>", true, "nil"},
    };
    for (const ReadCase& c : cases) {
        JsonValue value;
        EXPECT_EQ(ParseJsonText(value, c.text, true), c.result) << c.name;
        EXPECT_EQ(DescribeJson(value), c.document) << c.name;
        JsonValue lenient;
        // Checked in one direction: what reads as a whole text must also read leniently, and to
        // the same document. The reverse does not hold, since "[1, 2" passes leniently and fails
        // here.
        if (c.result) {
            ASSERT_TRUE(ParseJsonText(lenient, c.text)) << c.name << ": whole is never stricter than it must be";
            EXPECT_EQ(DescribeJson(lenient), DescribeJson(value)) << c.name;
        }
    }
}

TEST(JsonReader, NumbersAreDoublesWhateverTheirText) {
    JsonValue value;
    // The items try, in turn, a plain integer, which is still stored as a double, a fraction,
    // overflow to infinity, underflow to zero, an exponent too large for a 32-bit integer, and
    // leading zeros, which do not make the number octal: 00012 is 12.
    ASSERT_TRUE(ParseJsonText(value, "[5, 0.1, 1e400, 1e-400, 1e999999999999, 00012]"));
    for (uint32_t i = 0; i < value.ElementCount(); ++i)
        EXPECT_EQ(value.GetElement(i)->Type(), kJsonDouble) << "item " << i;
    EXPECT_EQ(value.GetElement(1)->DoubleValue(), 0.1) << "1 / 10 is the double nearest to 0.1";
    EXPECT_EQ(value.GetElement(2)->DoubleValue(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(value.GetElement(3)->DoubleValue(), 0.0);
    EXPECT_EQ(value.GetElement(4)->DoubleValue(), std::numeric_limits<double>::infinity())
        << "an exponent beyond 32 bits saturates";
    EXPECT_EQ(value.GetElement(5)->DoubleValue(), 12.0);
}

// Digit runs are read a window at a time; every number must still be the double that the digit-by-digit
// arithmetic gives: long integer parts past 2^53, fractions past 22 places, exponents, across windows.
TEST(JsonReader, NumbersAreTheDigitByDigitArithmetic) {
    // The fixed seed makes a failing number come back on the next run.
    std::mt19937_64 random(77);
    std::vector<std::string> texts;
    std::string document = "[";
    for (int i = 0; i < 20000; ++i) {
        std::string text = random() % 4 == 0 ? "-" : "";
        // Every third number may have up to 25 integer digits, well past the 16 digits of 2^53,
        // and the others up to 9, so that short and long paths both get many samples.
        uint32_t wholeDigits = 1 + random() % (i % 3 == 0 ? 25 : 9);
        for (uint32_t d = 0; d < wholeDigits; ++d)
            text += static_cast<char>('0' + random() % 10);
        if (random() % 4 != 0) {
            text += '.';
            // The count may be 0, which leaves a text such as "12." with a point and no fraction;
            // the reader accepts that form.
            uint32_t fractionDigits = random() % (i % 5 == 0 ? 32 : 13);
            for (uint32_t d = 0; d < fractionDigits; ++d)
                text += static_cast<char>('0' + random() % 10);
        }
        if (random() % 6 == 0)
            text += "e" + std::string(random() % 2 ? "-" : "") + std::to_string(random() % 40);
        texts.push_back(text);
        // The separators differ in length, so the numbers fall at changing offsets within the
        // cursor's window. The last one leaves a comma before the ], which the dialect allows.
        document += text + (i % 9 == 0 ? ",\n  " : ", ");
    }
    document += "]";
    JsonValue value;
    ASSERT_TRUE(ParseJsonText(value, document));
    ASSERT_EQ(value.ElementCount(), texts.size());
    for (uint32_t i = 0; i < texts.size(); ++i) {
        double read = value.GetElement(i)->DoubleValue();
        double expected = ReadJsonNumberText(texts[i].c_str());
        // Compares the bytes, because == would take -0 and 0 as equal and so miss a lost sign.
        EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << texts[i];
    }
}

TEST(JsonReader, ParseReplacesThePreviousValueAndNeedsAStream) {
    JsonValue value;
    // The value has to hold something first; otherwise finding it nil below would prove nothing
    // about clearing.
    ASSERT_TRUE(ParseJsonText(value, "{a=1}"));
    EXPECT_FALSE(value.Parse(SharedRef()));
    EXPECT_TRUE(value.IsNil()) << "the value is cleared before anything else";
}

TEST(JsonReader, ReadsFromTheStartOfTheStream) {
    const char text[] = "[1, 2]";
    // The length 6 covers "[1, 2]" without the terminating zero, which would otherwise be one more
    // byte after the document.
    SharedRef stream(new MemoryStream(const_cast<char*>(text), 6, false));
    // Offset 4 is the digit 2. A reader that went on from there would see "2]" and fail, so the
    // full array shows that Parse goes back to the start by itself.
    stream.As<MemoryStream>()->Seek(4, kSeekStart);
    JsonValue value;
    EXPECT_TRUE(value.Parse(stream));
    EXPECT_EQ(DescribeJson(value), "[1,2]");
}

TEST(JsonReader, LongTokensCrossTheCursorWindow) {
    // Strings, keys and numbers that straddle the 108-byte window boundaries, escapes included.
    std::string longText;
    // 700 letters are more than six windows of 108 bytes, so the string crosses several boundaries
    // wherever it begins. The running alphabet makes a lost or doubled stretch visible, which a
    // single repeated letter would hide.
    for (int i = 0; i < 700; ++i)
        longText += static_cast<char>('a' + i % 26);
    std::string escaped;
    std::string expected;
    // Every seventh unit is a two-byte escape among one-byte letters, so the escapes do not keep
    // one fixed offset to the window. Both strings get the same text because DescribeJson writes a
    // quote as \" again; the value itself holds a bare quote.
    for (int i = 0; i < 300; ++i) {
        escaped += (i % 7 == 0) ? "\\\"" : "x";
        expected += (i % 7 == 0) ? "\\\"" : "x";
    }
    std::string key(150, 'k');
    // 13 integer digits and .25 fit a double exactly, so the comparison below needs no tolerance.
    std::string digits = "1234567890123.25";
    std::string text = "{\"" + longText + "\": \"" + escaped + "\", " + key + " = " + digits + "}";
    JsonValue value;
    ASSERT_TRUE(ParseJsonText(value, text));
    EXPECT_EQ(DescribeJson(*value.FindMember(longText.c_str())), "\"" + expected + "\"");
    EXPECT_EQ(value.FindMember(key.c_str())->DoubleValue(), 1234567890123.25);
}

TEST(JsonReader, NestingDeeperThanTheLimitFailsCleanly) {
    std::string deepest = std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']');
    JsonValue value;
    EXPECT_TRUE(ParseJsonText(value, deepest)) << "the limit itself is accepted";

    // The brackets balance, as do the braces of the object text below, so one level too many is
    // the sole reason for the reading to fail.
    std::string tooDeep = std::string(kJsonMaxDepth + 1, '[') + std::string(kJsonMaxDepth + 1, ']');
    EXPECT_FALSE(ParseJsonText(value, tooDeep));
    std::string objects;
    // With <= this opens kJsonMaxDepth + 1 objects, matched by the same number of closing braces
    // below.
    for (uint32_t i = 0; i <= kJsonMaxDepth; ++i)
        objects += "{a=";
    EXPECT_FALSE(ParseJsonText(value, objects + "1" + std::string(kJsonMaxDepth + 1, '}')));

    // Far beyond the limit: no stack is exhausted, and the partial document can be released.
    EXPECT_FALSE(ParseJsonText(value, std::string(200000, '[')));
    // The failed reading still leaves its outermost array, as other failures keep what was read
    // before them.
    EXPECT_TRUE(value.IsArray());
}

// The reader gathers digits in a 64-bit integer while the double mantissa would hold it exactly;
// the result must be the digit-by-digit double arithmetic's, bit for bit: around the 2^53 boundary,
// with long integer parts and fractions, and with exponents. (The benchmark compares a million.)
TEST(JsonReader, GatheredDigitsGiveTheDigitByDigitNumbers) {
    std::mt19937_64 random(4243);
    // Fixed edges come first: 9007199254740992 is 2^53, the number after it is the first integer
    // that a double can't hold, and 18446744073709551616 is 2^64, one more than 64 bits can count.
    // The last two try many leading zeros and many digits on both sides of the point.
    std::vector<std::string> texts = {"9007199254740992", "9007199254740993", "9007199254740991.5",
                                      "900719925474099", "90071992547409929", "18446744073709551616",
                                      "0.000000000000000000000000000001", "99999999999999999999.999999999"};
    for (int i = 0; i < 100000; ++i) {
        std::string text;
        uint32_t wholeDigits = 1 + random() % (i % 4 == 0 ? 24 : 10);
        for (uint32_t d = 0; d < wholeDigits; ++d)
            text += static_cast<char>('0' + random() % 10);
        if (random() % 4 != 0) {
            text += '.';
            uint32_t fractionDigits = random() % (i % 5 == 0 ? 30 : 16);
            for (uint32_t d = 0; d < fractionDigits; ++d)
                text += static_cast<char>('0' + random() % 10);
        }
        if (random() % 5 == 0)
            text += "e" + std::string(random() % 2 ? "-" : "") + std::to_string(random() % 320);
        texts.push_back(text);
    }
    std::string document = "[";
    for (const std::string& text : texts)
        document += "-" + text + ",";
    document += "]";
    JsonValue value;
    ASSERT_TRUE(ParseJsonText(value, document));
    ASSERT_EQ(value.ElementCount(), texts.size());
    uint32_t index = 0;
    for (const std::string& text : texts) {
        JsonNumberBothWays both = ScanJsonNumberBothWays(text, true);
        double a = both.digitByDigit, b = both.gathered;
        // The two ways of scanning are compared with each other before the reader is, so a failure
        // tells whether the arithmetic or the reader around it went wrong. ASSERT stops at the
        // first one, as thousands could follow.
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << text;
        double read = value.GetElement(index++)->DoubleValue();
        ASSERT_EQ(std::memcmp(&read, &a, sizeof a), 0) << text << " through the reader";
    }
}

TEST(JsonReader, FractionDivisorsAreTheStepByStepProductsOfTen) {
    // Built up by repeated multiplication on purpose. Powers of ten are exact in a double up to
    // 10^22; after that each step rounds, and the product can differ from the double nearest to
    // 10^n. The table must hold the stepwise value, so it can't be replaced by correctly rounded
    // constants. From 309 on the product is infinity, which 400 steps also cover.
    double product = 1.0;
    for (uint32_t n = 0; n < 400; ++n) {
        double divisor = JsonFractionDivisor(n);
        ASSERT_EQ(std::memcmp(&divisor, &product, sizeof product), 0) << n << " fraction digits";
        product *= 10.0;
    }
}

// Past its first thousand members a document's members are carved in a row from chunks of their
// own. They must behave as any member: the same values, text, hash and member order as a document
// built member by member; repeated keys replacing objects while the reading goes on; members
// removed and added afterwards; shared parts outliving the document; releases on other threads;
// a document whose reading fails half-way.
TEST(JsonReader, MembersOfLargeDocumentsBehaveAsAnyOthers) {
    std::string text = "[";
    JsonValue built;
    built.SetArray();
    // Each item has ten members counting the nested ones, so the first thousand is passed after
    // about a hundred items and nearly the whole document uses the chunks. "rep" comes twice:
    // first as an object with an object inside, then as a number that replaces it, which releases
    // members in the middle of the reading.
    for (int i = 0; i < 3000; ++i) {
        std::string n = std::to_string(i);
        text += "{id=" + n + " name=\"item " + n + "\" pos=[1, 2.5, " + n + "] sim={a=" + n +
                " b=\"x\"} rep={z=1 y={w=2}} rep=" + n + "}\n";
        JsonValue item;
        item.SetObject();
        item.SetDoubleAt("id", i);
        item.SetStringAt("name", String(("item " + n).c_str()));
        JsonValue pos;
        pos.SetArray();
        pos.AppendDouble(1);
        pos.AppendDouble(2.5);
        pos.AppendDouble(i);
        item.Set("pos", pos);
        // The first call adds the object and the second finds it again, so both members end up in
        // the same "sim".
        item.GetOrAddObject("sim")->SetDoubleAt("a", i);
        item.GetOrAddObject("sim")->SetStringAt("b", String("x"));
        // Set once, with the final number. The text gives "rep" an object first, so the
        // comparisons below also require that replacing a member leaves the same content and order
        // as adding it once.
        item.SetDoubleAt("rep", i);
        built.AppendMove(item);
    }
    text += "]";

    JsonValue document;
    ASSERT_TRUE(ParseJsonText(document, text));
    ASSERT_EQ(document.ElementCount(), 3000u);
    EXPECT_EQ(DescribeJson(document), DescribeJson(built));
    EXPECT_EQ(WriteJsonText(document, "id"), WriteJsonText(built, "id"));
    EXPECT_EQ(document.Hash(), built.Hash()) << "members are visited in the same order";
    // Item 0 was read before the first thousand members were reached and item 2999 long after, so
    // one of each kind is compared. DescribeJson can't show this order; the walk over Members can.
    for (uint32_t index : {0u, 2999u}) {
        std::string readOrder, builtOrder;
        for (const auto& node : *document.GetElement(index)->Members())
            readOrder += std::string(node.key.CStr()) + " ";
        for (const auto& node : *built.GetElement(index)->Members())
            builtOrder += std::string(node.key.CStr()) + " ";
        EXPECT_EQ(readOrder, builtOrder) << "item " << index;
    }

    // Parts shared out of the document, then the document changed and copied to other threads.
    JsonValue keptItem(*document.GetElement(2500));
    JsonValue keptSim(*document.Get("[2600].sim"));
    JsonValue keptPos(*document.Get("[2700].pos"));
    // This pointer leads into the document, so its last use has to come before document.Clear
    // below.
    JsonValue* changed = document.GetMutable("[2000]");
    changed->RemoveMember("name");
    JsonValue takenSim = changed->TakeMember("sim");
    changed->SetDoubleAt("added", 7);
    // The text must stay longer than a string's inline room, so that an element in a shared-out
    // document gets storage of its own.
    const char* longText = "nine, as a text longer than its inline room";
    changed->GetMutable("pos")->GetMutableElement(1)->SetString(String(longText));
    document.GetMutable("[2001].pos")->AppendString(String("more"));
    EXPECT_EQ(DescribeJson(*document.GetElement(2000)),
              "{added:7,id:2000,pos:[1,\"" + std::string(longText) + "\",2000],rep:2000}");
    EXPECT_EQ(DescribeJson(takenSim), "{a:2000,b:\"x\"}");
    EXPECT_EQ(DescribeJson(*document.Get("[2001].pos")), "[1,2.5,2001,\"more\"]");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The copy is made here, on the main thread, before document.Clear, and each thread owns
        // one. The lambda must be mutable because it changes and clears its copy. Threads 1 and 3
        // remove a member first, which must not show in the other copies; threads 0 and 2 read and
        // release.
        threads.emplace_back([copy = JsonValue(document), t]() mutable {
            EXPECT_EQ(copy.Get("[2999].id")->DoubleValue(), 2999.0);
            if (t % 2)
                copy.GetMutable("[5]")->RemoveMember("id");
            copy.Clear();
        });
    }
    // The threads may still be running, so the last release of a shared part can happen on this
    // thread or on one of them.
    document.Clear();
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(DescribeJson(keptItem), DescribeJson(*built.GetElement(2500)));
    EXPECT_EQ(DescribeJson(keptSim), "{a:2600,b:\"x\"}");
    EXPECT_EQ(DescribeJson(keptPos), "[1,2.5,2700]");

    // A reading that fails half-way keeps what it read; all of it is released with the value.
    std::string broken = text.substr(0, text.size() / 2) + "{id=@}";
    JsonValue partial;
    EXPECT_FALSE(ParseJsonText(partial, broken));
    EXPECT_GT(partial.ElementCount(), 1000u);
    EXPECT_EQ(DescribeJson(*partial.GetElement(1000)), DescribeJson(*built.GetElement(1000)));
}

namespace {

// DescribeJson with the members in the map's own order (the order a walk and Hash see) and the
// doubles by their bits, so that two reads describe alike only when they are alike in every way.
std::string DescribeInMapOrder(const JsonValue& value) {
    switch (value.Type()) {
    case kJsonDouble: {
        double d = value.DoubleValue();
        uint64_t bits;
        // Copying the bytes keeps apart what a printed number might not, such as 0 and -0 or two
        // neighbouring doubles.
        std::memcpy(&bits, &d, sizeof bits);
        return "d" + std::to_string(bits);
    }
    case kJsonArray: {
        std::string out = "[";
        for (uint32_t i = 0; i < value.ElementCount(); ++i)
            out += (i ? "," : "") + DescribeInMapOrder(*value.GetElement(i));
        return out + "]";
    }
    case kJsonObject: {
        std::string out = "{";
        // Walks the map without sorting, unlike DescribeJson, and takes each key by its length, so
        // nothing depends on a terminator inside it.
        for (const JsonMemberMap::Node& node : *value.Members())
            out += std::string(node.key.Data(), node.key.Length()) + ":" + DescribeInMapOrder(node.value) + ",";
        return out + "}";
    }
    default:
        return DescribeJson(value);
    }
}

}  // namespace

TEST(JsonReader, EveryWindowPositionReadsAlike) {
    // Keys, blanks and numbers meet the cursor window's ends at every offset when the same text is
    // read behind 0 to 120 leading blanks: quoted keys with and without escapes, keys longer than
    // any buffer, identifiers, repeated keys, indentation runs, tabs, line ends and comments. Every
    // shift, and every cut of the text (a malformed document), must read to the same result and the
    // same document, members in the same map order.
    std::string longKey(70, 'q');
    std::string text =
        "{\n"
        "  \"alpha\": 1.5,\n"
        "          \"be\\\"ta\" = [ 1, 2 ,3,\n"
        "                      0.000012345678, -7e3 ],\n"
        "  gamma_9 : { \"" + longKey + "\": \"v\", id = 4 id=5, x:\"a\\tb\" }\n"
        "\t\t# a comment line  \r\n"
        "        \"\" : <nil>,\n"
        "  alpha = \"again\", \"sp ace\" : [ [ ], { } ],\n" +
        "  " + std::string(60, 'k') + " = 12345678901234567890.5,\n" +
        "  tail : [ " + std::string(17, ' ') + "3 " + std::string(9, ' ') + "4 ]\n"
        "  edges = [ 123456789012345 1234567890123456, 12345678.9012345 1234567.890123456 1. -0 0.5e,\n"
        "            7E2 + 3.25 -  .5 99999999999999.9e1 0.000000000000001 ]\n"
        "}\n";
    // Starts with the full text, takes one byte off, then three at a time. The min keeps the
    // unsigned cut from wrapping: from 2 it goes to 0 and the loop ends. Cut 0 must stay out,
    // because an empty text reads as true and blanks alone as false, so the shifted readings could
    // not agree with it.
    for (size_t cut = text.size(); cut > 0; cut -= (cut == text.size() ? 1 : std::min<size_t>(cut, 3))) {
        std::string piece = text.substr(0, cut);
        JsonValue reference;
        bool referenceRead = ParseJsonText(reference, piece);
        // The uncut text alone must succeed. A shorter piece may pass or fail, as long as every
        // shift of it does the same.
        if (cut == text.size()) {
            ASSERT_TRUE(referenceRead);
        }
        std::string expected = DescribeInMapOrder(reference);
        // 120 is more than the 108 bytes of a window, so each byte of the piece meets each
        // position in the window at least once.
        for (size_t shift = 1; shift <= 120; ++shift) {
            JsonValue value;
            // Every fifth shift uses tabs, so the run of blanks before the document is tried with
            // both characters.
            bool read = ParseJsonText(value, std::string(shift, shift % 5 ? ' ' : '\t') + piece);
            ASSERT_EQ(read, referenceRead) << "cut " << cut << ", shift " << shift;
            ASSERT_EQ(DescribeInMapOrder(value), expected) << "cut " << cut << ", shift " << shift;
        }
    }
    // The loop proves that the shifts agree with each other, not that they are right; from here
    // the values themselves are checked.
    JsonValue whole;
    ASSERT_TRUE(ParseJsonText(whole, text));
    // 0.000012345678 comes back as 1.2345677999999999e-05 because the digit-by-digit arithmetic
    // rounds on the way. The last digits are part of the expected result and would change with a
    // correctly rounding conversion.
    EXPECT_EQ(DescribeJson(*whole.FindMember("be\"ta")), "[1,2,3,1.2345677999999999e-05,-7000]");
    // "id" was given as 4 and then 5, and the later value stays. The q and the 69 characters after
    // it make up the 70 of longKey again.
    EXPECT_EQ(DescribeJson(*whole.FindMember("gamma_9")), "{id:5,q" + longKey.substr(1) + ":\"v\",x:\"a\\x09b\"}");
    EXPECT_EQ(DescribeJson(*whole.FindMember("alpha")), "\"again\"");
    // An empty key is a member like any other. FindMember must return a pointer to its nil value
    // here, which differs from finding no member.
    EXPECT_EQ(DescribeJson(*whole.FindMember("")), "nil");
    EXPECT_EQ(DescribeJson(*whole.FindMember(std::string(60, 'k').c_str())), "1.2345678901234569e+19");
    EXPECT_EQ(DescribeJson(*whole.FindMember("tail")), "[3,4]");
    // Covers the odd forms inside an array: "1." is 1, "-0" keeps its sign, "0.5e" reads as 0.5
    // without exponent digits, and "+ 3.25" and "-  .5" allow blanks after the sign.
    // 99999999999999.9e1 moves the point by one place and gives 999999999999999.
    EXPECT_EQ(DescribeJson(*whole.FindMember("edges")),
              "[123456789012345,1234567890123456,12345678.9012345,1234567.890123456,1,-0,0.5,700,3.25,-0.5,"
              "999999999999999,1.0000000000000001e-15]");
}
