#include "host/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

namespace host::terminal {
namespace {

struct State {
  bool raw = false;
  termios saved{};
};
State g;
volatile sig_atomic_t g_break_asked = 0;
volatile sig_atomic_t g_finish_on_end = 0;
volatile sig_atomic_t g_end_asked = 0;

// Escape sequences after ESC: CSI "[..." and SS3 "O..." forms of xterm,
// and the Linux console's "[[A".."[[E" for F1..F5.
struct Sequence {
  std::string_view bytes;
  uint16_t code;
};
const std::array<Sequence, 34> kSequences = {{
    {"[A", kUp}, {"[B", kDown}, {"[C", kRight}, {"[D", kLeft},
    {"OA", kUp}, {"OB", kDown}, {"OC", kRight}, {"OD", kLeft},
    {"[5~", kPgUp}, {"[6~", kPgDn},
    {"OP", 0x3B00}, {"OQ", 0x3C00}, {"OR", 0x3D00}, {"OS", 0x3E00},
    {"[11~", 0x3B00}, {"[12~", 0x3C00}, {"[13~", 0x3D00}, {"[14~", 0x3E00},
    {"[[A", 0x3B00}, {"[[B", 0x3C00}, {"[[C", 0x3D00}, {"[[D", 0x3E00}, {"[[E", 0x3F00},
    {"[15~", 0x3F00}, {"[17~", 0x4000}, {"[18~", 0x4100}, {"[19~", 0x4200},
    {"[20~", 0x4300}, {"[21~", 0x4400}, {"[23~", 0x8500}, {"[24~", 0x8600},
    {"OM", kEnter}, {"[H", 0x4700}, {"[F", 0x4F00},
}};

void restore_now() {
  if (g.raw) tcsetattr(STDIN_FILENO, TCSANOW, &g.saved);
  g.raw = false;
}

void on_interrupt(int) {
  if (g_break_asked) {
    restore_now();
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
  }
  g_break_asked = 1;
}

void on_end(int sig) {
  if (g_finish_on_end && !g_end_asked && sig != SIGABRT) {
    g_end_asked = sig;
    return;
  }
  restore_now();
  signal(sig, SIG_DFL);
  raise(sig);
}

// The length of a sequence after ESC at `rest`, when it is one we know.
size_t match_sequence(std::string_view rest, uint16_t& code) {
  for (const auto& s : kSequences)
    if (rest.starts_with(s.bytes)) {
      code = s.code;
      return s.bytes.size();
    }
  return 0;
}

// An unknown CSI sequence: skip to its final byte (0x40..0x7E).
size_t skip_csi(std::string_view rest) {
  if (!rest.starts_with("[")) return 0;
  size_t i = 1;
  while (i < rest.size() && (rest[i] < 0x40 || rest[i] > 0x7E)) ++i;
  return i < rest.size() ? i + 1 : rest.size();
}

}  // namespace

// Every signal whose default action ends the process, apart from the
// faults of the process itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL), which the
// sanitizers report and for which no handler can be trusted to run: the
// terminal is given back its settings before the process goes.
void catch_signals() {
  signal(SIGINT, on_interrupt);
  for (int sig : {SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGABRT, SIGALRM, SIGUSR1, SIGUSR2,
                  SIGXCPU, SIGVTALRM, SIGPROF})
    signal(sig, on_end);
  // A file grown past the size limit fails its write (EFBIG), which the
  // writer reports like a full disk, instead of ending the process.
  signal(SIGXFSZ, SIG_IGN);
}

void finish_on_signals() { g_finish_on_end = 1; }

int end_signal() { return g_end_asked; }

void end_by(int sig) {
  restore_now();
  signal(sig, SIG_DFL);
  raise(sig);
}

bool take_break() {
  if (!g_break_asked) return false;
  g_break_asked = 0;
  return true;
}

bool start_keys() {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g.saved) != 0) return false;
  termios raw = g.saved;
  raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~(ICRNL | IXON);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
  g.raw = true;
  std::atexit(restore_now);
  return true;
}

void restore() { restore_now(); }

bool typing() { return g.raw; }

void poll(std::vector<Key>& keys) {
  if (!g.raw) return;
  std::array<char, 256> buffer;
  ssize_t n = read(STDIN_FILENO, buffer.data(), buffer.size());
  if (n > 0) decode({buffer.data(), static_cast<size_t>(n)}, keys);
}

void decode(std::string_view bytes, std::vector<Key>& keys) {
  size_t i = 0;
  while (i < bytes.size()) {
    char c = bytes[i++];
    if (c == 0x1B) {
      std::string_view rest = bytes.substr(i);
      uint16_t code = 0;
      if (size_t n = match_sequence(rest, code)) {
        keys.push_back({code});
        i += n;
      } else if (size_t skip = skip_csi(rest)) {
        i += skip;
      } else if (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') {
        keys.push_back({alt_digit(rest[0] - '0')});
        ++i;
      } else {
        keys.push_back({kEsc});
      }
    } else if (c == '\r' || c == '\n') {
      keys.push_back({kEnter});
    } else if (c == '\t') {
      keys.push_back({kTab});
    } else if (c == 0x7F || c == 0x08) {
      keys.push_back({kBackspace});
    } else if (auto code = char_key(c)) {
      keys.push_back({*code});
    }
  }
}

}  // namespace host::terminal
