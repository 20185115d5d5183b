#pragma once
// A value behind a mutex that a failure "breaks": when a thread fails fatally (an exception
// unwinds) while it holds the lock, the value may be half-changed, so every later attempt to
// lock answers an error instead of the value. Callers decide what a broken state means for
// them (stop the thread, ignore the request, assume a default).
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

#include "plateforme/resultat.h"

namespace pelmorane::plateforme {

inline constexpr const char* kMutexCasse = "mutex cassé : un fil a échoué en le tenant";

template <class T>
class MutexCassable {
 public:
  class Garde {
   public:
    Garde(Garde&& autre) noexcept
        : proprietaire_(std::exchange(autre.proprietaire_, nullptr)),
          verrou_(std::move(autre.verrou_)),
          exceptions_a_l_entree_(autre.exceptions_a_l_entree_) {}
    Garde& operator=(Garde&&) = delete;
    Garde(const Garde&) = delete;
    Garde& operator=(const Garde&) = delete;
    ~Garde() {
      if (proprietaire_ != nullptr && verrou_.owns_lock() &&
          std::uncaught_exceptions() > exceptions_a_l_entree_) {
        proprietaire_->casse_.store(true);
      }
    }

    T& operator*() { return proprietaire_->valeur_; }
    T* operator->() { return &proprietaire_->valeur_; }
    const T& operator*() const { return proprietaire_->valeur_; }
    const T* operator->() const { return &proprietaire_->valeur_; }

    // For condition variables: wait on it with this lock.
    std::unique_lock<std::mutex>& verrou() { return verrou_; }

   private:
    friend class MutexCassable;
    explicit Garde(MutexCassable& proprietaire)
        : proprietaire_(&proprietaire),
          verrou_(proprietaire.mutex_),
          exceptions_a_l_entree_(std::uncaught_exceptions()) {}

    MutexCassable* proprietaire_;
    std::unique_lock<std::mutex> verrou_;
    int exceptions_a_l_entree_;
  };

  MutexCassable() = default;
  explicit MutexCassable(T valeur) : valeur_(std::move(valeur)) {}
  MutexCassable(const MutexCassable&) = delete;
  MutexCassable& operator=(const MutexCassable&) = delete;

  // The lock with the value, or `kMutexCasse` once a thread failed while holding it.
  Resultat<Garde> verrouiller() {
    Garde garde(*this);
    if (casse_.load()) return echec(kMutexCasse);
    return Resultat<Garde>(std::in_place, std::move(garde));
  }

  bool est_casse() const { return casse_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> casse_{false};
  T valeur_{};
};

}  // namespace pelmorane::plateforme
