// DaeRule: one row of the COLLADA element grammar (an element in one context) and its content model terms.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "scene/data/collada/DaeElementNames.h"

class DaeReader;
struct DaeRule;

// A semantic action: true when it accepted; a required action's false fails the rule.
typedef bool (*DaeAction)(DaeReader& reader);
// A text action: receives the bytes of the element's first text run.
typedef bool (*DaeTextAction)(DaeReader& reader, const char* begin, const char* end);

// An action with its place in the rule's outcome.
struct DaeStep {
    DaeAction action;
    bool required;
};

// The four content forms.
enum DaeContentForm : uint8_t {
    kDaeContent_None,      // at most the start tag's ">"; nothing may stand before the end
    kDaeContent_Elements,  // ">" then the content model
    kDaeContent_Text,      // ">" then one text run for the text action, further runs skipped
    kDaeContent_Scoped,    // ">", mark pushed, asset?, the body, extra*, mark popped
};

// One entry of a content model, with how often it may stand there: once (minimum 1, not
// repeated), x? (0, not repeated), x* (0, repeated), x+ (1), x{2,} (2), x{3,} (3).
struct DaeTerm {
    enum Kind : uint8_t {
        kElement,   // read by rule
        kSkip,      // ~name: consumed unread
        kChoice,    // the first of terms that matches
        kSequence,  // terms in order
        kAction,    // step runs in place (an action inside the body)
    };
    Kind kind = kSequence;
    uint8_t minimum = 1;
    bool repeated = false;
    uint16_t name = 0;
    const DaeRule* rule = nullptr;
    DaeStep step = {nullptr, false};
    std::vector<DaeTerm> terms;
};

// One element in one context. The rule matches the start tag, reads the attributes, runs the
// start actions, the content, the end actions, requires the element end and runs the actions
// placed after it.
struct DaeRule {
    uint16_t name = 0;
    int8_t flag = -1;                 // option flag that skips this element whole, -1 for none
    DaeContentForm form = kDaeContent_None;
    bool optionalContent = false;     // the content's result is ignored
    bool extras = true;               // scoped content skips extra* after the body
    bool popSidScope = false;         // the innermost sid scope goes after the content
    bool restoreOnFailure = false;    // a failed rule un-reads its tokens (the backtracking points)
    std::vector<DaeStep> start;
    std::vector<DaeStep> end;
    std::vector<DaeStep> after;       // after the element end
    DaeTextAction text = nullptr;
    std::vector<DaeTerm> body;        // content model (element and scoped content), in order
};

// Content model builders, for writing the tables as the notation reads.
namespace dae {
// x: the element read by its rule.
DaeTerm One(const DaeRule& rule);
// ~x: the element skipped whole.
DaeTerm Skip(DaeElementName name);
// (a or b or ...).
DaeTerm Choice(std::initializer_list<DaeTerm> alternatives);
// (a, b, ...): a group, for repeating several entries together.
DaeTerm Group(std::initializer_list<DaeTerm> entries);
// An action in the body; required fails the content on false.
DaeTerm Do(DaeAction action, bool required = false);
// x?.
DaeTerm Optional(DaeTerm term);
// x*.
DaeTerm Any(DaeTerm term);
// x+ (minimum 1), x{2,}, x{3,}.
DaeTerm AtLeast(uint8_t minimum, DaeTerm term);
}  // namespace dae
