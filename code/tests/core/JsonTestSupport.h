// Helpers of the JSON tests: parse text, write text, and describe a value in a canonical form.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/JsonValue.h"
#include "core/MemoryStream.h"

// Parses text with JsonValue::Parse (JsonValue::ParseWhole when whole) through an owned MemoryStream.
inline bool ParseJsonText(JsonValue& value, const std::string& text, bool whole = false) {
    void* block = std::malloc(text.size() ? text.size() : 1);
    std::memcpy(block, text.data(), text.size());
    SharedRef stream(new MemoryStream(block, static_cast<uint32_t>(text.size()), true));
    return whole ? value.ParseWhole(std::move(stream)) : value.Parse(std::move(stream));
}

// The text JsonValue::Write gives at indent 0.
inline std::string WriteJsonText(const JsonValue& value, const char* firstKey = "", bool pretty = true) {
    GrowableMemoryStream stream;
    value.Write(stream, 0, StringView(firstKey), pretty);
    return std::string(reinterpret_cast<const char*>(stream.Bytes().Data()), stream.Size());
}

// A canonical description: nil, i<integer>, d<%.17g>, "string" with C escapes, [items] and
// {key:value} with keys in byte order, so two values describe alike exactly when they are equal.
inline std::string DescribeJson(const JsonValue& value) {
    char number[64];
    switch (value.Type()) {
    case kJsonInteger:
        std::snprintf(number, sizeof number, "i%d", value.IntValue());
        return number;
    case kJsonDouble:
        std::snprintf(number, sizeof number, "%.17g", value.DoubleValue());
        return number;
    case kJsonString: {
        std::string out = "\"";
        const String& s = value.StringValue();
        for (uint32_t i = 0; i < s.Length(); ++i) {
            unsigned char c = static_cast<unsigned char>(s.Data()[i]);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 32 || c >= 127) {
                std::snprintf(number, sizeof number, "\\x%02x", c);
                out += number;
            } else {
                out += static_cast<char>(c);
            }
        }
        return out + "\"";
    }
    case kJsonArray: {
        std::string out = "[";
        for (uint32_t i = 0; i < value.ElementCount(); ++i)
            out += (i ? "," : "") + DescribeJson(*value.GetElement(i));
        return out + "]";
    }
    case kJsonObject: {
        std::vector<std::pair<std::string, std::string>> members;
        for (const JsonMemberMap::Node& node : *value.Members())
            members.emplace_back(std::string(node.key.Data(), node.key.Length()), DescribeJson(node.value));
        std::sort(members.begin(), members.end());
        std::string out = "{";
        for (size_t i = 0; i < members.size(); ++i)
            out += (i ? "," : "") + members[i].first + ":" + members[i].second;
        return out + "}";
    }
    default:
        return "nil";
    }
}

// Describes the document that text parses to.
inline std::string DescribeParsed(const std::string& text) {
    JsonValue value;
    ParseJsonText(value, text);
    return DescribeJson(value);
}
