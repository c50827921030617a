// Only in the sanitizer build (KORVAL_SANITIZE): no shared library is ever
// unloaded. SDL unloads its video and audio back ends when it quits, and a
// leak that such a library left is reported at exit from an address that no
// longer names a module ("<unknown module>"), which no suppression can
// match. With the libraries kept, the leak report names them, and
// .ci/lsan.supp can suppress exactly those libraries and nothing of ours.
//
// The executable's definition takes the place of the C library's for every
// library that calls dlclose; the process ends soon after anyway.
extern "C" int dlclose(void*) { return 0; }
