/*
 * Checks that host::make_audio_source answers a bad spec with null and a message, and a
 * synthesised one with a source and an empty message.
 */
#include "host/audio.h"

#include <gtest/gtest.h>

#include <string>


namespace {


// ---- the factory ----------------------------------------------------------

TEST(AudioFactory, RejectsBadSpecsWithAMessage) {
  // The third field is an amplitude: 1.5 is refused here, while 0 and 0.25 pass in the test below.
  for (const char* source : {"tone", "tone:", "tone:abc", "tone:0", "tone:-5", "tone:440:1.5", "tone:440:",
                           "tone: 440", "file:", "file:/nonexistent/x.wav", "/nonexistent/y.flac"}) {
    // Fresh for each spec, so text left by an earlier failure cannot satisfy the check.
    std::string message;
    EXPECT_EQ(host::make_audio_source(source, false, message), nullptr) << source;
    EXPECT_FALSE(message.empty()) << source;
  }
  std::string message;
  host::make_audio_source("file:/nonexistent/x.wav", false, message);
  EXPECT_NE(message.find("/nonexistent/x.wav"), std::string::npos) << message;
}

TEST(AudioFactory, SynthesisedSourcesNeedNoDevice) {
  // The last spec pins two edges: a fractional frequency and an amplitude of zero are both valid.
  for (const char* source : {"silence", "demo", "tone:440", "tone:440:0.25", "tone:19.5:0"}) {
    std::string message;
    EXPECT_NE(host::make_audio_source(source, false, message), nullptr) << source << ": " << message;
    EXPECT_TRUE(message.empty()) << source;
  }
}

}  // namespace
