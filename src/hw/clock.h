// Machine time and the device event queue.
//
// Everything on the machine happens at a machine time in nanoseconds since
// power-on. Devices put their next event into one slot each (the timer's
// next tick, the end of the card's block, the next vertical retrace, a
// host event); the clock runs them when machine time reaches them, and only
// from inside a call into hw/ (every port access, video store, key test,
// delay and DOS call). After the events it lets the CPU deliver a pending
// interrupt.
//
// Two clocks drive machine time:
//   virtual: every port access costs `kPortAccessNs`; an idle wait jumps
//            straight to the next event. Deterministic.
//   real:    machine time follows the host's monotonic clock; an idle wait
//            sleeps until the next event (or, given a host wait, runs the
//            events whose input has come early, and keeps that lead).
#pragma once

#include <cstdint>

namespace hw {

using Nanos = int64_t;
inline constexpr Nanos kNanosPerSecond = 1'000'000'000;
inline constexpr Nanos kNever = INT64_MAX;

enum class ClockKind { real, virtual_time };

// The event slots, one per source.
enum class Event { pit, card, vga_frame, keyboard, host, count };

namespace clock {

// Machine time of one ISA port access in the virtual clock.
inline constexpr Nanos kPortAccessNs = 100;

// Called by power-on.
void reset(ClockKind kind);
ClockKind kind();

// Current machine time.
inline Nanos now();

// Devices: set or clear their slot. `fire` runs with the due time when
// machine time reaches it; it may schedule the slot again.
using EventHandler = void (*)(Nanos due);
void set_handler(Event e, EventHandler fire);
void schedule(Event e, Nanos due);
// The same for a second look at something already due (a held timer
// tick): the real clock wakes for it on time, without its slack.
void schedule_look(Event e, Nanos due);
void cancel(Event e);
Nanos due(Event e);

// Real clock: an event whose exact time nothing on the machine depends on
// (the retrace at which the host presents a frame) may wait up to `slack`
// past its time for another event and share that one's wake-up, instead of
// waking the host by itself. The virtual clock runs it on time.
void set_slack(Event e, Nanos slack);

// Real clock: the host's own wait, in place of a plain sleep, for a host
// whose input comes at times of its own (a sound server's deliveries). It
// waits until the host's steady clock (std::chrono::steady_clock, in
// nanoseconds) reaches `until` or until input came, and returns the host
// time up to which events may run at once, because the host has what they
// need already: they run early and share this wake-up, and machine time
// keeps that lead over the host's until the next idle wait. A time already
// past asks for nothing early. Null: a plain sleep.
using HostWait = int64_t (*)(int64_t until);
void set_host_wait(HostWait wait);
// Real clock: whether `e`, as now scheduled, runs early within the idle
// wait under way, so that what its present run would show the host is
// replaced before the host can see it (two frames in one wake-up).
bool comes_in_this_wake(Event e);

// The CPU and the PIC: something may be deliverable; check at the next point.
void request_attention();

// Runs due events and pending interrupts now. Called by the functions below.
[[gnu::cold]] void service();

namespace detail {
// Machine time is the time at which the countdown was last set plus one
// access for every count since, so that a port access only counts down.
extern Nanos armed_now;
extern int64_t armed_countdown;
extern Nanos access_cost;   // kPortAccessNs in the virtual clock, 0 in the real one
extern int64_t countdown;   // accesses left until `service` must run
}  // namespace detail

// Every port access: advances machine time by one access and services the
// queue when something is due. Inline: it is on the pixel path.
inline void port_access() {
  if (--detail::countdown <= 0) [[unlikely]]
    service();
}
// Video stores and other free accesses: no machine time. They run what is
// waiting already (an interrupt the CPU or PIC asked for, an event due
// now), but do not count toward the next look at the queue: machine time
// moves only at port accesses, so nothing can come due between them in the
// virtual clock, and the real clock looks at the host's clock every 256
// port accesses. Not counting them keeps the pixel path (cli, port write,
// store, popf) to one update of the countdown.
inline void free_access() {
  if (detail::countdown <= 0) [[unlikely]]
    service();
}
// Idle waits (a key test that found no key, a wait for a block): nothing
// will change until the next event, so go there (or, on the real clock, to
// the events the host wait lets run early).
void idle();
// Wait this much machine time, running events and interrupts on the way.
void delay(Nanos ns);

inline Nanos now() {
  return detail::armed_now + (detail::armed_countdown - detail::countdown) * detail::access_cost;
}

}  // namespace clock
}  // namespace hw
