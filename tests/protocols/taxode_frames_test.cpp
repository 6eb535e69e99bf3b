// Real frames, built byte by byte, and the protocol each must be classified as.

#include "protocols/taxode.h"
#include "taxode_frame_cases.h"

#include <gtest/gtest.h>

#include <string>

using namespace frames;

namespace {

class TaxodeFrames : public ::testing::TestWithParam<Case> {
  protected:
    // Loads the definitions once for the suite, because classifyFrame and the name lookups in the
    // tests depend on them.
    static void SetUpTestSuite() { ASSERT_TRUE(loadTaxodes()); }
};

TEST_P(TaxodeFrames, ClassifiesAs) {
    const Case& c = GetParam();
    // Short frames get zero padding first, so a case also shows that padding is not taken for
    // payload.
    const Bytes frame = padded(c.frame);
    const TaxodeId id = classifyFrame(frame.data(), frame.size());
    std::string name, expectedName;
    taxodeFullName(id, name);
    taxodeFullName(c.expected, expectedName);
    // Only the ids decide; names just make a failure readable.
    EXPECT_EQ(id, c.expected) << c.what << ": got " << name << ", expected " << expectedName;
}

INSTANTIATE_TEST_SUITE_P(RealFrames, TaxodeFrames, ::testing::ValuesIn(realFrameCases()));

} // namespace
