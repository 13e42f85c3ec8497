// DtSkinController and DtMorphController: clearing, skin validation, re-basing and the skin form.
#include "scene/data/DtSkinController.h"

#include <cstring>

#include "scene/data/DtBinaryIo.h"
#include "scene/data/DtMeshdata.h"

// Holds the behaviour of the skin and morph controllers: resetting both, and checking, re-basing
// and storing the skin. Mat34FromRows converts twelve floats laid out in rows, with the
// translation at indices 3, 7 and 11, and Transform uses it for the inverse it is given. ReadForm
// and WriteForm must name the same fields in the same order, as the form has no field markers.
// ReadForm neither validates nor links the base mesh, so Validate is a separate step, and it
// compares position counts only once baseMesh is set.
Mat34 Mat34FromRows(const float* rows) {
    Mat34 r;
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            r.linear.At(row, c) = rows[row * 4 + c];
    r.translation = {rows[3], rows[7], rows[11]};
    return r;
}

DtSkinController::DtSkinController() : baseMeshIndex(-1), bindShape(Mat34::Identity()) {}

StringView DtSkinController::TypeName() const { return "DtSkinController"; }

void DtSkinController::Clear() {
    baseMesh.Reset();
    baseMeshIndex = -1;
    bindShape = Mat34::Identity();
    jointNameRecords.Clear();
    jointNameBytes.Clear();
    inverseBindMatrices.Clear();
    weightRanges.Clear();
    weights.Clear();
    influenceRanges.Clear();
    influences.Clear();
}

namespace {

// A successful Validate does not clear lastError, so the text is meaningful only right after a
// false answer.
bool Fail(String& lastError, const char* message) {
    lastError = message;
    return false;
}

// True when every (first, count) pair lies inside an array of the given length.
bool RangesInside(const Array<uint32_t>& ranges, uint32_t length) {
    // The i + 1 bound keeps an odd last word from being read as half a pair.
    for (uint32_t i = 0; i + 1 < ranges.Count(); i += 2)
        if (uint64_t(ranges[i]) + ranges[i + 1] > length)
            return false;
    return true;
}

}  // namespace

bool DtSkinController::Validate() {
    // Halving rounds down: 5 words count as 2 joints and would match 2 matrices. The uneven-length
    // check below catches such arrays.
    const uint32_t joints = jointNameRecords.Count() / 2;
    if (joints != inverseBindMatrices.Count())
        return Fail(lastError, "Size mismatch of names and inverse bind matrices.");
    if (weightRanges.Count() / 2 != influenceRanges.Count() / 2)
        return Fail(lastError, "Size mismatch of weights and indices.");
    // Ranges every consumer walks: names inside their bytes, weight and influence ranges inside
    // their arrays, pair arrays whole.
    if ((jointNameRecords.Count() | weightRanges.Count() | influenceRanges.Count()) & 1)
        return Fail(lastError, "Range array of uneven length.");
    for (uint32_t j = 0; j < joints; ++j) {
        // The bounds test comes first, so memchr searches only bytes that exist. A non-empty name
        // must hold its NUL within its own length; a name of length 0 needs none.
        uint64_t start = jointNameRecords[2 * j], length = jointNameRecords[2 * j + 1];
        if (start + length > jointNameBytes.Count() ||
            (length && !std::memchr(jointNameBytes.Data() + start, 0, size_t(length))))
            return Fail(lastError, "Joint name record out of bounds.");
    }
    // A skin without weights is valid. Influence ranges are empty as well by now, and returning
    // here keeps 2 * positions - 2 below from wrapping.
    if (weightRanges.IsEmpty())
        return true;
    if (!RangesInside(weightRanges, weights.Count()))
        return Fail(lastError, "Weight range out of bounds.");
    if (!RangesInside(influenceRanges, influences.Count()))
        return Fail(lastError, "Influence range out of bounds.");
    const uint32_t positions = weightRanges.Count() / 2;
    // Without a linked base mesh this comparison is skipped, so the rest can still be checked.
    if (baseMesh && positions != baseMesh.As<DtMeshdata>()->positions.Count())
        return Fail(lastError, "Size mismatch of weights and base mesh positions.");
    // A position's weights and joint indices are read in parallel, so the counts must agree; the
    // starts may differ, as the arrays are separate.
    for (uint32_t p = 0; p < positions; ++p)
        if (influenceRanges[2 * p + 1] != weightRanges[2 * p + 1])
            return Fail(lastError, "Size mismatch in sub-array of weights and indices.");
    // Ranges are known to fit, so the sum cannot wrap. A last pair of (8, 4) gives end 12, and
    // influences 0 to 11 must each name a joint.
    const uint32_t end = influenceRanges[2 * positions - 2] + influenceRanges[2 * positions - 1];
    for (uint32_t i = 0; i < end; ++i)
        if (influences[i] >= joints)
            return Fail(lastError, "Influence index out of bounds.");
    return true;
}

void DtSkinController::Transform(const Mat34& m, const float* inverseRows) {
    const Mat34 inverse = Mat34FromRows(inverseRows);
    // Wrapping each matrix between m and its inverse keeps chains consistent: in a product of two
    // re-based matrices the inner inverse and m cancel, leaving the re-based product. An identity
    // bind shape stays the identity.
    bindShape = Mat34::Multiply(Mat34::Multiply(m, bindShape), inverse);
    for (Mat34& matrix : inverseBindMatrices)
        matrix = Mat34::Multiply(Mat34::Multiply(m, matrix), inverse);
}

bool DtSkinController::ReadForm(Stream& stream) {
    uint32_t tag = 0;
    if (!DtReadU32(stream, tag))
        return false;
    // The tag word has been consumed by then, so the stream stands just behind it.
    if (tag != kSkinTag)
        return true;
    // Reading stops at the first failure, and fields read before it keep their new values. Twelve
    // floats from linear.m take in the translation too, so it must directly follow the nine linear
    // ones.
    return DtReadI32(stream, baseMeshIndex) && DtReadFloats(stream, bindShape.linear.m, 12) &&
           DtReadWordArray(stream, jointNameRecords) && stream.ReadArray(jointNameBytes) &&
           DtReadWordArray(stream, inverseBindMatrices) && DtReadWordArray(stream, weightRanges) &&
           DtReadWordArray(stream, weights) && DtReadWordArray(stream, influenceRanges) &&
           DtReadWordArray(stream, influences);
}

void DtSkinController::WriteForm(Stream& stream) const {
    DtWriteU32(stream, kSkinTag);
    DtWriteI32(stream, baseMeshIndex);
    DtWriteFloats(stream, bindShape.linear.m, 12);
    DtWriteWordArray(stream, jointNameRecords);
    stream.WriteArray(jointNameBytes);
    DtWriteWordArray(stream, inverseBindMatrices);
    DtWriteWordArray(stream, weightRanges);
    DtWriteWordArray(stream, weights);
    DtWriteWordArray(stream, influenceRanges);
    DtWriteWordArray(stream, influences);
}

DtMorphController::DtMorphController()
    : baseMeshIndex(-1), normalized(1), firstWeight(-1), weightCount(0) {}

StringView DtMorphController::TypeName() const { return "DtMorphController"; }

// Repeats the constructor's defaults by hand, so a default changed there must be changed here as
// well.
void DtMorphController::Clear() {
    baseMesh.Reset();
    baseMeshIndex = -1;
    normalized = 1;
    targetNameRecords.Clear();
    targetNameBytes.Clear();
    targetMeshes.Clear();
    targetMeshIndices.Clear();
    firstWeight = -1;
    weightCount = 0;
}
