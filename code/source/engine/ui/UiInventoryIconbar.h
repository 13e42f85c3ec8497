// UiInventoryIconbar: the icon bar of the game's inventory, rebuilt from the inventory database
// every frame with filters, stacking, names, stress dots and the selected actor.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "script/DomBuiltin.h"
#include "script/DomDbItem.h"
#include "script/DomDbResourceHandle.h"
#include "ui/UiIconbar.h"

class JsonValue;

// The corner colours and stress thresholds of the game configuration.
struct UiStressColors {
    Vec4 colors[4];
    float thresholds[3];

    // From "ui:analyze_color_0" to "_3" and "ui:analyze_thresholds" (defaults for values that do
    // not give three numbers); colours converted from sRGB to linear with the fast power.
    static UiStressColors FromConfiguration();
    // The colour of a stress value.
    const Vec4& ForStress(double stress) const;
};

// Linear value of one sRGB channel: max(c / 12.92, ((c + 0.055) / 1.055)^2.4) with the fast power.
float UiSrgbChannelToLinear(float c);

// Whether two JSON values are equal: the same kind, numbers of the same kind with equal values,
// equal texts, equal items in order, the same member names with equal values. At the top level
// the member named skipKey is left out on both sides.
bool UiJsonEqual(const JsonValue& a, const JsonValue& b, StringView skipKey = StringView());

class UiInventoryIconbar final : public UiIconbar {
public:
    UiInventoryIconbar();

    int32_t MemberIndex(StringView name) const override;
    // The natives of "unselect" and "reselect", else the member value.
    DomValue* MemberAt(DomContext& context, uint32_t index) override;
    String MemberName(uint32_t index) const override;
    uint32_t MemberCount() const override { return kMemberCount; }

    // The inventory template copy, then the icon bar's.
    void ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) override;
    // Inventory-bar, icon-bar or label templates.
    void ApplyTemplate(UiElement* templ) override;
    // The icon bar's placement, then the icons built from the inventory.
    void Place(const UiTransform& transform, const float area[4], float opacity) override;
    // Nothing when hidden; the icons, then the selection outputs.
    void Paint(UiSystem& ui) override;

    // Copies the inventory bar's members and state (and the icon bar's).
    void CopyFrom(const UiInventoryIconbar& from);

    static constexpr uint32_t kMemberCount = 54;

    DomNumber selectedrow{0};
    DomDbItem selecteditem;
    DomString category;
    DomString subcategory;
    DomNumber tankid{0};
    DomDbResourceHandle resource;
    DomBool autotoggle{false};
    DomBool trackselectedactor{false};
    DomBool combine{false};
    DomBool levelfilter{false};
    DomNumber questfilter{0};

    // Per icon: the index of its entry in the inventory array.
    std::vector<uint32_t> entries;

protected:
    DomValue* MemberValue(uint32_t index) override;

private:
    // The icon building of every placement.
    void BuildIcons();
    // Stacking: the newest icon of each entry hash, and per icon the previous one of its hash.
    std::unordered_map<uint32_t, uint32_t> hashHeads;
    std::vector<uint32_t> hashNext;
};

// The natives unselect(bar) and reselect(bar): set the bar's request for the next paint.
class UiIconbarUnselectNative final : public DomBuiltinOf<UiIconbarUnselectNative> {
public:
    constexpr UiIconbarUnselectNative() {}
    DomValue* Call(DomContext& context, uint32_t argc) override;
};
class UiIconbarReselectNative final : public DomBuiltinOf<UiIconbarReselectNative> {
public:
    constexpr UiIconbarReselectNative() {}
    DomValue* Call(DomContext& context, uint32_t argc) override;
};
