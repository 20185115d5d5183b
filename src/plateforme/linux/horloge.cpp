/*
 * Gives the time through one interface with two clocks behind it: the system's, and one driven by
 * hand whose time moves only on request. Sleeping on the second adds the duration to its times and
 * returns without a real wait. Its mutex lets several threads share it.
 */
#include "plateforme/horloge.h"

#include <time.h>

#include <thread>

namespace pelmorane::plateforme {

HorlogeMonotone::time_point HorlogeMonotone::now() noexcept {
  timespec ts{};
  // CLOCK_BOOTTIME also counts the time the machine spends suspended, which CLOCK_MONOTONIC leaves
  // out on Linux.
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

namespace {

class HorlogeSysteme final : public Horloge {
 public:
  Instant monotone() const override { return HorlogeMonotone::now(); }
  InstantMural murale() const override { return std::chrono::system_clock::now(); }
  void dormir(std::chrono::nanoseconds duree) override {
    if (duree > std::chrono::nanoseconds::zero()) std::this_thread::sleep_for(duree);
  }
};

}  // namespace

Horloge& horloge_systeme() {
  static HorlogeSysteme instance;
  return instance;
}

HorlogeFactice::HorlogeFactice(InstantMural depart_mural) : murale_(depart_mural) {}

Instant HorlogeFactice::monotone() const {
  std::lock_guard verrou(mutex_);
  return monotone_;
}

InstantMural HorlogeFactice::murale() const {
  std::lock_guard verrou(mutex_);
  return murale_;
}

void HorlogeFactice::dormir(std::chrono::nanoseconds duree) {
  {
    std::lock_guard verrou(mutex_);
    if (duree > std::chrono::nanoseconds::zero()) {
      monotone_ += duree;
      murale_ += std::chrono::duration_cast<InstantMural::duration>(duree);
      dormi_ += duree;
    }
  }
  // Let the other threads of a test see the new time before the sleeper goes on.
  std::this_thread::yield();
}

bool HorlogeFactice::dormir_sauf_evenement(std::chrono::nanoseconds duree,
                                           const std::function<bool(std::chrono::nanoseconds)>& guet) {
  // An event already there returns true with no time spent; the second look catches one that came
  // during the sleep. guet runs without the mutex held, so it may call this clock.
  if (guet(std::chrono::nanoseconds::zero())) return true;
  dormir(duree);
  return guet(std::chrono::nanoseconds::zero());
}

void HorlogeFactice::avancer(std::chrono::nanoseconds duree) {
  // Unlike dormir, this leaves dormi_ alone and accepts a negative duration, which moves both
  // times back.
  std::lock_guard verrou(mutex_);
  monotone_ += duree;
  murale_ += std::chrono::duration_cast<InstantMural::duration>(duree);
}

void HorlogeFactice::regler_murale(InstantMural instant) {
  std::lock_guard verrou(mutex_);
  // monotone_ stays put, as when the system's date is changed.
  murale_ = instant;
}

std::chrono::nanoseconds HorlogeFactice::temps_dormi() const {
  std::lock_guard verrou(mutex_);
  return dormi_;
}

}  // namespace pelmorane::plateforme
