// DaeGrammar: the element grammar's primitives, skipping, content forms and composition over the token stream.
#include "scene/data/collada/DaeReader.h"

#include <cstring>

bool DaeReader::MatchStartTag(uint16_t name) {
    if (Exhausted() || lexer.kind != kToken_StartTag)
        return false;
    elementLine = lexer.line;
    size_t length = size_t(lexer.textEnd - lexer.textBegin);
    if (name >= kDaeElementCount || length != kDaeElementNameLengths[name] ||
        std::memcmp(lexer.textBegin, kDaeElementNames[name], length) != 0)
        return false;
    Advance();
    return true;
}

bool DaeReader::ReadAttributes() {
    while (!Exhausted() && lexer.kind == kToken_AttributeName) {
        AppendAttributeText(lexer.textBegin, lexer.textEnd);
        CloseString();
        Advance();
        while (ReadAttributeValueRun()) {
        }
        CloseString();
    }
    return true;
}

bool DaeReader::ReadAttributeValueRun() {
    if (Exhausted())
        return false;
    if (lexer.kind == kToken_Text)
        AppendAttributeText(lexer.textBegin, lexer.textEnd);
    else if (lexer.kind == kToken_EntityRef)
        AppendEntityChar(lexer.textBegin, lexer.textEnd);
    else
        return false;
    Advance();
    return true;
}

bool DaeReader::SkipAttributes() {
    while (!Exhausted() && lexer.kind == kToken_AttributeName) {
        Advance();
        SkipTextRuns();
    }
    return true;
}

bool DaeReader::SkipOptionalTagClose() {
    if (!Exhausted() && lexer.kind == kToken_StartTagClose)
        Advance();
    return true;
}

bool DaeReader::MatchEndTag() {
    if (Exhausted() || lexer.kind != kToken_EndTag)
        return false;
    Advance();
    return true;
}

bool DaeReader::SkipTextRun() {
    if (Exhausted() || (lexer.kind != kToken_Text && lexer.kind != kToken_EntityRef))
        return false;
    Advance();
    return true;
}

bool DaeReader::SkipTextRuns() {
    if (!SkipTextRun())
        return false;
    while (SkipTextRun()) {
    }
    return true;
}

// The nested form (content: elements skipped by name, attributes, optional content and end;
// else text runs) unrolled into one loop: depth counts the skipped elements whose content is
// being skipped, so no nesting grows the stack.
bool DaeReader::SkipContent() {
    uint32_t skipDepth = 0;
    for (;;) {
        bool skipped = false;
        if (!Exhausted() && lexer.kind == kToken_StartTag) {
            Advance();
            SkipAttributes();
            if (!Exhausted() && lexer.kind == kToken_StartTagClose) {
                Advance();
                ++skipDepth;  // into the element's content
                continue;
            }
            skipped = MatchEndTag();
        }
        if (skipped || SkipTextRuns())
            continue;
        // This level's content ends; the element around it needs its end.
        for (;;) {
            if (skipDepth == 0)
                return true;
            --skipDepth;
            if (MatchEndTag() || SkipTextRuns())
                break;
        }
    }
}

bool DaeReader::SkipOptionalContent() {
    if (Exhausted() || lexer.kind != kToken_StartTagClose)
        return false;
    Advance();
    SkipContent();
    return true;
}

bool DaeReader::SkipElementRest() {
    SkipAttributes();
    SkipOptionalContent();
    return MatchEndTag();
}

bool DaeReader::ReadTextContent(DaeTextAction action) {
    if (Exhausted() || lexer.kind != kToken_StartTagClose)
        return false;
    Advance();
    if (Exhausted() || lexer.kind != kToken_Text)
        return false;
    if (!action || !action(*this, lexer.textBegin, lexer.textEnd))
        return false;
    Advance();
    SkipTextRuns();
    return true;
}

bool DaeReader::RunSteps(const std::vector<DaeStep>& steps, uint16_t name) {
    const DaeStep* step = steps.data();
    for (const DaeStep* last = step + steps.size(); step != last; ++step)
        if (!step->action(*this) && step->required)
            return NoteRefusal(name);
    return true;
}

// End tags are taken whatever their names; the first one that names another element is where
// the reading left the document's structure, which a failure's description starts from.
__attribute__((noinline)) bool DaeReader::MatchElementEnd(uint16_t name) {
    if (!firstMismatch && !Exhausted() && lexer.kind == kToken_EndTag && lexer.textEnd != lexer.textBegin &&
        name < kDaeElementCount) {
        const size_t length = size_t(lexer.textEnd - lexer.textBegin);
        if (length != kDaeElementNameLengths[name] || std::memcmp(lexer.textBegin, kDaeElementNames[name], length) != 0)
            firstMismatch = lexer.tokenStart;
    }
    return MatchEndTag();
}

__attribute__((noinline)) bool DaeReader::NoteRefusal(uint16_t name) {
    if (!Exhausted() && (!refusedAt || lexer.tokenStart >= refusedAt)) {
        refusedAt = lexer.tokenStart;
        refusedName = name;
    }
    return false;
}

// The recursion of nested elements runs through MatchElement, ReadElement and MatchTerm only;
// their frames are kept small (no saved tokens, no iterators) so that the deepest documents
// the depth bound admits fit the loading thread's stack.
bool DaeReader::MatchElement(const DaeRule& rule) {
    if (rule.flag >= 0 && rule.flag < 8 && flags[rule.flag])
        return MatchStartTag(rule.name) && SkipElementRest();
    if (rule.restoreOnFailure)
        return MatchElementRestoring(rule);
    return ReadElement(rule);
}

// Kept apart so that the saved token is not part of every nested element's frame.
__attribute__((noinline)) bool DaeReader::MatchElementRestoring(const DaeRule& rule) {
    XmlLexer<CharRange> saved = lexer;
    if (ReadElement(rule))
        return true;
    lexer = saved;
    return false;
}

bool DaeReader::ReadElement(const DaeRule& rule) {
    if (!MatchStartTag(rule.name))
        return false;
    if (depth >= kDaeMaxElementDepth)
        return StopTooDeep();
    ++depth;
    attributeBase = pool.EntryCount();
    ReadAttributes();
    bool matched = RunSteps(rule.start, rule.name) && (MatchContent(rule) || rule.optionalContent);
    if (matched && rule.popSidScope)
        PopSidScope();
    matched = matched && RunSteps(rule.end, rule.name) && MatchElementEnd(rule.name) && RunSteps(rule.after, rule.name);
    --depth;
    return matched;
}

__attribute__((noinline)) bool DaeReader::StopTooDeep() {
    SetMessage("Elements nested too deeply.");
    halted = true;  // every later test fails, so the root fails too
    return false;
}

bool DaeReader::MatchContent(const DaeRule& rule) {
    switch (rule.form) {
    case kDaeContent_None:
        return SkipOptionalTagClose();
    case kDaeContent_Text:
        return ReadTextContent(rule.text) || NoteRefusal(rule.name);
    case kDaeContent_Elements:
        if (Exhausted() || lexer.kind != kToken_StartTagClose)
            return false;
        Advance();
        return MatchSequence(rule.body.data(), rule.body.size());
    case kDaeContent_Scoped:
        if (Exhausted() || lexer.kind != kToken_StartTagClose)
            return false;
        Advance();
        OpenScope();
        if (!MatchSequence(rule.body.data(), rule.body.size()))
            return false;
        CloseScope(rule.extras);
        return true;
    }
    return false;
}

// The mark pushed, then the optional asset, whose result is ignored.
__attribute__((noinline)) void DaeReader::OpenScope() {
    PushMark();
    MatchElement(DaeAssetRule());
}

// extra* skipped when the row asks for it, then the mark popped.
__attribute__((noinline)) void DaeReader::CloseScope(bool extras) {
    if (extras) {
        while (!Exhausted() && MatchStartTag(kDae_extra) && SkipElementRest()) {
        }
    }
    PopMark();
}

bool DaeReader::MatchSequence(const DaeTerm* term, size_t n) {
    for (const DaeTerm* last = term + n; term != last; ++term)
        if (!MatchTerm(*term))
            return false;
    return true;
}

bool DaeReader::MatchTerm(const DaeTerm& term) {
    if (!term.repeated)
        return MatchItem(term) || term.minimum == 0;
    uint32_t count = 0;
    for (;;) {
        // An exhausted stream ends the repetition with a match once an item has matched.
        if (Exhausted())
            return count > 0 || term.minimum == 0;
        const char* before = lexer.tokenStart;
        if (!MatchItem(term))
            return count >= term.minimum;
        ++count;
        if (lexer.tokenStart == before && !lexer.AtEnd())  // an item that consumed nothing would repeat forever
            return count >= term.minimum;
    }
}

inline bool DaeReader::MatchItem(const DaeTerm& term) {
    switch (term.kind) {
    case DaeTerm::kElement:
        return term.rule && MatchElement(*term.rule);
    case DaeTerm::kSkip:
        return MatchStartTag(term.name) && SkipElementRest();
    case DaeTerm::kChoice: {
        const DaeTerm* alternative = term.terms.data();
        for (const DaeTerm* last = alternative + term.terms.size(); alternative != last; ++alternative)
            if (MatchTerm(*alternative))
                return true;
        return false;
    }
    case DaeTerm::kSequence:
        return MatchSequence(term.terms.data(), term.terms.size());
    case DaeTerm::kAction:
        return term.step.action(*this) || !term.step.required || NoteRefusal(kDaeElementCount);
    }
    return false;
}
