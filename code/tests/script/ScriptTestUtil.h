// Helpers for script value tests: calling values with arguments and reading results as text.
#pragma once
#include "script/DomContext.h"
#include "script/DomValue.h"

#include <initializer_list>
#include <string>

// Pushes the arguments (first deepest), calls the callee, pops them again; returns the result.
inline DomValue* CallWith(DomContext& context, DomValue* callee, std::initializer_list<DomValue*> args) {
    for (DomValue* arg : args)
        context.Push(arg);
    DomValue* result = callee->Call(context, uint32_t(args.size()));
    context.Pop(uint32_t(args.size()));
    return result;
}

// A member function called with its receiver first.
inline DomValue* CallMember(DomContext& context, DomValue* receiver, const char* name,
                            std::initializer_list<DomValue*> args) {
    DomValue* member = receiver->MemberByName(context, name, false);
    context.Push(member);
    context.Push(receiver);
    for (DomValue* arg : args)
        context.Push(arg);
    uint32_t argc = uint32_t(args.size()) + 1;
    DomValue* result = member->ValueOf()->CallMethod(context, argc);
    context.Pop(argc + 1);
    return result;
}

// The value's text as a standard string.
inline std::string Text(const DomValue* value) {
    String text = value->ToString();
    return std::string(text.Data(), text.Length());
}
