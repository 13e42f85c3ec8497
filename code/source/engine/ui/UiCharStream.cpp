// The character stream of UI text: UTF-8 decoding, the entity table and numeric references.
#include "ui/UiCharStream.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns UI text into code points where the header's inline fast path can't decide: multi-byte
// UTF-8, references after '&', and the end of the text. A name goes from the scan into a 64-bit
// key, through a hash table built once from the entity list, to its code point; numeric references
// are parsed digit by digit instead. The stream's read position is the only state a read changes,
// and a failed reference leaves it just past the '&', so the following characters are read again
// as ordinary text. The plain-byte table serves the header's run loops and must agree with what
// the decoder treats specially.
struct Entity {
    const char* name;
    uint32_t codePoint;
};

// The HTML code points, except circ, tilde and hyphen (the ASCII characters) and sp (ours); lang
// and rang keep the older angle brackets.
const Entity kEntities[] = {
    {"AElig", 198}, {"Aacute", 193}, {"Acirc", 194}, {"Agrave", 192}, {"Alpha", 913},
    {"Aring", 197}, {"Atilde", 195}, {"Auml", 196}, {"Beta", 914}, {"Ccedil", 199},
    {"Chi", 935}, {"Dagger", 8225}, {"Delta", 916}, {"ETH", 208}, {"Eacute", 201},
    {"Ecirc", 202}, {"Egrave", 200}, {"Epsilon", 917}, {"Eta", 919}, {"Euml", 203},
    {"Gamma", 915}, {"Iacute", 205}, {"Icirc", 206}, {"Igrave", 204}, {"Iota", 921},
    {"Iuml", 207}, {"Kappa", 922}, {"Lambda", 923}, {"Mu", 924}, {"Nu", 925},
    {"Ntilde", 209}, {"OElig", 338}, {"Oacute", 211}, {"Ocirc", 212}, {"Ograve", 210},
    {"Omega", 937}, {"Omicron", 927}, {"Oslash", 216}, {"Otilde", 213}, {"Ouml", 214},
    {"Phi", 934}, {"Pi", 928}, {"Prime", 8243}, {"Psi", 936}, {"Rho", 929},
    {"Scaron", 352}, {"Sigma", 931}, {"THORN", 222}, {"Tau", 932}, {"Theta", 920},
    {"Uacute", 218}, {"Ucirc", 219}, {"Ugrave", 217}, {"Upsilon", 933}, {"Uuml", 220},
    {"Xi", 926}, {"Yacute", 221}, {"Yuml", 376}, {"Zcaron", 381}, {"Zeta", 918},
    {"acute", 180}, {"aacute", 225}, {"aelig", 230}, {"acirc", 226}, {"agrave", 224},
    {"alefsym", 8501}, {"alpha", 945}, {"amp", 38}, {"and", 8743}, {"ang", 8736},
    {"apos", 39}, {"aring", 229}, {"ast", 42}, {"asymp", 8776}, {"atilde", 227},
    {"auml", 228}, {"bdquo", 8222}, {"beta", 946}, {"brvbar", 166}, {"bsol", 92},
    {"bull", 8226}, {"cap", 8745}, {"ccedil", 231}, {"cedil", 184}, {"cent", 162},
    {"chi", 967}, {"circ", 94}, {"clubs", 9827}, {"colon", 58}, {"comma", 44},
    {"commat", 64}, {"cong", 8773}, {"copy", 169}, {"crarr", 8629}, {"cup", 8746},
    {"curren", 164}, {"dArr", 8659}, {"dagger", 8224}, {"darr", 8595}, {"deg", 176},
    {"delta", 948}, {"diams", 9830}, {"divide", 247}, {"dollar", 36}, {"eacute", 233},
    {"ecirc", 234}, {"egrave", 232}, {"empty", 8709}, {"emsp", 8195}, {"ensp", 8194},
    {"epsilon", 949}, {"equals", 61}, {"equiv", 8801}, {"eta", 951}, {"eth", 240},
    {"euml", 235}, {"excl", 33}, {"exist", 8707}, {"fnof", 402}, {"forall", 8704},
    {"frac12", 189}, {"frac14", 188}, {"frac34", 190}, {"frasl", 8260}, {"gamma", 947},
    {"ge", 8805}, {"grave", 96}, {"gt", 62}, {"hArr", 8660}, {"harr", 8596},
    {"hearts", 9829}, {"hellip", 8230}, {"hyphen", 45}, {"iacute", 237}, {"icirc", 238},
    {"iexcl", 161}, {"igrave", 236}, {"infin", 8734}, {"int", 8747}, {"image", 8465},
    {"iota", 953}, {"iquest", 191}, {"isin", 8712}, {"iuml", 239}, {"kappa", 954},
    {"lArr", 8656}, {"lang", 9001}, {"lambda", 955}, {"laquo", 171}, {"larr", 8592},
    {"ldquo", 8220}, {"ldquor", 8222}, {"le", 8804}, {"lceil", 8968}, {"lcub", 123},
    {"lfloor", 8970}, {"lowast", 8727}, {"lowbar", 95}, {"loz", 9674}, {"lpar", 40},
    {"lsqb", 91}, {"lsquo", 8216}, {"lt", 60}, {"macr", 175}, {"mdash", 8212},
    {"micro", 181}, {"middot", 183}, {"minus", 8722}, {"mu", 956}, {"nabla", 8711},
    {"nbsp", 160}, {"ndash", 8211}, {"not", 172}, {"notin", 8713}, {"ntilde", 241},
    {"ne", 8800}, {"ni", 8715}, {"nu", 957}, {"num", 35}, {"nsub", 8836},
    {"oacute", 243}, {"ocirc", 244}, {"oelig", 339}, {"ograve", 242}, {"oline", 8254},
    {"omega", 969}, {"omicron", 959}, {"oplus", 8853}, {"or", 8744}, {"ordf", 170},
    {"ordm", 186}, {"oslash", 248}, {"otilde", 245}, {"otimes", 8855}, {"ouml", 246},
    {"para", 182}, {"part", 8706}, {"percnt", 37}, {"period", 46}, {"permil", 8240},
    {"perp", 8869}, {"phi", 966}, {"pi", 960}, {"piv", 982}, {"plus", 43},
    {"plusmn", 177}, {"pound", 163}, {"prime", 8242}, {"prod", 8719}, {"prop", 8733},
    {"psi", 968}, {"quest", 63}, {"quot", 34}, {"rArr", 8658}, {"radic", 8730},
    {"rang", 9002}, {"raquo", 187}, {"rarr", 8594}, {"rceil", 8969}, {"rcub", 125},
    {"rdquo", 8221}, {"real", 8476}, {"reg", 174}, {"rfloor", 8971}, {"rho", 961},
    {"rpar", 41}, {"rsqb", 93}, {"rsquo", 8217}, {"sbquo", 8218}, {"scaron", 353},
    {"sdot", 8901}, {"sect", 167}, {"semi", 59}, {"shy", 173}, {"sigma", 963},
    {"sigmaf", 962}, {"sim", 8764}, {"sol", 47}, {"sp", 32}, {"spades", 9824},
    {"sub", 8834}, {"sube", 8838}, {"sum", 8721}, {"sup", 8835}, {"sup1", 185},
    {"sup2", 178}, {"sup3", 179}, {"supe", 8839}, {"szlig", 223}, {"tau", 964},
    {"there4", 8756}, {"theta", 952}, {"thetasym", 977}, {"thinsp", 8201}, {"thorn", 254},
    {"tilde", 126}, {"times", 215}, {"trade", 8482}, {"uacute", 250}, {"uArr", 8657},
    {"uarr", 8593}, {"ucirc", 251}, {"ugrave", 249}, {"uml", 168}, {"upsih", 978},
    {"upsilon", 965}, {"uuml", 252}, {"verbar", 124}, {"weierp", 8472}, {"xi", 958},
    {"yacute", 253}, {"yen", 165}, {"yuml", 255}, {"zcaron", 382}, {"zeta", 950},
    {"zwj", 8205}, {"zwnj", 8204},
};
const size_t kEntityCount = sizeof kEntities / sizeof kEntities[0];

// Every name is at most 8 bytes and none holds a NUL, so a name packed little-endian into 64 bits
// (zero-padded) is a unique key: lookups hash the key into an open-addressed table of twice the
// size and compare whole keys, one multiply and usually one probe per entity.
const size_t kPackedNameMax = 8;
// Must stay a power of two, since probing wraps with a mask, and must match the shift in
// EntitySlot. It must also exceed the number of names, because an unsuccessful lookup ends only at
// an empty slot.
const uint32_t kEntitySlots = 512;

// The first character lands in the lowest byte: "lt" (0x6C, 0x74) gives 0x746C. The length must
// not exceed kPackedNameMax, or the shift would reach the width of the key.
uint64_t PackName(const char* name, size_t length) {
    uint64_t key = 0;
    for (size_t i = 0; i < length; ++i)
        key |= uint64_t(static_cast<uint8_t>(name[i])) << (8 * i);
    return key;
}

// Multiplicative hashing: the product's top bits are the best mixed, and a shift by 55 leaves 9 of
// the 64, a slot from 0 to 511.
uint32_t EntitySlot(uint64_t key) { return uint32_t((key * 0x9E3779B97F4A7C15ull) >> 55); }

// Keys and code points lie in parallel arrays, so a probe reads only keys until one matches. Key 0
// can mark an empty slot because a name that isn't empty and holds no NUL never packs to 0.
struct EntityIndex {
    uint64_t keys[kEntitySlots] = {};   // 0: an empty slot
    uint32_t codePoints[kEntitySlots] = {};
    EntityIndex() {
        for (const Entity& e : kEntities) {
            const uint64_t key = PackName(e.name, std::strlen(e.name));
            uint32_t slot = EntitySlot(key);
            // Linear probing: a taken slot passes the name on to the next, wrapping from 511 to 0.
            // LookupPackedName must walk in the same order to find it.
            while (keys[slot] != 0)
                slot = (slot + 1) & (kEntitySlots - 1);
            keys[slot] = key;
            codePoints[slot] = e.codePoint;
        }
    }
};

const EntityIndex& Index() {
    // Built on the first lookup; C++ makes the initialisation of a local static safe when several
    // threads arrive together.
    static const EntityIndex index;
    return index;
}

// Longest name the reader keeps: its buffer holds 15 characters and a terminator.
const size_t kMaxEntityName = 15;

// Returns -1 for a character that is no digit; the caller rejects digits too large for its base,
// so this one function serves decimal as well.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Digits of one base from first to last (an optional leading '+'); saturates past Unicode.
bool ParseNumber(const char* first, const char* last, uint32_t base, uint32_t& codePoint) {
    // A lone "+" is then caught by the empty check below, as is a reference without digits such as
    // "&#;".
    if (first < last && *first == '+')
        ++first;
    if (first == last)
        return false;
    uint32_t value = 0;
    for (; first < last; ++first) {
        int digit = HexValue(*first);
        if (digit < 0 || static_cast<uint32_t>(digit) >= base)
            return false;
        value = value * base + static_cast<uint32_t>(digit);
        // Clamping after each digit keeps the next step within 32 bits: at most 0x110000 * 16 +
        // 15. Once saturated, the value stays so, however many digits follow.
        if (value > kUiCodePointSaturated)
            value = kUiCodePointSaturated;
    }
    // Written only on success, so a malformed number leaves the caller's value alone.
    codePoint = value;
    return true;
}

}  // namespace

namespace {

// The code point of the packed name key (a name of 1 to 8 bytes without NUL), or false.
bool LookupPackedName(uint64_t key, uint32_t& codePoint) {
    // The key must not be 0: it would match the first empty slot and report a code point of 0.
    // Both callers rule out empty names beforehand.
    const EntityIndex& index = Index();
    for (uint32_t slot = EntitySlot(key);; slot = (slot + 1) & (kEntitySlots - 1)) {
        if (index.keys[slot] == key) {
            codePoint = index.codePoints[slot];
            return true;
        }
        if (index.keys[slot] == 0)
            return false;
    }
}

}  // namespace

// Which bytes end a run of plain characters (see SumPlain), as a table: one load a character
// instead of four comparisons.
#define AQUASIM_NOT_PLAIN(c) uint8_t((c) == 0 || (c) >= 0x80 || (c) == '&' || (c) == '\n')
// Expands to the flags of 16 consecutive byte values starting at c, so sixteen uses fill the 256
// entries in index order.
#define AQUASIM_NOT_PLAIN_16(c)                                                                                  \
    AQUASIM_NOT_PLAIN(c), AQUASIM_NOT_PLAIN(c + 1), AQUASIM_NOT_PLAIN(c + 2), AQUASIM_NOT_PLAIN(c + 3),          \
        AQUASIM_NOT_PLAIN(c + 4), AQUASIM_NOT_PLAIN(c + 5), AQUASIM_NOT_PLAIN(c + 6), AQUASIM_NOT_PLAIN(c + 7),  \
        AQUASIM_NOT_PLAIN(c + 8), AQUASIM_NOT_PLAIN(c + 9), AQUASIM_NOT_PLAIN(c + 10), AQUASIM_NOT_PLAIN(c + 11), \
        AQUASIM_NOT_PLAIN(c + 12), AQUASIM_NOT_PLAIN(c + 13), AQUASIM_NOT_PLAIN(c + 14), AQUASIM_NOT_PLAIN(c + 15)
// The extern declaration in the header gives this const array external linkage; without it the
// name would be local to this file and the header's inline loops could not link to it.
const uint8_t kUiNotPlain[256] = {
    AQUASIM_NOT_PLAIN_16(0),   AQUASIM_NOT_PLAIN_16(16),  AQUASIM_NOT_PLAIN_16(32),  AQUASIM_NOT_PLAIN_16(48),
    AQUASIM_NOT_PLAIN_16(64),  AQUASIM_NOT_PLAIN_16(80),  AQUASIM_NOT_PLAIN_16(96),  AQUASIM_NOT_PLAIN_16(112),
    AQUASIM_NOT_PLAIN_16(128), AQUASIM_NOT_PLAIN_16(144), AQUASIM_NOT_PLAIN_16(160), AQUASIM_NOT_PLAIN_16(176),
    AQUASIM_NOT_PLAIN_16(192), AQUASIM_NOT_PLAIN_16(208), AQUASIM_NOT_PLAIN_16(224), AQUASIM_NOT_PLAIN_16(240),
};
#undef AQUASIM_NOT_PLAIN_16
#undef AQUASIM_NOT_PLAIN

bool UiLookupEntity(const char* name, size_t nameLength, uint32_t& codePoint) {
    // A NUL must be refused here because packing pads with zeros: "lt" followed by a NUL would
    // yield the same key as "lt".
    if (nameLength == 0 || nameLength > kPackedNameMax || std::memchr(name, 0, nameLength))
        return false;
    return LookupPackedName(PackName(name, nameLength), codePoint);
}

size_t UiEntityCount() { return kEntityCount; }

// The index isn't checked and must be below UiEntityCount(). The name points into the static
// table, so the caller doesn't free it.
void UiEntityAt(size_t i, const char*& name, uint32_t& codePoint) {
    name = kEntities[i].name;
    codePoint = kEntities[i].codePoint;
}

bool UiCharStream::ReadEntity(uint32_t& codePoint) {
    // pos is just past the '&'. The name runs to the next ';'; a name too long for the reader's
    // buffer matches nothing, so the search stops there. The scan packs the name's first bytes
    // into the table's key as it goes.
    size_t start = pos, end = pos;
    uint64_t key = 0;
    while (!AtEnd(end) && text[end] != ';') {
        const size_t n = end - start;
        // Also bounds the work after a stray '&': at most 15 bytes are scanned before giving up. A
        // name of exactly 15 bytes still passes if the ';' comes next, which leaves room for
        // numbers with leading zeros.
        if (n >= kMaxEntityName)
            return false;
        // Later bytes are left out of the key, as their shift would pass 64 bits; the length test
        // at the lookup keeps such a shortened key from matching.
        if (n < kPackedNameMax)
            key |= uint64_t(static_cast<uint8_t>(text[end])) << (8 * n);
        ++end;
    }
    // The text ended before a ';', as in "AT&T", so this is no reference.
    if (AtEnd(end))
        return false;
    const char* name = text + start;
    size_t nameLength = end - start;
    bool found;
    // Only a lower-case 'x' selects hexadecimal: "#x41" gives 4 * 16 + 1 = 65, while "#X41" falls
    // to the decimal branch and fails at the 'X'.
    if (nameLength >= 2 && name[0] == '#' && name[1] == 'x')
        found = ParseNumber(name + 2, name + nameLength, 16, codePoint);
    else if (nameLength >= 1 && name[0] == '#')
        found = ParseNumber(name + 1, name + nameLength, 10, codePoint);
    else   // the scan stopped at any NUL, so the name holds none
        found = nameLength != 0 && nameLength <= kPackedNameMax && LookupPackedName(key, codePoint);
    // Consumes the ';' too. This is the sole place the position moves, so every failure leaves it
    // just past the '&'.
    if (found)
        pos = end + 1;
    return found;
}

bool UiCharStream::NextEncoded(uint32_t& codePoint) {
    if (AtEnd(pos))
        return false;
    // At least one byte is consumed whenever a character is returned, so a loop over Next always
    // ends, even on malformed text.
    uint32_t lead = static_cast<uint8_t>(text[pos++]);
    if (lead < 0x80) {
        codePoint = lead;
        if (lead == '&' && !AtEnd(pos)) {
            uint32_t named;
            if (ReadEntity(named))
                codePoint = named;
        }
        return true;
    }
    uint32_t more;
    // The lead byte supplies the top bits, already shifted into place, and the number of bytes to
    // follow. The tests look at single bits and don't validate: a stray 0x85 takes the two-byte
    // path.
    if ((lead & 0xF8) == 0xF0) {
        codePoint = (lead & 7) << 18;
        more = 3;
    } else if ((lead & 0x20) == 0) {
        codePoint = (lead & 0x1F) << 6;
        more = 1;
    } else {
        codePoint = (lead & 0xF) << 12;
        more = 2;
    }
    // The count has already dropped when the body runs, so it is also the number of six-bit groups
    // still to come. For E2 82 AC: 0x2000, then 0x02 << 6 adds 0x80, then 0x2C gives 0x20AC. If
    // the text ends after 82, the low bits stay 0 and the result is 0x2080.
    while (more-- > 0 && !AtEnd(pos))
        codePoint |= (static_cast<uint32_t>(static_cast<uint8_t>(text[pos++])) & 0x3F) << (6 * more);
    return true;
}
