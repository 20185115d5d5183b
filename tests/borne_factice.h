/*
 * Stands in for the application by turning each request into a record that a test reads back.
 * Handlers call the overridden methods, possibly from background threads, and the test reads
 * copies of the exits, restarts, window operations and emissions. One mutex guards those records
 * and the set of open windows, and a condition variable announces new exit requests. The public
 * members are handed out without that mutex, so a test sets them up before it starts work on other
 * threads.
 */
#pragma once
// A running application for the shell core's handlers, without a display: it records exit
// and restart requests and what was done to which window, and holds the states a test
// gives it.
#include <condition_variable>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "coquille/borne.h"
#include "plateforme/horloge.h"

namespace pelmorane::test {

class BorneFactice : public Borne {
 public:
  explicit BorneFactice(backend::AdresseDuMoteur adresse = {"127.0.0.1", 1}) : adresse_(std::move(adresse)) {}

  // What the test sets up.
  std::optional<backend::Supervisor> sup;
  // While this is empty, portail() returns null, which lets a test play an application whose state
  // is not there yet. The other optional members work the same way.
  std::optional<update_gate::UpdateGate> gate;
  std::unique_ptr<veille::GardeDeVeille> garde;
  std::optional<maj_en_fond::MiseAJourEnFond> maj;
  // Borrowed, not owned: the test keeps the service alive for as long as handlers may ask for it.
  mise_a_jour::ServiceDeMiseAJour* service_maj = nullptr;
  std::filesystem::path dossier;
  plateforme::HorlogeFactice horloge_factice;

  // A window must be opened here before it can be shown, restored or focused; otherwise those
  // requests fail.
  void ouvrir(const std::string& label) {
    std::lock_guard verrou(mutex_);
    fenetres_.insert(label);
  }

  // What the handlers did.
  std::vector<std::optional<int>> sorties() const {
    std::lock_guard verrou(mutex_);
    return sorties_;
  }
  int redemarrages() const {
    std::lock_guard verrou(mutex_);
    return redemarrages_;
  }
  std::vector<std::string> operations() const {
    std::lock_guard verrou(mutex_);
    return operations_;
  }
  std::vector<std::string> emissions() const {
    std::lock_guard verrou(mutex_);
    return emissions_;
  }
  // Waits until `n` exit requests were made; false after `limite`.
  bool attendre_les_sorties(std::size_t n, std::chrono::milliseconds limite = std::chrono::seconds(30)) {
    std::unique_lock verrou(mutex_);
    // The predicate is checked before sleeping, so exits requested before the call count. It asks
    // for at least `n`, so a further request does not make the wait fail.
    return change_.wait_for(verrou, limite, [&] { return sorties_.size() >= n; });
  }

  Statut emettre(std::string_view nom, const nlohmann::ordered_json& charge) override {
    std::lock_guard verrou(mutex_);
    // Kept as the name, a space and compact JSON, such as `nom {"a":1}`. The ordered JSON type
    // keeps keys in insertion order, so tests can compare the whole text.
    emissions_.push_back(std::string(nom) + " " + charge.dump());
    return {};
  }
  const backend::Supervisor* superviseur() override { return sup ? &*sup : nullptr; }
  const update_gate::UpdateGate* portail() override { return gate ? &*gate : nullptr; }
  veille::GardeDeVeille* garde_de_veille() override { return garde.get(); }
  position::LecteurDePosition* lecteur_de_position() override { return nullptr; }
  const maj_en_fond::MiseAJourEnFond* mise_a_jour_en_fond() override { return maj ? &*maj : nullptr; }
  mise_a_jour::ServiceDeMiseAJour* service_de_mise_a_jour() override { return service_maj; }

  Statut demander_la_sortie(std::optional<int> code) override {
    {
      // The inner scope releases the mutex before the notification, so a woken waiter can take it
      // at once. A request without a code is recorded too, as an empty optional.
      std::lock_guard verrou(mutex_);
      sorties_.push_back(code);
    }
    change_.notify_all();
    return {};
  }
  void redemarrer() override {
    std::lock_guard verrou(mutex_);
    ++redemarrages_;
  }

  bool fenetre_existe(std::string_view label) override {
    std::lock_guard verrou(mutex_);
    return fenetres_.contains(std::string(label));
  }
  Statut detruire_la_fenetre(std::string_view label) override {
    std::lock_guard verrou(mutex_);
    // Unlike the operations that go through noter, this one is recorded and succeeds even for a
    // window that is not open. Erasing the label makes later show or focus requests fail.
    operations_.push_back("detruire " + std::string(label));
    fenetres_.erase(std::string(label));
    return {};
  }
  Statut montrer_la_fenetre(std::string_view label) override { return noter("montrer", label); }
  Statut deminimiser_la_fenetre(std::string_view label) override { return noter("deminimiser", label); }
  Statut donner_le_focus(std::string_view label) override { return noter("focus", label); }

  void en_arriere_plan(std::function<void()> travail) override {
    // Nothing joins this thread, so whatever the work captures must outlive it. A test can use
    // attendre_les_sorties to wait for work that ends in an exit request.
    std::thread(std::move(travail)).detach();
  }
  Statut ouvrir_la_portee_des_assets(const std::filesystem::path&) override { return echec("pas de portée"); }

  std::filesystem::path dossier_de_donnees() override { return dossier; }
  const backend::AdresseDuMoteur& adresse_du_moteur() override { return adresse_; }
  plateforme::Horloge& horloge() override { return horloge_factice; }

 private:
  Statut noter(const std::string& operation, std::string_view label) {
    std::lock_guard verrou(mutex_);
    // A failed request leaves no trace in the operations, so that list holds just what reached an
    // open window.
    if (!fenetres_.contains(std::string(label))) return echec("fenêtre introuvable");
    operations_.push_back(operation + " " + std::string(label));
    return {};
  }

  backend::AdresseDuMoteur adresse_;
  // Mutable so that the const accessors can lock it while they copy.
  mutable std::mutex mutex_;
  std::condition_variable change_;
  std::set<std::string> fenetres_;
  std::vector<std::optional<int>> sorties_;
  std::vector<std::string> operations_;
  std::vector<std::string> emissions_;
  int redemarrages_ = 0;
};

}  // namespace pelmorane::test
