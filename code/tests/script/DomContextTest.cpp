// Script context: arena chunks, frames, register save stacks, the operand stack, value constructors.
#include "ScriptTestUtil.h"
#include "script/DomDomain.h"
#include "script/DomString.h"
#include "script/DomValues.h"

#include <gtest/gtest.h>

namespace {
// Counts its destructions, to see which values a frame release destroys.
class Counted final : public DomValue {
public:
    // The counter is borrowed, not owned, and must outlive the value because the destructor writes
    // through it.
    explicit Counted(int* destroyed) : destroyed(destroyed) {}
    ~Counted() override { ++*destroyed; }

private:
    int* destroyed;
};
}

TEST(DomContext, StartsWithoutAChunk) {
    DomContext context;
    // An offset equal to the chunk size together with index -1 looks like a full chunk, so the
    // first request does not fit and opens chunk 0.
    EXPECT_EQ(context.ArenaOffset(), 16384u);
    EXPECT_EQ(context.ChunkIndex(), -1);
    EXPECT_EQ(context.ChunkCount(), 0u);
    context.ReleaseFrame();
    EXPECT_EQ(context.ArenaOffset(), 16384u) << "a context that never allocated stays as it was";
    EXPECT_EQ(context.ChunkIndex(), -1);
    EXPECT_EQ(context.PopRegister(0), 0.0) << "an empty save stack gives 0";
    EXPECT_EQ(context.PopArgumentBase(), 0u);
}

TEST(DomContext, ChunkRolloverAndFrameRelease) {
    DomContext context;
    // Leaves 384 of the 16384 bytes in chunk 0: room for a small value, but not for the 1000 bytes
    // requested later.
    uint8_t* first = static_cast<uint8_t*>(context.Allocate(16000));
    EXPECT_EQ(context.ChunkIndex(), 0) << "the first allocation opens chunk 0";
    EXPECT_EQ(context.ArenaOffset(), 16000u);

    context.PushFrameMark();
    // Declared after the context and so gone before it: the counted values have to be released
    // before the test ends.
    int destroyed = 0;
    // Placement new leaves destruction to someone else. RecordValue puts the value on the list
    // that ReleaseFrame destroys; the raw 1000 bytes below are simply rewound.
    context.RecordValue(new (context.Allocate(sizeof(Counted))) Counted(&destroyed));
    context.Allocate(1000);
    EXPECT_EQ(context.ChunkIndex(), 1) << "a request that does not fit opens the next chunk";
    EXPECT_EQ(context.ArenaOffset(), 1000u) << "the rest of chunk 0 stays unused";
    EXPECT_EQ(context.ChunkCount(), 2u);
    // This value lies in chunk 1 while the first lies in chunk 0, so the release has to reach
    // values in both.
    context.RecordValue(new (context.Allocate(sizeof(Counted))) Counted(&destroyed));
    EXPECT_EQ(context.ValueCount(), 2u);

    context.ReleaseFrame();
    EXPECT_EQ(destroyed, 2) << "the frame's values are destroyed";
    EXPECT_EQ(context.ValueCount(), 0u);
    EXPECT_EQ(context.ChunkIndex(), 0) << "the arena rewinds to the mark";
    EXPECT_EQ(context.ArenaOffset(), 16000u);
    EXPECT_EQ(context.ChunkCount(), 2u) << "chunks stay for reuse";
    EXPECT_EQ(context.FrameCount(), 1u) << "the mark stays until it is popped";
    context.PopFrameMark();

    // The arena is back at 16000, so 1000 bytes again do not fit and the position moves on to
    // chunk 1.
    context.Allocate(1000);
    uint8_t* reused = static_cast<uint8_t*>(context.Allocate(8));
    EXPECT_EQ(context.ChunkCount(), 2u) << "the second chunk is reused, not taken again";
    // Had the 8 bytes come from chunk 0, they would start exactly at this address.
    EXPECT_NE(reused, first + 16000);

    context.ReleaseFrame();  // without a mark: everything goes, back to the start of chunk 0
    EXPECT_EQ(context.ArenaOffset(), 0u);
    EXPECT_EQ(context.ChunkIndex(), 0);
    EXPECT_EQ(context.Allocate(8), static_cast<void*>(first));
}

TEST(DomContext, RequestsAboveTheChunkSizeUseTheHeap) {
    DomContext context;
    context.Allocate(100);
    context.PushFrameMark();
    uint8_t* big = static_cast<uint8_t*>(context.Allocate(20000));
    ASSERT_NE(big, nullptr);
    big[0] = 1;
    big[19999] = 2;  // the whole block is usable (ASan checks it)
    EXPECT_EQ(context.ChunkIndex(), 0) << "the arena position is not touched";
    // 100 bytes are rounded up to 104, the next multiple of 8, and the large block adds nothing.
    EXPECT_EQ(context.ArenaOffset(), 104u);
    context.ReleaseFrame();  // frees the block (the leak checker would see it otherwise)
    context.PopFrameMark();
    // One byte above the chunk size, the smallest request that goes to the heap.
    context.Allocate(16385);  // freed by the context's destruction
}

TEST(DomContext, OperandStackAndRegisters) {
    DomContext context;
    context.Push(&gDomNil);
    context.Push(&gDomTrue);
    context.Push(&gDomFalse);
    // With three arguments, index 0 is the one pushed first and index 2 the one pushed last.
    EXPECT_EQ(context.Argument(3, 0), static_cast<DomValue*>(&gDomNil));
    EXPECT_EQ(context.Argument(3, 2), static_cast<DomValue*>(&gDomFalse));
    context.Pop(5);
    EXPECT_EQ(context.StackCount(), 0u) << "popping more than there is empties the stack";

    context.PushRegister(1, 2.5);
    context.PushRegister(1, 3.5);
    EXPECT_EQ(context.PopRegister(0), 0.0) << "registers have their own stacks";
    EXPECT_EQ(context.PopRegister(1), 3.5);
    EXPECT_EQ(context.PopRegister(1), 2.5);
    EXPECT_EQ(context.PopRegister(1), 0.0);
}

TEST(DomContext, ValueConstructors) {
    DomContext context;
    const String longText("a text of more than fifteen characters");
    EXPECT_EQ(Text(context.NewString(longText)), Text(context.NewStringFromCStr(longText.CStr())));
    EXPECT_EQ(Text(context.NewCharString('q')), "q");
    EXPECT_EQ(Text(context.NewEmptyString()), "");
    // 0.1f widened to double is not the double 0.1, so the expected value has to take the same
    // detour through float.
    EXPECT_EQ(context.NewNumber(0.1f)->ToNumber(), double(0.1f)) << "numbers are single-precision widened";
    EXPECT_EQ(context.NewVar()->ValueOf(), &gDomNil);
    // The five are the two long strings, the one-character string, the empty string and the var.
    EXPECT_EQ(context.ValueCount(), 5u) << "everything but the number is recorded";

    // gDomTrue is a shared object, so the clone must be a different object with the same truth
    // value.
    DomValue* copy = context.NewClone(&gDomTrue);
    EXPECT_NE(copy, static_cast<DomValue*>(&gDomTrue));
    EXPECT_TRUE(copy->ToBool());

    EXPECT_EQ(context.PushString(StringView("four")), 4u);
    context.PushNumber(7.0);
    context.PushClone(context.StackAt(0));
    EXPECT_EQ(context.StackCount(), 3u);
    EXPECT_EQ(Text(context.StackAt(2)), "four");
    EXPECT_NE(context.StackAt(2), context.StackAt(0));
    EXPECT_EQ(context.StackAt(1)->ToNumber(), 7.0);
    context.ReleaseFrame();
    EXPECT_EQ(context.StackCount(), 0u) << "releasing without a frame empties the operand stack";
    EXPECT_EQ(context.ValueCount(), 0u);
}
