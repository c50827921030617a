#include "control/main.h"

namespace korval {

int main(int, char**) { return 0; }

}  // namespace korval
