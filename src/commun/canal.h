#pragma once
// A one-way channel of values between two threads: values arrive in the order sent, the
// receiver waits without polling, and each side learns when the other has gone (the
// sender's end dropped closes the channel; a send to a dropped receiver fails).
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace pelmorane {

namespace detail {
template <class T>
struct EtatDuCanal {
  std::mutex mutex;
  std::condition_variable arrivee;
  std::deque<T> valeurs;
  bool emetteur_parti = false;
  bool recepteur_parti = false;
};
}  // namespace detail

template <class T>
class Recepteur;

template <class T>
class Emetteur {
 public:
  Emetteur(Emetteur&&) noexcept = default;
  Emetteur& operator=(Emetteur&& autre) noexcept {
    if (this != &autre) {
      fermer();
      etat_ = std::move(autre.etat_);
    }
    return *this;
  }
  ~Emetteur() { fermer(); }

  // False when the receiver has gone: the value is lost.
  bool envoyer(T valeur) {
    if (!etat_) return false;
    {
      std::lock_guard verrou(etat_->mutex);
      if (etat_->recepteur_parti) return false;
      etat_->valeurs.push_back(std::move(valeur));
    }
    etat_->arrivee.notify_one();
    return true;
  }

 private:
  template <class U>
  friend std::pair<Emetteur<U>, Recepteur<U>> creer_un_canal();
  explicit Emetteur(std::shared_ptr<detail::EtatDuCanal<T>> etat) : etat_(std::move(etat)) {}
  void fermer() {
    if (!etat_) return;
    {
      std::lock_guard verrou(etat_->mutex);
      etat_->emetteur_parti = true;
    }
    etat_->arrivee.notify_all();
    etat_.reset();
  }
  std::shared_ptr<detail::EtatDuCanal<T>> etat_;
};

template <class T>
class Recepteur {
 public:
  Recepteur(Recepteur&&) noexcept = default;
  Recepteur& operator=(Recepteur&&) noexcept = delete;
  ~Recepteur() {
    if (!etat_) return;
    std::lock_guard verrou(etat_->mutex);
    etat_->recepteur_parti = true;
    etat_->valeurs.clear();
  }

  // The next value; none once the channel is closed and empty.
  std::optional<T> recevoir() {
    std::unique_lock verrou(etat_->mutex);
    etat_->arrivee.wait(verrou, [&] { return !etat_->valeurs.empty() || etat_->emetteur_parti; });
    return prendre();
  }

  enum class Echec { Delai, Ferme };
  struct Reception {
    std::optional<T> valeur;
    // Meaningful when there is no value.
    Echec echec = Echec::Delai;
  };

  // The next value within `delai`; otherwise why none came.
  Reception recevoir_pendant(std::chrono::nanoseconds delai) {
    std::unique_lock verrou(etat_->mutex);
    const bool pret = etat_->arrivee.wait_for(
        verrou, delai, [&] { return !etat_->valeurs.empty() || etat_->emetteur_parti; });
    if (!pret) return {std::nullopt, Echec::Delai};
    auto valeur = prendre();
    return {std::move(valeur), Echec::Ferme};
  }

 private:
  template <class U>
  friend std::pair<Emetteur<U>, Recepteur<U>> creer_un_canal();
  explicit Recepteur(std::shared_ptr<detail::EtatDuCanal<T>> etat) : etat_(std::move(etat)) {}
  std::optional<T> prendre() {
    if (etat_->valeurs.empty()) return std::nullopt;
    T valeur = std::move(etat_->valeurs.front());
    etat_->valeurs.pop_front();
    return valeur;
  }
  std::shared_ptr<detail::EtatDuCanal<T>> etat_;
};

template <class T>
std::pair<Emetteur<T>, Recepteur<T>> creer_un_canal() {
  auto etat = std::make_shared<detail::EtatDuCanal<T>>();
  return {Emetteur<T>(etat), Recepteur<T>(etat)};
}

}  // namespace pelmorane
