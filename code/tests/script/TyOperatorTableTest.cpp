// Operator table: names, associativity and the flag sets the optimiser relies on.
#include "script/TyOperatorTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(TyOperatorTable, NamesAtTheEndsAndBeyond) {
    // 38 is the last id with a row. 39 and -1 lie just outside on either side and give the
    // placeholder "---", so a bad id can still be printed.
    EXPECT_STREQ(TyOperatorName(0), "()");
    EXPECT_STREQ(TyOperatorName(38), "index");
    EXPECT_STREQ(TyOperatorName(39), "---");
    EXPECT_STREQ(TyOperatorName(-1), "---");
    EXPECT_STREQ(TyOperatorName(kTyOp_Add), "add");
    EXPECT_STREQ(TyOperatorName(kTyOp_StreamRight), "stream-right");
}

TEST(TyOperatorTable, AssignmentsAndMapsToAssociateToTheRight) {
    // The loop relies on the ids from Assign to MapsTo being consecutive, and on an id being the
    // index of its row.
    for (int32_t id = kTyOp_Assign; id <= kTyOp_MapsTo; ++id) {
        EXPECT_EQ(kTyOperatorTable[id].precedence, -5) << TyOperatorName(id);
        EXPECT_EQ(kTyOperatorTable[id].sideEffect, 1) << TyOperatorName(id);
    }
    // A positive precedence marks the left-associative operators, in contrast to the -5 above. Mul
    // stands higher than add, so it binds tighter.
    EXPECT_GT(kTyOperatorTable[kTyOp_Sub].precedence, 0);
    EXPECT_LT(kTyOperatorTable[kTyOp_Add].precedence, kTyOperatorTable[kTyOp_Mul].precedence);
}

// The optimiser reads flags 4 and 5 and the arity as the sets below; the table must agree.
TEST(TyOperatorTable, FlagSetsMatchWhatTheOptimiserReads) {
    // The sets list operator ids by number. Renumbering an operator means changing these sets
    // along with the table.
    const std::set<int32_t> flatten = {1, 5, 6, 16, 17, 18, 26, 27, 28, 29, 30, 31, 32, 33, 34, 37, 38};
    const std::set<int32_t> flattenAll = {1, 16, 17, 18, 26, 27, 29, 31, 32, 33, 34};
    const std::set<int32_t> unary = {14, 15, 31, 32, 33, 34, 35, 36};
    const std::set<int32_t> copyFirst = {16, 17, 18, 26, 27, 28, 29, 30, 31, 32};
    const std::set<int32_t> fresh = {14, 35};
    const std::set<int32_t> sideEffect = {5, 6, 7, 8, 9, 10, 11, 12, 13, 33, 34};
    // Going through the whole table checks both directions: a flag missing from a listed id fails,
    // and so does a flag set on an id that is not listed. count() gives 0 or 1, so it compares
    // directly with the flag; the arity has to be turned into a yes or no first.
    for (int32_t id = 0; id < kTyOp_Count; ++id) {
        const TyOperatorInfo& op = kTyOperatorTable[id];
        const std::string name = op.name;
        EXPECT_EQ(op.flatten, flatten.count(id)) << name;
        EXPECT_EQ(op.flattenAll, flattenAll.count(id)) << name;
        EXPECT_EQ(op.arity == 1, unary.count(id) == 1) << name;
        EXPECT_EQ(op.copyFirst, copyFirst.count(id)) << name;
        EXPECT_EQ(op.freshResult, fresh.count(id)) << name;
        EXPECT_EQ(op.sideEffect, sideEffect.count(id)) << name;
    }
    // sub and div merge only a first operand of their own kind.
    EXPECT_EQ(kTyOperatorTable[kTyOp_Sub].flatten, 1);
    EXPECT_EQ(kTyOperatorTable[kTyOp_Sub].flattenAll, 0);
    EXPECT_EQ(kTyOperatorTable[kTyOp_Div].flattenAll, 0);
}
