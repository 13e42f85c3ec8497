// UiInventoryIconbar: the icon bar of the game's inventory, rebuilt from the inventory database
// every frame with filters, stacking, names, stress dots and the selected actor.
#include "ui/UiInventoryIconbar.h"

#include <cstdio>
#include <cstring>

#include "core/DbResource.h"
#include "core/JsonValue.h"
#include "graphics/GrTexture.h"
#include "image/SrgbTransfer.h"
#include "script/DomContext.h"
#include "ui/UiGameServices.h"
#include "ui/UiSystem.h"

namespace {

// Turns the inventory array of a database into icons and reports which entry was picked. Each
// placement runs BuildIcons, which filters the entries, merges equal ones into stacks when asked,
// finds the visible range and fetches textures and names for that range alone. Paint lets the icon
// bar draw and handle input, then maps the chosen icon back to a database entry. The entries list
// ties the two together, one array index per icon, so a placement has to come before the paint
// that uses it. The two natives only set request flags on the bar passed to them.
UiIconbarUnselectNative sUnselect;
UiIconbarReselectNative sReselect;

const UiMemberEntry kInventoryMembers[] = {
    {"selectedrow", nullptr}, {"selecteditem", nullptr},       {"category", nullptr},   {"subcategory", nullptr},
    {"tankid", nullptr},      {"resource", nullptr},           {"autotoggle", nullptr}, {"trackselectedactor", nullptr},
    {"combine", nullptr},     {"levelfilter", nullptr},        {"questfilter", nullptr}, {"unselect", &sUnselect},
    {"reselect", &sReselect},
};
const uint32_t kOwnCount = sizeof(kInventoryMembers) / sizeof(kInventoryMembers[0]);
// The icon bar's 41 members plus these 13 give 54. Indexes 41 to 51 are values, in the order of
// the cases in MemberValue; 52 and 53 are the natives.
static_assert(UiIconbar::kMemberCount + kOwnCount == UiInventoryIconbar::kMemberCount, "inventory bar members");

const char* const kColorKeys[4] = {"ui:analyze_color_0", "ui:analyze_color_1", "ui:analyze_color_2",
                                   "ui:analyze_color_3"};
const float kDefaultColors[4][3] = {{0.3f, 0.8f, 0.1f}, {0.8f, 0.7f, 0.1f}, {0.9f, 0.3f, 0.03f}, {1.0f, 0.1f, 0.01f}};
const float kDefaultThresholds[3] = {0.2f, 0.5f, 0.8f};
const uint32_t kNoIcon = 0xFFFFFFFFu;

// Three numbers "%f, %f, %f" of a configuration value into out; false leaves out as it was.
bool ReadTriple(UiGameServices* services, const char* key, float out[3]) {
    const char* v = services ? services->ConfigValue(key) : nullptr;
    // Parsing goes into a temporary, so a text with only two numbers cannot leave out half
    // overwritten.
    float t[3];
    if (!v || std::sscanf(v, "%f, %f, %f", &t[0], &t[1], &t[2]) != 3)
        return false;
    std::memcpy(out, t, sizeof t);
    return true;
}

// The text of a member of a JSON value (empty when absent or nil).
String Text(const JsonValue& value, StringView path) {
    String out;
    JsonValue::ToString(value.Get(path), out);
    return out;
}

bool SameText(const JsonValue& value, StringView path, const String& expected) {
    return Text(value, path) == expected;
}

// The element of type code the first argument's value is, or null.
UiElement* ArgumentElement(DomContext& context, uint32_t argc, int32_t code) {
    if (argc == 0)
        return nullptr;
    DomValue* v = context.Argument(argc, 0)->ValueOf();
    // The domain has to be checked before the cast, since only a value of this domain is treated
    // as an element.
    if (v->Domain() != DOM_UI_ELEMENT)
        return nullptr;
    UiElement* e = static_cast<UiElement*>(v);
    return e->typeCode == code ? e : nullptr;
}

// Whether the quest id is 0 or one of the integers of the profile's "quests.ongoing".
bool QuestOngoing(const JsonValue* profile, int32_t quest) {
    // Quest 0 counts as ongoing even when there is no profile.
    if (quest == 0)
        return true;
    if (!profile)
        return false;
    const JsonValue* ongoing = profile->Find("quests.ongoing");
    if (!ongoing)
        return false;
    int32_t q = 0;
    if (ongoing->IsArray()) {
        for (uint32_t i = 0; i < ongoing->ElementCount(); ++i)
            if (JsonValue::GetInt(ongoing->GetElement(i), q) && q == quest)
                return true;
    } else if (const JsonMemberMap* members = ongoing->Members()) {
        for (const JsonMemberMap::Node& member : *members)
            if (JsonValue::GetInt(&member.value, q) && q == quest)
                return true;
    }
    return false;
}

}  // namespace

float UiSrgbChannelToLinear(float c) {
    float low = c / 12.92f;
    // The fast power reads a negative base's sign as exponent bits: below 0 the curve gives 0.
    float base = (c + 0.055f) / 1.055f;
    float high = base > 0.0f ? FastPow(base, 2.4f) : 0.0f;
    // The larger branch wins. For 1 the straight part gives about 0.077 and the curve about 1, so
    // the result is about 1; for -0.1 the straight part is negative and the curve's 0 is taken.
    float linear = low > high ? low : high;
    return linear > 0.0f ? linear : 0.0f;
}

UiStressColors UiStressColors::FromConfiguration() {
    UiGameServices* services = UiGetGameServices();
    UiStressColors out;
    for (int k = 0; k < 4; ++k) {
        // The defaults are sRGB values too and pass through the same conversion as configured
        // ones.
        float c[3] = {kDefaultColors[k][0], kDefaultColors[k][1], kDefaultColors[k][2]};
        ReadTriple(services, kColorKeys[k], c);
        out.colors[k] = Vec4{UiSrgbChannelToLinear(c[0]), UiSrgbChannelToLinear(c[1]), UiSrgbChannelToLinear(c[2]), 1.0f};
    }
    std::memcpy(out.thresholds, kDefaultThresholds, sizeof out.thresholds);
    // Thresholds are compared with raw stress values, so they are not converted like the colours.
    ReadTriple(services, "ui:analyze_thresholds", out.thresholds);
    return out;
}

const Vec4& UiStressColors::ForStress(double s) const {
    // Each threshold belongs to the band above it: with the defaults, a stress of 0.5 fails the
    // second test and gets colour 2. The tests run in order, so the thresholds must ascend.
    int k = s < thresholds[0] ? 0 : s < thresholds[1] ? 1 : s < thresholds[2] ? 2 : 3;
    return colors[k];
}

bool UiJsonEqual(const JsonValue& a, const JsonValue& b, StringView skipKey) {
    // Integer 1 and double 1.0 differ here, because kinds are never converted.
    if (a.Type() != b.Type())
        return false;
    switch (a.Type()) {
    case kJsonInteger:
        return a.IntValue() == b.IntValue();
    case kJsonDouble: {
        double x = a.DoubleValue(), y = b.DoubleValue();
        // Doubles are compared by their bytes: 0.0 and -0.0 differ, while a NaN equals one with
        // the same bits.
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case kJsonString:
        return a.StringValue() == b.StringValue();
    case kJsonArray: {
        uint32_t n = a.ElementCount();
        if (n != b.ElementCount())
            return false;
        for (uint32_t i = 0; i < n; ++i)
            if (!UiJsonEqual(*a.GetElement(i), *b.GetElement(i)))
                return false;
        return true;
    }
    case kJsonObject: {
        JsonKey skip = JsonKey::Of(skipKey);
        // An empty skipKey, the default, turns skipping off.
        bool skipping = skip.length != 0;
        uint32_t seen = 0;
        for (const JsonMemberMap::Node& member : *a.Members()) {
            if (skipping && JsonKeyTraits::Equals(member.key, skip, nullptr))
                continue;
            const JsonValue* other = b.FindMember(member.key);
            if (!other || !UiJsonEqual(member.value, *other))
                return false;
            ++seen;
        }
        // Every member of b was matched unless b has more (the skipped key aside).
        uint32_t others = b.ElementCount();
        // With "id" skipped, {id, x} against {id, x, y} gives seen = 1 and others = 3 - 1 = 2, so
        // they differ.
        if (skipping && b.FindMember(skipKey))
            --others;
        return seen == others;
    }
    // Kinds not listed above are equal as soon as their types match.
    default:
        return true;
    }
}

// ---- UiInventoryIconbar ----

UiInventoryIconbar::UiInventoryIconbar() : UiIconbar(kUiType_InventoryIconbar) {}

int32_t UiInventoryIconbar::MemberIndex(StringView name) const {
    int32_t index = UiFindMember(kInventoryMembers, kOwnCount, UiIconbar::kMemberCount, name);
    return index >= 0 ? index : UiIconbar::MemberIndex(name);
}

String UiInventoryIconbar::MemberName(uint32_t index) const {
    if (index >= UiIconbar::kMemberCount && index < kMemberCount)
        return String(kInventoryMembers[index - UiIconbar::kMemberCount].name);
    return UiIconbar::MemberName(index);
}

DomValue* UiInventoryIconbar::MemberAt(DomContext& context, uint32_t index) {
    // Native rows are answered first, because MemberValue has no case for them. The other rows
    // hold null here and go on to the base.
    if (index >= UiIconbar::kMemberCount && index < kMemberCount && kInventoryMembers[index - UiIconbar::kMemberCount].native)
        return kInventoryMembers[index - UiIconbar::kMemberCount].native;
    return UiIconbar::MemberAt(context, index);
}

DomValue* UiInventoryIconbar::MemberValue(uint32_t index) {
    switch (index) {
    case 41: return &selectedrow;
    case 42: return &selecteditem;
    case 43: return &category;
    case 44: return &subcategory;
    case 45: return &tankid;
    case 46: return &resource;
    case 47: return &autotoggle;
    case 48: return &trackselectedactor;
    case 49: return &combine;
    case 50: return &levelfilter;
    case 51: return &questfilter;
    default: return UiIconbar::MemberValue(index);
    }
}

void UiInventoryIconbar::CopyFrom(const UiInventoryIconbar& from) {
    UiIconbar::CopyFrom(from);
    selectedrow.SetValue(from.selectedrow.Value());
    selecteditem.AssignJson(from.selecteditem.Json());
    category.Text() = from.category.Text();
    subcategory.Text() = from.subcategory.Text();
    tankid.SetValue(from.tankid.Value());
    resource.SetPath(from.resource.ToString(), kResource_Find | kResource_Create);
    UiSetBool(autotoggle, from.autotoggle.ToBool());
    UiSetBool(trackselectedactor, from.trackselectedactor.ToBool());
    UiSetBool(combine, from.combine.ToBool());
    UiSetBool(levelfilter, from.levelfilter.ToBool());
    questfilter.SetValue(from.questfilter.Value());
    // The entry indexes travel with the copied icons. The hash containers are left out, as they
    // are working storage that BuildIcons fills anew.
    entries = from.entries;
}

void UiInventoryIconbar::ApplyTemplate(UiElement* templ) {
    // A template that is not an inventory bar is offered to the icon bar, which accepts its own
    // and label templates.
    if (!UiCopyFromTemplate<UiInventoryIconbar>(*this, templ, kUiType_InventoryIconbar))
        UiIconbar::ApplyTemplate(templ);
}

void UiInventoryIconbar::ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) {
    // Nothing of this class is read from the section here; its values come from the template or
    // are set through the members.
    UiCopyFromTemplate<UiInventoryIconbar>(*this, templ, kUiType_InventoryIconbar);
    UiIconbar::ReadIni(ini, section, templ);
}

void UiInventoryIconbar::Place(const UiTransform& transform, const float area[4], float opacity) {
    // The box must be placed first: BuildIcons derives the visible range from placed.
    UiIconbar::Place(transform, area, opacity);
    BuildIcons();
}

void UiInventoryIconbar::BuildIcons() {
    const UiStressColors stress = UiStressColors::FromConfiguration();
    DbResource* database = resource.Database();
    // Returning here, or below when the document is no array, keeps the icons of the previous
    // placement.
    if (!database)
        return;
    if (database->State() != kState_LoadSuccess)
        database->Load();
    // The document is held while the icons are built: a script or a reload may replace the
    // database's value meanwhile, and the array block stays alive with this copy.
    const JsonValue document = database->Document();
    if (!document.IsArray())
        return;
    UiGameServices* services = UiGetGameServices();
    const JsonValue* profile = services ? services->Profile() : nullptr;
    const uint32_t length = document.ElementCount();
    // The lists are sized for the case that every entry becomes an icon, so the loop can write at
    // n without growing them. They are cut to the real count afterwards.
    ResizeIcons(length);
    entries.resize(length);
    hashNext.resize(length);
    hashHeads.clear();

    const String wantCategory = category.Text();
    const String wantSubcategory = subcategory.Text();
    // The tank number selects a mode: 0 keeps entries outside tanks, -1 keeps entries from
    // everywhere, and another number keeps the entries of that tank.
    const int64_t tank = DomTruncate(tankid.Value());
    const double quests = questfilter.Value();
    const bool stacking = combine.ToBool();
    const bool tracking = trackselectedactor.ToBool();
    const bool levels = levelfilter.ToBool();
    int32_t profileLevel = 0;
    if (profile && !JsonValue::GetInt(profile->Find("level"), profileLevel))
        profileLevel = 0;
    int64_t actorItem = 0;
    const bool actorSelected = tracking && services && services->SelectedActor(actorItem);

    // n is the next free icon and index the entry being read. An entry that is filtered out or
    // stacked leaves n unchanged, so n never passes index.
    uint32_t n = 0;
    for (uint32_t index = 0; index < length; ++index) {
        const JsonValue& q = *document.GetElement(index);
        if (!wantCategory.IsEmpty() || !wantSubcategory.IsEmpty()) {
            const JsonValue* found = services ? services->FindPrototype(Text(q, "pid")) : nullptr;
            // An entry without a prototype reads as nil, its texts are empty, and it therefore
            // fails a category or subcategory filter that is set.
            const JsonValue& proto = found ? *found : gJsonSharedNil;
            if (!wantCategory.IsEmpty() && !SameText(proto, "category", wantCategory))
                continue;
            if (!wantSubcategory.IsEmpty() && !SameText(proto, "subcategory", wantSubcategory))
                continue;
        }
        if (tank == 0) {
            String location = Text(q, "location");
            // An entry without a location is treated like one in the container.
            if (!location.IsEmpty() && location != "container")
                continue;
        } else if (tank != -1) {
            // With tankid 3, an entry needs the location "tank" and the tank number 3; a missing
            // number reads as 0 and fails.
            if (Text(q, "location") != "tank" || JsonValue::GetDoubleOr(q.Find("tank"), 0.0) != double(tank))
                continue;
        }
        // The slot may still hold the last placement's count or the lock of an entry that was
        // filtered out, so it is cleared first.
        counts[n] = 0;
        int32_t level = 0;
        // Only the lock bit is set here; the count is added once the entry has its own icon,
        // giving 0x80000001. An entry without a level is not locked.
        if (levels && JsonValue::GetInt(q.Find("level"), level) && profileLevel < level)
            counts[n] = kUiIconLocked;
        int32_t quest = 0;
        // A positive filter keeps entries of ongoing quests and a negative one keeps the rest.
        // Entries without an integer quest pass either way, while quest 0 counts as ongoing and is
        // dropped by a negative filter.
        if (quests != 0 && JsonValue::GetInt(q.Find("quest"), quest) && QuestOngoing(profile, quest) != (quests > 0))
            continue;
        // Equal hashes only propose a stack: the entries must be equal, "id" left out.
        uint32_t holder = n;
        uint32_t h = 0;
        if (stacking) {
            // The hash leaves out "id" just as the comparison below does; if the two differed,
            // equal entries could land in different chains and never stack.
            h = q.Hash("id");
            auto found = hashHeads.find(h);
            for (uint32_t j = found != hashHeads.end() ? found->second : kNoIcon; j != kNoIcon; j = hashNext[j]) {
                if (UiJsonEqual(*document.GetElement(entries[j]), q, "id")) {
                    holder = j;
                    break;
                }
            }
        }
        // This has to follow the stack search, so that an actor merged into a stack selects the
        // icon of that stack.
        if (tracking) {
            if (!actorSelected)
                state.selection = -1;
            else if (JsonValue::GetDoubleOr(q.Find("id"), 0.0) == double(actorItem))
                state.selection = int32_t(holder);
        }
        if (holder != n) {
            // The lock bit is kept apart from the addition: 0x80000002 becomes 0x80000003. A full
            // count of 0x7FFFFFFF would wrap to 0 without setting the lock.
            counts[holder] = (counts[holder] & kUiIconLocked) | ((counts[holder] + 1) & ~kUiIconLocked);
            continue;
        }
        counts[n] += 1;
        entries[n] = index;
        if (stacking) {
            // Icons of one hash are chained, newest first.
            auto head = hashHeads.emplace(h, n);
            // A new hash ends its chain at once; otherwise the old head becomes the next link. If
            // icons 0 and 4 share a hash, hashNext[4] is 0 and the head becomes 4.
            hashNext[n] = head.second ? kNoIcon : head.first->second;
            head.first->second = n;
        }
        ++n;
    }
    // Both lists are cut to the same n, since Paint uses the selected icon's number to index
    // entries.
    ResizeIcons(n);
    entries.resize(n);
    // The view call must come before the loop below, which reads the first and last visible icon
    // from state.
    if (tiled.ToBool())
        UiSystem::BeginIconGridView(nullptr, state, placed, int32_t(n));
    else
        UiSystem::BeginIconRowView(nullptr, state, placed, int32_t(n));

    int32_t bioname = 0;
    const bool useBioname =
        profile && JsonValue::GetInt(profile->Find("settings.display_bioname"), bioname) && bioname != 0;
    for (uint32_t i = 0; i < n; ++i) {
        corners[i] = Vec4{0, 0, 0, 0};
        // Icons out of view drop their texture and name, so thumbnails and translations are
        // requested only for what can be seen.
        if (int64_t(i) < state.firstVisible || int64_t(i) > state.lastVisible) {
            icons[i].Reset();
            names[i] = String();
            continue;
        }
        const JsonValue& q = *document.GetElement(entries[i]);
        String pid = Text(q, "pid");
        GrTexture* texture = services ? services->Thumbnail(pid) : nullptr;
        // The lists keep their contents over placements, so an unchanged texture costs no
        // reference exchange.
        if (icons[i].Get() != texture)
            icons[i] = SharedRef(texture);
        const JsonValue* found = services ? services->FindPrototype(pid) : nullptr;
        const JsonValue& proto = found ? *found : gJsonSharedNil;
        String name = Text(q, "name");
        // A name stored in the entry wins; otherwise the prototype's text is translated, and the
        // profile setting chooses which of the two texts that is.
        if (name.IsEmpty() && services)
            name = services->Translate(Text(proto, useBioname ? "bioname" : "info.name"));
        if (SameText(proto, "category", String("population"))) {
            String sex = Text(q, "sex");
            // Other or missing values add no sign to the name.
            if (sex == "male")
                name.AppendCString(" (&#x2642;)");
            else if (sex == "female")
                name.AppendCString(" (&#x2640;)");
        }
        names[i] = name;
        double s = 0;
        // Without a numeric stress, the corner stays all zero and no dot appears.
        if (JsonValue::GetDouble(q.Find("stress"), s))
            corners[i] = stress.ForStress(s);
    }
}

void UiInventoryIconbar::Paint(UiSystem& ui) {
    if (hidden.ToBool())
        return;
    // The base paint comes first because it updates clicked, dragged and the selection read below.
    UiIconbar::Paint(ui);
    if (clicked.ToBool() || dragged.ToBool()) {
        // Rows are counted from 1 for the outputs: icon 2 gives row 3, and 0 stands for no
        // selection.
        selectedrow.SetValue(double(state.selection) + 1);
        // The database may have changed since the placement: the entry is found again by index.
        const JsonValue* item = nullptr;
        // The cast turns a selection of -1 into 0xFFFFFFFF, so this single test rejects both none
        // and too large.
        if (uint32_t(state.selection) < uint32_t(entries.size())) {
            DbResource* database = resource.Database();
            if (database && database->Document().IsArray()) {
                uint32_t index = entries[size_t(state.selection)];
                if (index < database->Document().ElementCount())
                    item = database->Document().GetElement(index);
            }
        }
        if (item) {
            selecteditem.AssignJson(*item);
        } else {
            // When the entry is gone, both outputs are cleared together so that the row never
            // points at a missing item.
            selectedrow.SetValue(0);
            selecteditem.Clear();
        }
    }
    // Without autotoggle the selection does not outlast the paint. It is reset last, because the
    // outputs above are taken from it.
    if (!autotoggle.ToBool())
        state.selection = -1;
}

// ---- Natives ----

DomValue* UiIconbarUnselectNative::Call(DomContext& context, uint32_t argc) {
    // A missing argument or another kind of element is ignored, and the script gets nil in either
    // case.
    if (UiElement* e = ArgumentElement(context, argc, kUiType_InventoryIconbar))
        static_cast<UiInventoryIconbar*>(e)->unselectRequest = true;
    return &gDomNil;
}

DomValue* UiIconbarReselectNative::Call(DomContext& context, uint32_t argc) {
    // The type code must match exactly, so a plain icon bar is ignored here too.
    if (UiElement* e = ArgumentElement(context, argc, kUiType_InventoryIconbar))
        static_cast<UiInventoryIconbar*>(e)->reselectRequest = true;
    return &gDomNil;
}
