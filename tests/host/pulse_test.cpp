// How capture:NAME and --listen=NAME pick one of the sound server's devices.
#include <gtest/gtest.h>

#include "host/pulse.h"

namespace {

using host::PulseDevice;

// Two null outputs share their description, as PulseAudio gives them.
const std::vector<PulseDevice> kSinks{{"speakers", "Null Output"},
                                      {"phones", "Null Output"},
                                      {"alsa_output.usb-Headset", "USB Headset Analog Stereo"}};

TEST(PulseMatches, ANameOrADescriptionThatOnlyOneDeviceHasPicksIt) {
  struct Case {
    const char* wanted;
    std::vector<std::string> picked;
  };
  const Case cases[] = {
      {"speakers", {"speakers"}},                              // the server's name
      {"PHONES", {"phones"}},                                  // case aside
      {"usb-head", {"alsa_output.usb-Headset"}},               // a part of a name
      {"Analog Stereo", {"alsa_output.usb-Headset"}},          // a part of a description
      {"Null Output", {"speakers", "phones"}},                 // a description two have
      {"s", {"speakers", "phones", "alsa_output.usb-Headset"}},
      {"hdmi", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(host::pulse_matches(kSinks, c.wanted), c.picked) << c.wanted;
}

}  // namespace
