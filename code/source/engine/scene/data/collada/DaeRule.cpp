// DaeRule: the content model builders.
#include "scene/data/collada/DaeRule.h"

namespace dae {

DaeTerm One(const DaeRule& rule) {
    DaeTerm t;
    t.kind = DaeTerm::kElement;
    // Only the address is kept, so the rule must outlive every term built from it.
    t.rule = &rule;
    t.name = rule.name;
    return t;
}

DaeTerm Skip(DaeElementName name) {
    DaeTerm t;
    t.kind = DaeTerm::kSkip;
    t.name = name;
    return t;
}

DaeTerm Choice(std::initializer_list<DaeTerm> alternatives) {
    DaeTerm t;
    t.kind = DaeTerm::kChoice;
    // The list's elements are const, so each alternative is copied along with its nested terms.
    t.terms.assign(alternatives.begin(), alternatives.end());
    return t;
}

DaeTerm Group(std::initializer_list<DaeTerm> entries) {
    DaeTerm t;
    t.kind = DaeTerm::kSequence;
    t.terms.assign(entries.begin(), entries.end());
    return t;
}

DaeTerm Do(DaeAction action, bool required) {
    DaeTerm t;
    t.kind = DaeTerm::kAction;
    t.step = {action, required};
    return t;
}

DaeTerm Optional(DaeTerm term) {
    // Both fields are overwritten, not combined: Optional(AtLeast(2, x)) ends as plain x?, with
    // minimum 0 and no repeat.
    term.minimum = 0;
    term.repeated = false;
    return term;
}

DaeTerm Any(DaeTerm term) {
    term.minimum = 0;
    term.repeated = true;
    return term;
}

DaeTerm AtLeast(uint8_t minimum, DaeTerm term) {
    // There is no upper bound, and a minimum of 0 gives the same term as Any.
    term.minimum = minimum;
    term.repeated = true;
    return term;
}

}  // namespace dae
