#include "hw/clock.h"

#include <gtest/gtest.h>

#include "hw/machine.h"
#include "hw/ports.h"

namespace {

TEST(Clock, VirtualPortAccessCostsFixedTime) {
  hw::power_on({});
  hw::Nanos before = hw::clock::now();
  for (int i = 0; i < 10; ++i) hw::inb(0x300);
  EXPECT_EQ(hw::clock::now() - before, 10 * hw::clock::kPortAccessNs);
}

}  // namespace
