// The operator table: the constant rows and the name lookup.
#include "script/TyOperatorTable.h"

// Rows are indexed directly by operator id, so their order must follow TyOperatorId. The parser
// compares absolute precedences to decide when to reduce a pending operator, and the optimiser
// reads the two flatten flags. A negative precedence leaves an equally strong operator waiting, so
// chained assigns (-5) group from the right, while the marker row's 0 is weaker than the other
// rows and stops reductions.
const TyOperatorInfo kTyOperatorTable[kTyOp_Count] = {
    // precedence, arity, copy first, fresh result, side effect, flatten, flatten all, name
    {0, 0, 0, 0, 0, 0, 0, "()"},
    {1, 2, 0, 0, 0, 1, 1, "seq"},
    {2, 2, 0, 0, 0, 0, 0, "seqgen"},
    {3, 2, 0, 0, 0, 0, 0, "range"},
    {3, 2, 0, 0, 0, 0, 0, "step"},
    {4, 2, 0, 0, 1, 1, 0, "stream-left"},
    {4, 2, 0, 0, 1, 1, 0, "stream-right"},
    {-5, 2, 0, 0, 1, 0, 0, "assign"},
    {-5, 2, 0, 0, 1, 0, 0, "cat-assign"},
    {-5, 2, 0, 0, 1, 0, 0, "add-assign"},
    {-5, 2, 0, 0, 1, 0, 0, "sub-assign"},
    {-5, 2, 0, 0, 1, 0, 0, "mul-assign"},
    {-5, 2, 0, 0, 1, 0, 0, "div-assign"},
    {-5, 2, 0, 0, 1, 0, 0, "mapsto"},
    {-6, 1, 0, 1, 0, 0, 0, "move"},
    {-6, 1, 0, 0, 0, 0, 0, "domainof"},
    {8, 2, 1, 0, 0, 1, 1, "or"},
    {9, 2, 1, 0, 0, 1, 1, "xor"},
    {10, 2, 1, 0, 0, 1, 1, "and"},
    {11, 2, 0, 0, 0, 0, 0, "eq"},
    {11, 2, 0, 0, 0, 0, 0, "neq"},
    {11, 2, 0, 0, 0, 0, 0, "lt"},
    {11, 2, 0, 0, 0, 0, 0, "geq"},
    {11, 2, 0, 0, 0, 0, 0, "leq"},
    {11, 2, 0, 0, 0, 0, 0, "gt"},
    {11, 2, 0, 0, 0, 0, 0, "in"},
    {12, 2, 1, 0, 0, 1, 1, "cat"},
    {12, 2, 1, 0, 0, 1, 1, "add"},
    {12, 2, 1, 0, 0, 1, 0, "sub"},
    {13, 2, 1, 0, 0, 1, 1, "mul"},
    {13, 2, 1, 0, 0, 1, 0, "div"},
    {-14, 1, 1, 0, 0, 1, 1, "neg"},
    {-14, 1, 1, 0, 0, 1, 1, "not"},
    {-14, 1, 0, 0, 1, 1, 1, "inc"},
    {-14, 1, 0, 0, 1, 1, 1, "dec"},
    {-14, 1, 0, 1, 0, 0, 0, "sizeof"},
    {-14, 1, 0, 0, 0, 0, 0, "valueof"},
    {15, 2, 0, 0, 0, 1, 0, "member"},
    {15, 0, 0, 0, 0, 1, 0, "index"},
};

const char* TyOperatorName(int32_t id) {
    // The range test guards the index below: kTyOp_Count, 39, stands for no operator yet and would
    // read one row past the table.
    if (id < 0 || id >= kTyOp_Count)
        return "---";
    return kTyOperatorTable[id].name;
}
