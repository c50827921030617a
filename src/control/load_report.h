// The lines of the load report that start-up prints in text mode. Every
// error line begins with "*" and is counted in load_errors by the routine
// that prints it.
#pragma once

#include <cstdint>

namespace korval {

void report_missing_environment();   // step 9
void report_ini_result(int16_t r);   // step 11
void print_settings_report();        // step 13
void report_card();                  // step 17
void report_font(int16_t r);         // step 18
void report_symbols(int16_t r);      // step 19
void report_background(int16_t r);   // step 20
void report_hardware_errors();       // step 22
void report_free_memory();           // step 23
// Step 24: the closing block, and the key wait when HOLDERROR asks for it.
void report_load_errors();

}  // namespace korval
