#include "hw/clock.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "hw/cpu.h"

namespace hw::clock {

namespace detail {
Nanos armed_now = 0;
int64_t armed_countdown = 1;
Nanos access_cost = kPortAccessNs;
int64_t countdown = 1;
}  // namespace detail

namespace {

constexpr int kSlots = static_cast<int>(Event::count);
// The real clock looks at the host's clock at least every so many port
// accesses (free accesses do not count).
constexpr int64_t kRealResyncAccesses = 256;
// The longest a real-clock idle wait sleeps when no event is due at all;
// otherwise the wait ends at the first event's time (or within its slack),
// and the VGA's retrace comes every 14.3 ms.
constexpr Nanos kRealMaxSleepNs = 100'000'000;

struct State {
  ClockKind kind = ClockKind::virtual_time;
  std::array<Nanos, kSlots> due{};
  std::array<EventHandler, kSlots> handler{};
  std::array<Nanos, kSlots> slack{};
  std::array<bool, kSlots> look{};  // scheduled by schedule_look: no slack
  Nanos next_due = kNever;
  bool attention = false;
  bool running_events = false;
  std::chrono::steady_clock::time_point origin{};
  HostWait host_wait = nullptr;
  // Real clock: how far machine time runs ahead of the host's since events
  // ran early, until the next idle wait.
  Nanos lead = 0;
  // Real clock: the host time up to which the idle wait under way runs
  // events early (-1: none).
  Nanos reach = -1;
};
State g;

void find_next_due() { g.next_due = *std::min_element(g.due.begin(), g.due.end()); }

// Machine time from here on is `t` plus the accesses counted from `count`.
void set_time(Nanos t, int64_t count) {
  detail::armed_now = t;
  detail::armed_countdown = count;
  detail::countdown = count;
}

void set_now(Nanos t) { set_time(t, detail::countdown); }

// How many accesses may pass before `service` has to look again.
void rearm() {
  Nanos t = now();
  int64_t count;
  if (g.attention || g.next_due <= t) {
    count = 0;
  } else if (g.kind == ClockKind::real) {
    count = kRealResyncAccesses;
  } else if (g.next_due == kNever) {
    count = INT64_MAX / 2;
  } else {
    Nanos gap = g.next_due - t;
    count = (gap + detail::access_cost - 1) / detail::access_cost;
  }
  set_time(t, count);
}

Nanos host_elapsed() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now() - g.origin)
      .count();
}

void follow_host() {
  if (g.kind == ClockKind::real) set_now(std::max(now(), host_elapsed() + g.lead));
}

// Events fire in time order; a handler may schedule its slot again.
void run_due_events() {
  if (g.running_events) return;
  g.running_events = true;
  struct Guard {
    ~Guard() { g.running_events = false; }
  } guard;
  while (g.next_due <= now()) {
    auto slot = std::min_element(g.due.begin(), g.due.end()) - g.due.begin();
    Nanos when = g.due[slot];
    g.due[slot] = kNever;
    find_next_due();
    if (g.handler[slot]) g.handler[slot](when);
  }
}

// Real clock: when the next idle wait ends. The first event that cannot
// wait; one already due (a held timer tick, one that came due while the
// machine worked) waits no longer, since the host is awake now anyway.
Nanos wake_time() {
  Nanos present = host_elapsed();
  Nanos wake = kNever;
  for (int i = 0; i < kSlots; ++i)
    if (g.due[i] != kNever)
      wake = std::min(wake, g.due[i] <= present || g.look[i] ? g.due[i] : g.due[i] + g.slack[i]);
  return wake;
}

// Real clock: wait on the host until its time `until`, in one wait: nothing
// on the machine can change before its next event. Returns the host time
// up to which events may run early (none without a host wait).
Nanos wait_host(Nanos until) {
  Nanos now = host_elapsed();
  Nanos wake = std::min(until, now + kRealMaxSleepNs);
  if (!g.host_wait) {
    if (wake > now) std::this_thread::sleep_until(g.origin + std::chrono::nanoseconds(wake));
    return -1;
  }
  Nanos origin = std::chrono::duration_cast<std::chrono::nanoseconds>(g.origin.time_since_epoch()).count();
  return g.host_wait(origin + wake) - origin;
}

}  // namespace

void reset(ClockKind kind) {
  g = State{};
  g.kind = kind;
  g.due.fill(kNever);
  g.origin = std::chrono::steady_clock::now();
  detail::access_cost = kind == ClockKind::real ? 0 : kPortAccessNs;
  set_time(0, 1);
  rearm();
}

ClockKind kind() { return g.kind; }

void set_handler(Event e, EventHandler fire) { g.handler[static_cast<int>(e)] = fire; }

void set_slack(Event e, Nanos slack) { g.slack[static_cast<int>(e)] = slack; }

void set_host_wait(HostWait wait) { g.host_wait = wait; }

void schedule(Event e, Nanos due) {
  g.due[static_cast<int>(e)] = due;
  g.look[static_cast<int>(e)] = false;
  find_next_due();
  rearm();
}

void schedule_look(Event e, Nanos due) {
  schedule(e, due);
  g.look[static_cast<int>(e)] = true;
}

void cancel(Event e) { schedule(e, kNever); }

Nanos due(Event e) { return g.due[static_cast<int>(e)]; }

void request_attention() {
  g.attention = true;
  set_time(now(), 0);
}

void service() {
  follow_host();
  run_due_events();
  if (g.attention) {
    g.attention = false;
    cpu::deliver_pending();
  }
  rearm();
}

void idle() {
  if (g.kind == ClockKind::virtual_time) {
    if (g.next_due != kNever) set_now(std::max(now(), g.next_due));
    service();
    return;
  }
  // Machine time stands while it is ahead, and the events' times are the
  // host's again from here.
  g.lead = 0;
  Nanos reach = wait_host(wake_time());
  g.reach = reach;
  struct Guard {
    ~Guard() { g.reach = -1; }
  } guard;
  service();
  while (g.next_due <= reach) {
    g.lead = std::max(g.lead, g.next_due - host_elapsed());
    set_now(std::max(now(), g.next_due));
    service();
  }
}

bool comes_in_this_wake(Event e) {
  Nanos due = g.due[static_cast<int>(e)];
  return g.reach >= 0 && due != kNever && due <= g.reach;
}

void delay(Nanos ns) {
  follow_host();
  Nanos until = now() + ns;
  while (now() < until) {
    Nanos step = std::min(until, g.next_due);
    if (g.kind == ClockKind::virtual_time)
      set_now(std::max(now(), step));
    else
      wait_host(step - g.lead);
    service();
  }
}

}  // namespace hw::clock
