// UiDataview: a list box whose lines are built every frame from a JSON array (a database file or a
// script item), filtered, looked up in the game's databases, formatted and passed through a script
// function; it hands the selected row and a copy of its record to scripts.
#pragma once
#include "script/DomBuiltin.h"
#include "script/DomDbItem.h"
#include "script/DomDbResourceHandle.h"
#include "script/DomVar.h"
#include "ui/UiListbox.h"

class DomContext;

// How array entries become records.
enum UiIndexMode : int32_t {
    kUiIndex_Records = 0,      // the entries are the records
    kUiIndex_Prototypes = 2,   // each entry's "pid" names a prototype
    kUiIndex_Quests = 3        // each entry is a quest id
};

class UiDataview : public UiListbox {
public:
    UiDataview();

    int32_t MemberIndex(StringView name) const override;
    String MemberName(uint32_t index) const override;
    uint32_t MemberCount() const override { return kMemberCount; }

    // The data view template copy, the list box's keys, "line-height" again, "resource" (a
    // database path) and "format".
    void ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) override;
    void ApplyTemplate(UiElement* templ) override;
    // The label's placement, then the rows built afresh from the source.
    void Place(const UiTransform& transform, const float area[4], float opacity) override;
    // The list, then after a selection change the selected row and a copy of its record.
    void Paint(UiSystem& ui) override;

    // Builds the lines and row entries from the source; a source that is missing or no array
    // leaves the previous lines. The line function runs in the document's context.
    void BuildRows();
    // Copies the data view's members and rows (and the list box's); the line function only
    // within one document, whose module its code belongs to.
    void CopyFrom(const UiDataview& from);
    // The record of a row as it is now, read again through the source and the index mode; null
    // when the row, its entry or its record no longer exists.
    const JsonValue* RowRecord(uint32_t row) const;

    static constexpr uint32_t kMemberCount = 48;

    DomNumber selectedrow{0};
    DomDbItem selecteditem;
    DomString format;
    DomString filter;
    DomString path;
    DomDbResourceHandle resource;
    DomDbItem data;
    DomString indexmode;
    DomVar linefunc;
    // Per line, the position of its entry in the source array the rows were built from.
    Array<uint32_t> rowEntries;

protected:
    DomValue* MemberValue(uint32_t index) override;

private:
    // Where the rows were taken from: the database held while (and after) they were built, or
    // the data member, then the path inside it.
    struct Source {
        SharedRef database;
        bool fromData = false;
        String path;
        int32_t mode = kUiIndex_Records;
    };
    // The array of a source as it is now, or null.
    const JsonValue* SourceArray(const Source& source) const;
    // The record of an entry by the mode, or null when the lookup finds none.
    static const JsonValue* RecordOf(const JsonValue* entry, int32_t mode);
    // Calls the line function with the line and a copy of the record; the result's text.
    static String CallLineFunction(DomContext& context, DomValue* function, const String& line,
                                   const JsonValue& record);

    Source rowSource;
};

// The native "selectrow"(view, row): selectedrow := row and the selection := integer part of
// row - 1 (none when that is no 32-bit number), for a data view.
class UiSelectRowNative final : public DomBuiltinOf<UiSelectRowNative> {
public:
    constexpr UiSelectRowNative() {}
    DomValue* Call(DomContext& context, uint32_t argc) override;
};

// The native "unselect"(view): the selection is dropped at the view's next Paint.
class UiUnselectNative final : public DomBuiltinOf<UiUnselectNative> {
public:
    constexpr UiUnselectNative() {}
    DomValue* Call(DomContext& context, uint32_t argc) override;
};
