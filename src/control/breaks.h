// Ctrl-Break and DOS critical-error handlers.
#pragma once

namespace korval {

void critical_error_handler();  // vector 24h
void break_handler();           // vector 1Bh; does not return

}  // namespace korval
