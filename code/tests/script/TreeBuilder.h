// Hand-built parse trees for optimiser and code-generator tests, and a compact text of a tree's shape.
#pragma once
#include "core/NumberFormat.h"
#include "script/TyOperatorTable.h"
#include "script/TyTreeNode.h"

#include <initializer_list>
#include <string>

inline TyTreeNode* Num(double x) { return new TyConstantNode(kTyNode_Number, x); }
inline TyTreeNode* Bool(bool b) { return new TyConstantNode(kTyNode_Bool, b ? 1.0 : 0.0); }
inline TyTreeNode* Str(const char* s) { return new TyStringNode(String(s)); }
inline TyTreeNode* Find(const char* name) { return new TyFindMemberNode(String(name)); }

inline TySymbolNode* Sym(int32_t storageClass, int32_t index, DomValue* value = nullptr) {
    TySymbolNode* n = new TySymbolNode(kTyNode_Symbol);
    n->ref.storageClass = storageClass;
    n->ref.index = index;
    n->ref.level = -1;
    n->ref.value = value;
    return n;
}
inline TySymbolNode* Global(int32_t index, DomValue* value = nullptr) { return Sym(kTyStorage_Global, index, value); }
inline TySymbolNode* Local(int32_t index) { return Sym(kTyStorage_Local, index); }
inline TySymbolNode* Arg(int32_t index) { return Sym(kTyStorage_Arg, index); }
inline TySymbolNode* Member(int32_t index, DomValue* value = nullptr) { return Sym(kTyStorage_Member, index, value); }

// A node over children given first to last.
inline TyTreeNode* Over(TyTreeNode* parent, std::initializer_list<TyTreeNode*> children) {
    for (TyTreeNode* c : children)
        parent->AppendChildren(c);
    return parent;
}
inline TyTreeNode* Op(int32_t op, std::initializer_list<TyTreeNode*> children) {
    return Over(new TyOperatorNode(op), children);
}
inline TyTreeNode* Node(int32_t kind, std::initializer_list<TyTreeNode*> children) {
    return Over(TyTreeNode::Create(kind), children);
}
// Sets flag D and returns the node.
inline TyTreeNode* Discarded(TyTreeNode* node) {
    node->discard = 1;
    return node;
}

// "add[g0,2]": operators by name (with "**n" for a count other than 1), numbers and bools by value,
// strings quoted, symbols as class letter and index (g, l, a, m, r, u), "(D)" after discarded nodes.
inline std::string Shape(const TyTreeNode* node) {
    std::string s;
    switch (node->kind) {
    case kTyNode_Number: s = FormatDouble(static_cast<const TyConstantNode*>(node)->value, 1, 17, 6, "-"); break;
    case kTyNode_Bool: s = static_cast<const TyConstantNode*>(node)->value != 0 ? "true" : "false"; break;
    case kTyNode_String: {
        const String& t = static_cast<const TyStringNode*>(node)->text;
        s = "\"" + std::string(t.Data(), t.Length()) + "\"";
        break;
    }
    case kTyNode_Symbol: {
        const TySymbolRef& r = static_cast<const TySymbolNode*>(node)->ref;
        const char* letters = "?ugclatbrm";
        s = std::string(1, r.storageClass >= 0 && r.storageClass <= 9 ? letters[r.storageClass] : '?') +
            std::to_string(r.index);
        break;
    }
    case kTyNode_Operator: {
        const TyOperatorNode* o = static_cast<const TyOperatorNode*>(node);
        s = TyOperatorName(o->op);
        if (o->count != 1)
            s += "**" + std::to_string(o->count);
        break;
    }
    default: s = TyNodeKindName(node->kind); break;
    }
    if (node->discard)
        s += "(D)";
    if (node->firstChild) {
        s += "[";
        for (const TyTreeNode* c = node->firstChild; c; c = c->nextSibling) {
            if (c != node->firstChild)
                s += ",";
            s += Shape(c);
        }
        s += "]";
    }
    return s;
}
