#include "program/state.h"

namespace korval {

char banner_line[2][80];
int16_t load_errors;
int16_t previous_mode = 1;  // MODE_OSZILOSKOP

}  // namespace korval
