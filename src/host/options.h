// The command line of the front end: machine options, then the program's.
#pragma once
