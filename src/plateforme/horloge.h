#pragma once
// Clocks and sleeps behind one interface, so that tests run the program's durations
// (600 s, 3,600 s...) without waiting for them.
#include <chrono>
#include <functional>
#include <mutex>

namespace pelmorane::plateforme {

// Monotonic clock that keeps running while the machine is suspended (CLOCK_BOOTTIME):
// durations measured across a sleep of the PC show the sleep.
struct HorlogeMonotone {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<HorlogeMonotone>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept;
};

using Instant = HorlogeMonotone::time_point;
using InstantMural = std::chrono::system_clock::time_point;

class Horloge {
 public:
  virtual ~Horloge() = default;
  virtual Instant monotone() const = 0;
  virtual InstantMural murale() const = 0;
  virtual void dormir(std::chrono::nanoseconds duree) = 0;
  // Sleeps `duree` unless an event comes first: `guet(d)` waits at most d for it and tells
  // whether it came. True when the event ended the sleep. The real clock lets `guet` do the
  // waiting.
  virtual bool dormir_sauf_evenement(std::chrono::nanoseconds duree,
                                     const std::function<bool(std::chrono::nanoseconds)>& guet) {
    return guet(duree);
  }
};

// The real clocks and the real sleep; stateless, shared by the whole program.
Horloge& horloge_systeme();

// A clock that moves only when told: `avancer` moves both clocks, and `dormir` moves them
// by the requested duration and returns at once, so a loop that sleeps runs at full speed.
class HorlogeFactice : public Horloge {
 public:
  explicit HorlogeFactice(InstantMural depart_mural = InstantMural(std::chrono::seconds(1'800'000'000)));
  Instant monotone() const override;
  InstantMural murale() const override;
  void dormir(std::chrono::nanoseconds duree) override;
  // An event already there ends the sleep at once; otherwise the whole duration is slept.
  bool dormir_sauf_evenement(std::chrono::nanoseconds duree,
                             const std::function<bool(std::chrono::nanoseconds)>& guet) override;
  void avancer(std::chrono::nanoseconds duree);
  // Moves the wall clock alone (the user or the network changed the time).
  void regler_murale(InstantMural instant);
  // Total of the sleeps asked for so far.
  std::chrono::nanoseconds temps_dormi() const;

 private:
  mutable std::mutex mutex_;
  Instant monotone_{std::chrono::hours(1)};
  InstantMural murale_;
  std::chrono::nanoseconds dormi_{0};
};

}  // namespace pelmorane::plateforme
