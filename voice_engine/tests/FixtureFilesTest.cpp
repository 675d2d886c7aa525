// A fixture that is not where a test reads it (the tests run from another folder than
// voice_engine/, a file not checked out) fails that test with the file's path; the test then stops
// at its size checks instead of reading past an empty list.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "CodecTestUtil.h"
#include "DspTestSupport.h"
#include "FixtureFiles.h"

namespace {

TEST(FixtureFiles, AMissingFixtureFailsTheTestWithItsPath) {
    EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(codectest::ReadWav("no-such-speech.wav").empty()),
                            "tests/data/codec/no-such-speech.wav");
    EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(codectest::ReadFile("no-such-stream.aac").empty()),
                            "tests/data/codec/no-such-stream.aac");
    EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(dsptest::ReadGolden("no-such-golden.s16").empty()),
                            "tests/data/dsp/no-such-golden.s16");
}

}  // namespace
