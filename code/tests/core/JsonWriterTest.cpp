// JSON writer: golden layout of a small document, the first key, the 75-column rule, number and
// string texts, and read-write-read round trips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "JsonTestSupport.h"
#include "core/JsonNumberText.h"
#include "core/JsonValue.h"
#include "core/MemoryStream.h"
#include "core/NumberFormat.h"

namespace {

// Two records shaped like a save file: every kind of value, nested and empty containers, escapes.
JsonValue SmallDocument() {
    JsonValue doc;
    doc.SetArray();
    JsonValue fish;
    fish.SetObject();
    fish.SetIntAt("id", 2);
    fish.SetStringAt("name", String("Neon \"tetra\""));
    fish.GetOrAddObject("props");
    fish.Set("tags", JsonValue());
    fish.GetMutable("tags")->SetArray();
    JsonValue pos;
    pos.SetArray();
    pos.AppendDouble(1.5);
    pos.AppendDouble(-2.0);
    pos.AppendDouble(0.25);
    fish.Set("pos", pos);
    fish.SetIntAt("flags", 1);
    doc.Append(fish);

    JsonValue tank;
    tank.SetObject();
    tank.SetIntAt("id", 1);
    tank.GetOrAddObject("sim")->SetDoubleAt("T", 298.15);
    tank.GetOrAddObject("sim")->SetDoubleAt("pH", 6.8);
    JsonValue history;
    history.SetArray();
    JsonValue series;
    series.SetArray();
    series.AppendInt(1);
    series.AppendInt(2);
    series.AppendInt(3);
    history.Append(series);
    series.SetArray();
    series.AppendInt(4);
    history.Append(series);
    tank.Set("history", history);
    tank.SetStringAt("note", String("line\nbreak\ttab\\"));
    tank.SetDoubleAt("big", 1e25);
    tank.SetDoubleAt("tiny", 1e-13);
    tank.SetDoubleAt("third", 2.0 / 3.0);
    tank.Set("gone", JsonValue());
    tank.AddMember("we\"ird\\key")->SetInt(1);
    doc.Append(tank);
    return doc;
}

const char kSmallDocumentPretty[] =
    "[\n"
    "  {\n"
    "    \"id\": 2,\n"
    "    \"flags\": 1,\n"
    "    \"name\": \"Neon \\\"tetra\\\"\",\n"
    "    \"pos\": [ 1.5, -2, 0.25 ],\n"
    "    \"props\": {  },\n"
    "    \"tags\": [  ]\n"
    "  },\n"
    "  {\n"
    "    \"id\": 1,\n"
    "    \"big\": 1e25,\n"
    "    \"gone\": <nil>,\n"
    "    \"history\": [\n"
    "      [ 1, 2, 3 ],\n"
    "      [ 4 ]\n"
    "    ],\n"
    "    \"note\": \"line\\nbreak\\ttab\\\\\",\n"
    "    \"sim\": { \"T\": 298.15, \"pH\": 6.8 },\n"
    "    \"third\": 0.6666666666666666,\n"
    "    \"tiny\": 1e-13,\n"
    "    \"we\\\"ird\\\\key\": 1\n"
    "  }\n"
    "]";

const char kSmallDocumentCompact[] =
    "[ { \"id\": 2, \"flags\": 1, \"name\": \"Neon \\\"tetra\\\"\", \"pos\": [ 1.5, -2, 0.25 ], \"props\": {  }, "
    "\"tags\": [  ] }, { \"id\": 1, \"big\": 1e25, \"gone\": <nil>, \"history\": [ [ 1, 2, 3 ], [ 4 ] ], "
    "\"note\": \"line\\nbreak\\ttab\\\\\", \"sim\": { \"T\": 298.15, \"pH\": 6.8 }, \"third\": 0.6666666666666666, "
    "\"tiny\": 1e-13, \"we\\\"ird\\\\key\": 1 } ]";

// The text of one double as the writer gives it.
std::string DoubleText(double value) {
    JsonValue number(value);
    return WriteJsonText(number);
}

}  // namespace

TEST(JsonWriter, GoldenTextOfASmallDocument) {
    JsonValue doc = SmallDocument();
    EXPECT_EQ(WriteJsonText(doc, "id", true), kSmallDocumentPretty);
    EXPECT_EQ(WriteJsonText(doc, "id", false), kSmallDocumentCompact);

    // Both read back to the same document, and write again to the same text.
    for (bool pretty : {true, false}) {
        JsonValue again;
        ASSERT_TRUE(ParseJsonText(again, WriteJsonText(doc, "id", pretty))) << pretty;
        JsonValue expected = doc;
        EXPECT_EQ(WriteJsonText(again, "id", pretty), WriteJsonText(expected, "id", pretty)) << pretty;
        EXPECT_EQ(DescribeJson(*again.Get("[1].big")), "1.0000000000000001e+25");
        EXPECT_EQ(DescribeJson(*again.Get("[1].tiny")), "1e-13");
        EXPECT_EQ(DescribeJson(*again.GetElement(1)->FindMember("we\"ird\\key")), "1")
            << "a key with a quote and a backslash reads back as itself";
    }
}

TEST(JsonWriter, EdgeCases) {
    JsonValue ba;
    ba.SetObject();
    ba.SetIntAt("b", 1);
    ba.SetIntAt("a", 2);
    EXPECT_EQ(WriteJsonText(ba, "b"), "{ \"b\": 1, \"a\": 2 }") << "the first key leads";
    EXPECT_EQ(WriteJsonText(ba, "id"), "{ \"a\": 2, \"b\": 1 }") << "an absent first key";

    JsonValue nested;
    nested.SetArray();
    nested.Append(ba);
    JsonValue outer;
    outer.SetObject();
    outer.Set("inner", ba);
    nested.Append(outer);
    EXPECT_EQ(WriteJsonText(nested, "b", false),
              "[ { \"b\": 1, \"a\": 2 }, { \"inner\": { \"a\": 2, \"b\": 1 } } ]")
        << "the first key passes through arrays, not into members";

    JsonValue inner;
    inner.SetArray();
    inner.AppendInt(1);
    inner.AppendInt(2);
    JsonValue holder;
    holder.SetArray();
    holder.Append(inner);
    EXPECT_EQ(WriteJsonText(holder), "[\n  [ 1, 2 ]\n]");

    JsonValue text(String("a\rb\nc", 5));
    EXPECT_EQ(WriteJsonText(text), "\"ab\\nc\"") << "a carriage return is left out";
    JsonValue cut(String("ab\0cd", 5));
    EXPECT_EQ(WriteJsonText(cut), "\"ab\"") << "a NUL ends the string";

    JsonValue nil;
    EXPECT_EQ(WriteJsonText(nil), "<nil>");
    JsonValue back(1);
    EXPECT_TRUE(ParseJsonText(back, WriteJsonText(nil)));
    EXPECT_TRUE(back.IsNil());

    JsonValue flat;
    flat.SetObject();
    flat.SetIntAt("a", 1);
    flat.Set("b", ba);
    EXPECT_EQ(WriteJsonText(flat, "", false), "{ \"a\": 1, \"b\": { \"a\": 2, \"b\": 1 } }");
    EXPECT_EQ(WriteJsonText(flat, "", true), "{\n  \"a\": 1,\n  \"b\": { \"a\": 2, \"b\": 1 }\n}");

    JsonValue empty;
    empty.SetArray();
    EXPECT_EQ(WriteJsonText(empty), "[  ]");
    empty.SetObject();
    EXPECT_EQ(WriteJsonText(empty, "", false), "{  }");
}

TEST(JsonWriter, LongArraysFillLinesOfSeventyFiveColumns) {
    JsonValue list;
    list.SetArray();
    for (int32_t i = 10; i < 50; ++i)
        list.AppendInt(i);
    // Each item with its comma and blank takes 4 columns: the first comma at or beyond column 75 of a
    // line ends the 19th item.
    EXPECT_EQ(WriteJsonText(list),
              "[\n"
              "  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,\n"
              "  29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,\n"
              "  48, 49\n"
              "]");

    // Nested one level down, the lines are indented by one more level; a line that is just too
    // short for the measuring pass stays on one line.
    JsonValue holder;
    holder.SetObject();
    holder.Set("values", list);
    std::string text = WriteJsonText(holder);
    EXPECT_EQ(text.substr(0, 20), "{\n  \"values\": [\n    ") << text;
    JsonValue shortList;
    shortList.SetArray();
    for (int32_t i = 10; i < 29; ++i)
        shortList.AppendInt(i);  // 19 items: 74 columns, the last without a comma
    EXPECT_EQ(WriteJsonText(shortList).find('\n'), std::string::npos);
    shortList.AppendInt(29);  // the 19th item and its comma reach column 76
    EXPECT_NE(WriteJsonText(shortList).find('\n'), std::string::npos);
}

TEST(JsonWriter, NumberTexts) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.5, "0.5"},
        {5.0, "5"},
        {-0.25, "-0.25"},
        {-0.0, "0"},
        {2.0 / 3.0, "0.6666666666666666"},
        {1e-12, "0.000000000001"},
        {123456789.125, "123456789.125"},
        {9007199254740992.0, "9007199254740992"},
        {0.1, "0.1"},
        {1e20, "1e20"},
        {1e25, "1e25"},
        {1e-13, "1e-13"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DoubleText(c.value), c.text) << c.text;
    // Other magnitudes beyond the fixed form: digits and an exponent that read back exactly.
    for (double value : {-3.5e30, -2.5e-200, 6.02214076e23, 1.602176634e-19, 5e-324}) {
        std::string text = DoubleText(value);
        EXPECT_NE(text.find('e'), std::string::npos) << text;
        JsonValue back;
        ASSERT_TRUE(ParseJsonText(back, text)) << text;
        EXPECT_EQ(back.DoubleValue(), value) << text;
    }
    EXPECT_EQ(WriteJsonText(JsonValue(-7)), "-7");
    EXPECT_EQ(WriteJsonText(JsonValue(2147483647)), "2147483647");

    // The fixed-decimal form is FormatDouble's with 20 characters and 12 decimals wherever the reader
    // gets the same double back from it, the exact form where it does not: decimals of up to 12
    // digits keep their text, values finer than that or integers the reader rounds do not.
    std::mt19937_64 random(99);
    std::uniform_real_distribution<double> exponent(-11.9, 19.9);
    int fixed = 0;
    for (int i = 0; i < 4000; ++i) {
        double value = std::pow(10.0, exponent(random)) * ((random() & 1) ? -1 : 1);
        if (i % 3 == 1)   // a value of few digits, as the game's own numbers mostly are
            value = std::round(value * 1000.0) / 1000.0;
        else if (i % 3 == 2 && std::fabs(value) < 1000.0)   // all 12 decimals, or one step beside them
            value = std::nextafter(std::round(value * 1e12) / 1e12, double(int(i % 5) - 2));
        if (JsonNeedsExactForm(value))
            continue;   // rounded to nothing
        const std::string text = DoubleText(value);
        const std::string fixedText = FormatDouble(value, 1, 20, 12, "-");
        if (ReadJsonNumberText(fixedText.c_str()) == value) {
            EXPECT_EQ(text, fixedText) << value;
            ++fixed;
        } else {
            char exact[kJsonExactNumberMax + 1];
            FormatJsonExactNumber(value, exact);
            EXPECT_EQ(text, exact) << value;
        }
    }
    EXPECT_GT(fixed, 1500) << "most values of few digits keep the fixed text";
}

// A number saved and loaded again and again stays the same double, however large: integers from
// 2^53 up, whose fixed text the reader would round to another double on every load, and fractions
// finer than 12 decimals.
TEST(JsonWriter, NumbersReadBackTheSameOverSavesAndLoads) {
    const double two53 = 9007199254740992.0;
    const double values[] = {
        two53 - 1, two53, two53 + 2, two53 * 3 + 8, 777777777777777777.0, 1e17, 1e17 + 16, 123456789012345678.0,
        1e19, 1e19 - 2048, 9999999999999999999.0, 12345678901234567890.0, 99999999999999983616.0, 1e20,
        std::nextafter(1e20, 0.0), 2.0 / 3.0, 0.1 + 0.2, 1.0 / 3.0e11, -777777777777777777.0,
    };
    for (double value : values) {
        JsonValue number(value);
        std::string text = WriteJsonText(number);
        for (int round = 0; round < 2; ++round) {
            JsonValue back;
            ASSERT_TRUE(ParseJsonText(back, text)) << text;
            EXPECT_EQ(back.DoubleValue(), value) << "round " << round << ": " << text;
            const std::string again = WriteJsonText(back);
            EXPECT_EQ(again, text) << "round " << round << ": the text changed";
            text = again;
        }
    }
    // The texts of the values that do read back stay as they were.
    EXPECT_EQ(DoubleText(two53), "9007199254740992");
    EXPECT_EQ(DoubleText(1e17), "100000000000000000");
    EXPECT_EQ(DoubleText(1e19), "10000000000000000000");
}

TEST(JsonWriter, MagnitudesBeyondTheFixedFormReadBackExactly) {
    std::mt19937_64 random(2024);
    int checked = 0;
    for (int i = 0; i < 200000 && checked < 20000; ++i) {
        uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (!JsonNeedsExactForm(value))
            continue;
        ++checked;
        char text[kJsonExactNumberMax + 1];
        uint32_t length = FormatJsonExactNumber(value, text);
        ASSERT_EQ(length, std::strlen(text));
        double read = ReadJsonNumberText(text);
        if (std::fabs(value) < 1e306) {
            ASSERT_EQ(read, value) << text;
        } else {
            // The top decade has rare values the reader's last multiplication steps over.
            ASSERT_LE(std::fabs(read - value), std::fabs(std::nextafter(value, 0.0) - value)) << text;
        }
    }
    // Through the real reader, subnormals and the extremes included.
    const double extremes[] = {4.9406564584124654e-324, -2.2250738585072014e-308, 1.7976931348623157e308,
                               9.999999999999999e-13, 1.0000000000000002e20, 123456789012345678901234.0};
    for (double value : extremes) {
        JsonValue number(value);
        JsonValue back;
        ASSERT_TRUE(ParseJsonText(back, WriteJsonText(number))) << value;
        EXPECT_EQ(back.DoubleValue(), value) << WriteJsonText(number);
    }
}

TEST(JsonWriter, ReadWriteReadRoundTrips) {
    // Generated documents of every kind of value; numbers are those the fixed form holds exactly
    // (at most 12 decimals), or beyond its range.
    std::mt19937 random(7);
    for (int round = 0; round < 30; ++round) {
        JsonValue doc;
        doc.SetArray();
        for (int r = 0; r < 20; ++r) {
            JsonValue record;
            record.SetObject();
            record.SetIntAt("id", static_cast<int32_t>(random() % 1000));
            record.SetDoubleAt("x", static_cast<int32_t>(random() % 100000) / 1000.0);
            record.SetDoubleAt("huge", std::ldexp(1.0 + (random() % 1000) / 1024.0, 80 + random() % 900));
            record.SetDoubleAt("small", std::ldexp(1.0 + (random() % 1000) / 1024.0, -60 - random() % 900));
            const std::string alphabet = "ab\"\\\n\t xyz\xE9";
            std::string text;
            for (uint32_t k = random() % 12; k > 0; --k)
                text += alphabet[random() % alphabet.size()];
            record.SetStringAt(("s" + std::to_string(random() % 5)).c_str(), String(text.c_str()));
            JsonValue list;
            list.SetArray();
            for (uint32_t k = random() % 40; k > 0; --k)
                list.AppendDouble(static_cast<int32_t>(random() % 2000) - 1000);
            record.Set("list", list);
            record.Set("nothing", JsonValue());
            doc.Append(record);
        }
        for (bool pretty : {true, false}) {
            std::string first = WriteJsonText(doc, "id", pretty);
            JsonValue read;
            ASSERT_TRUE(ParseJsonText(read, first)) << first;
            std::string second = WriteJsonText(read, "id", pretty);
            EXPECT_EQ(second, first);
            JsonValue again;
            ASSERT_TRUE(ParseJsonText(again, second));
            EXPECT_EQ(DescribeJson(again), DescribeJson(read));
            EXPECT_EQ(DescribeJson(*read.Get("[3].huge")), DescribeJson(*doc.Get("[3].huge")));
            EXPECT_EQ(DescribeJson(*read.Get("[3].small")), DescribeJson(*doc.Get("[3].small")));
        }
    }
}

TEST(JsonWriter, WriteToAndStreams) {
    JsonValue doc = SmallDocument();
    doc.WriteTo(SharedRef(), "id", true);  // nothing without a stream

    GrowableMemoryStream* stream = new GrowableMemoryStream;
    SharedRef held(stream);
    EXPECT_EQ(stream->WriteText("pre"), 3u);
    String fix("fix:");
    EXPECT_EQ(stream->WriteText(fix), 4u);
    doc.WriteTo(held, "id", true);
    std::string text(reinterpret_cast<const char*>(stream->Bytes().Data()), stream->Size());
    EXPECT_EQ(text, std::string("prefix:") + kSmallDocumentPretty) << "written at the stream's position";

    // A large document goes out in pieces; a fixed-size stream receives what fits.
    JsonValue big;
    big.SetArray();
    for (int32_t i = 0; i < 2000; ++i)
        big.Append(doc);
    GrowableMemoryStream whole;
    big.Write(whole, 0, "id", true);
    std::string bigText(reinterpret_cast<const char*>(whole.Bytes().Data()), whole.Size());
    EXPECT_GT(bigText.size(), 500000u);
    const std::string prefix = "[\n  [\n    {\n      \"id\": 2,\n      \"flags\": 1,\n";
    EXPECT_EQ(bigText.compare(0, prefix.size(), prefix), 0) << "each document one level deeper";
    JsonValue back;
    ASSERT_TRUE(ParseJsonText(back, bigText));
    EXPECT_EQ(back.ElementCount(), 2000u);
    EXPECT_EQ(DescribeJson(*back.GetElement(1999)), DescribeJson(*back.GetElement(0)));
    std::vector<char> block(100);
    SharedRef fixed(new MemoryStream(block.data(), 100, false));
    big.WriteTo(fixed, "id", true);
    EXPECT_EQ(std::string(block.data(), 100), bigText.substr(0, 100));
}

TEST(JsonWriter, KeysOfSmallAndLargeObjectsGoInStringOrder) {
    // Keys sort as String::Less sorts them (signed bytes, a prefix first), with the first key ahead,
    // in objects of a few members and of more than the writer keeps at hand; escaped characters in
    // keys keep their place in the order.
    const char* const pieces[] = {"a", "ab", "b", "B", "_", "0", "\xC3\xA9t\xC3\xA9", "\x7F", "a\tb", "a\"", "id"};
    for (uint32_t count : {3u, 11u, 32u, 33u, 90u}) {
        JsonValue object;
        object.SetObject();
        std::vector<String> keys;
        for (uint32_t i = 0; i < count; ++i) {
            std::string key = pieces[i % 11];
            if (i >= 11)
                key += pieces[(i / 11) % 11] + std::to_string(i);
            keys.push_back(String(key.c_str()));
            object.AddMember(StringView(keys.back()))->SetDouble(i);
        }
        std::vector<String> sorted;
        for (const JsonMemberMap::Node& node : *object.Members())
            if (!node.key.Equals(String("id")))
                sorted.push_back(node.key);
        std::sort(sorted.begin(), sorted.end(), [](const String& a, const String& b) { return a.Less(b); });
        bool hasId = object.FindMember("id") != nullptr;
        for (bool pretty : {true, false}) {
            std::string text = WriteJsonText(object, "id", pretty);
            size_t at = 0;
            std::vector<std::string> written;
            while ((at = text.find("\": ", at)) != std::string::npos) {
                size_t open = text.rfind("\"", at - 1);
                while (open > 0 && text[open - 1] == '\\')
                    open = text.rfind("\"", open - 2);
                written.push_back(text.substr(open + 1, at - open - 1));
                at += 3;
            }
            std::vector<std::string> expected;
            if (hasId)
                expected.push_back("id");
            for (const String& key : sorted) {
                std::string escaped;
                for (uint32_t i = 0; i < key.Length(); ++i) {
                    char c = key.Data()[i];
                    escaped += c == '\t' ? std::string("\\t") : c == '"' ? std::string("\\\"") : std::string(1, c);
                }
                expected.push_back(escaped);
            }
            EXPECT_EQ(written, expected) << count << " members, pretty " << pretty;
            JsonValue back;
            ASSERT_TRUE(ParseJsonText(back, text));
            EXPECT_EQ(DescribeJson(back), DescribeJson(object));
        }
    }
}
