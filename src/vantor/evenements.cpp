// Events: the program's own listeners, the pages' listeners, and the pages' event calls.
#include "plateforme/journal.h"
#include "vantor/arguments.h"
#include "vantor/interne.h"

namespace vantor {

namespace {

constexpr const char* kModule = "vantor";

}  // namespace

// Answers the event calls of one page. Each path settles the responder once, by a result or a
// rejection, and returns.
void Application::Interne::traiter_les_evenements(Pont& pont, Appel& appel, std::string_view commande) {
  const auto& args = appel.arguments;
  auto nom_de_l_evenement = [&]() -> Resultat<std::string> {
    auto nom = lire_un_texte(appel.commande, args, "event");
    if (nom && !label_valide(*nom))
      return pelmorane::echec(arguments_invalides(appel.commande, "event", "nom d'événement invalide « " + *nom + " »"));
    return nom;
  };
  // An absent payload becomes JSON null, so an event emitted without one is still delivered.
  auto charge = [&]() { return args.is_object() && args.contains("payload") ? args["payload"] : Json(nullptr); };

  if (commande == "listen") {
    auto nom = nom_de_l_evenement();
    if (!nom) return appel.repondeur.rejeter(nom.error());
    auto rappel = lire_un_entier(appel.commande, args, "handler");
    if (!rappel) return appel.repondeur.rejeter(rappel.error());
    std::optional<std::string> cible;
    // A target that is not text is treated as no target: the listener then hears the event
    // whatever its address.
    if (args.contains("target") && args["target"].is_string()) cible = args["target"].get<std::string>();
    // Identifiers come from this page's bridge. Listening twice to one event makes two entries,
    // each with its own identifier and its own delivery.
    const auto id = pont.prochain_ecouteur++;
    pont.ecouteurs.push_back({id, *nom, cible, *rappel});
    return appel.repondeur.resoudre(id);
  }
  if (commande == "unlisten") {
    auto id = lire_un_entier(appel.commande, args, "eventId");
    if (!id) return appel.repondeur.rejeter(id.error());
    // An unknown identifier removes nothing and the call still succeeds.
    std::erase_if(pont.ecouteurs, [&](const EcouteurDePage& e) { return static_cast<std::int64_t>(e.id) == *id; });
    return appel.repondeur.resoudre(nullptr);
  }
  if (commande == "emit" || commande == "emit_to") {
    auto nom = nom_de_l_evenement();
    if (!nom) return appel.repondeur.rejeter(nom.error());
    std::optional<std::string> cible;
    // "emit_to" must name a target; "emit" leaves it empty, which addresses every page.
    if (commande == "emit_to") {
      auto lue = lire_un_texte(appel.commande, args, "target");
      if (!lue) return appel.repondeur.rejeter(lue.error());
      cible = std::move(*lue);
    }
    // What the program emits, the pages and the program's listeners believe: a page may
    // not speak in its name.
    if (evenements_reserves.contains(*nom)) {
      application->journaliser_un_refus(source_de_l_appel(appel), "événement « " + *nom + " » émis par " +
                                                                      source_de_l_appel(appel) + " refusé (" +
                                                                      appel.adresse + ")");
      return appel.repondeur.rejeter("l'événement « " + *nom +
                                     " » appartient au programme : une page ne peut pas l'émettre");
    }
    // Between pages only: the program's own listeners hear the program alone.
    diffuser(*nom, texte_json(charge()), cible);
    return appel.repondeur.resoudre(nullptr);
  }
  appel.repondeur.rejeter(introuvable(appel.commande));
}

// Runs the listeners on the calling thread, before control returns to the emitter. They are copied
// under the lock and called after its release, so a listener may add or remove listeners without a
// deadlock.
void Application::Interne::emettre_au_programme(std::string_view nom, const Json& charge) {
  std::vector<Ecouteur> a_appeler;
  {
    std::lock_guard verrou(mutex_des_ecouteurs);
    for (const auto& [id, ecouteur] : ecouteurs)
      if (ecouteur.first == nom) a_appeler.push_back(ecouteur.second);
  }
  for (const auto& ecouteur : a_appeler) {
    // Caught per listener, so that a failure is logged and the next ones still run; a fatal error
    // is relayed instead of logged.
    try {
      ecouteur(charge);
    } catch (const pelmorane::plateforme::ErreurFatale& erreur) {
      relayer_l_erreur_fatale(*this, erreur);
    } catch (const std::exception& erreur) {
      pelmorane::journal::erreur(kModule, "écouteur de « " + std::string(nom) + " » en échec : " + erreur.what());
    }
  }
}

// Reads the windows and their bridges without a lock, which is why `emettre` and `emettre_vers`
// post it when they are not on the main thread. The target is compared with the one the listener
// gave, not with the window's label: a listener for "a" gets events for "a" or for everyone, and
// skips those for "b".
void Application::Interne::diffuser(std::string_view nom, std::string_view charge_texte,
                                    const std::optional<std::string>& cible) {
  for (auto& [label, fenetre] : fenetres) {
    if (!fenetre) continue;
    auto& pont = fenetre->pont();
    // Looping over a copy keeps the iteration valid if the list changes during a delivery.
    const auto ecouteurs_de_la_page = pont.ecouteurs;
    for (const auto& ecouteur : ecouteurs_de_la_page) {
      if (ecouteur.evenement != nom) continue;
      // A listener for one window hears the events addressed to it and those addressed to
      // every page; a listener without target hears them all.
      if (ecouteur.cible && cible && *ecouteur.cible != *cible) continue;
      pont.envoyer_un_evenement(nom, ecouteur.id, ecouteur.rappel, charge_texte);
    }
  }
}

// The program's listeners have run when this returns. The pages are served at once on the main
// thread; from another thread the delivery is queued, and the status tells about the queueing
// only.
Statut Application::emettre(std::string_view nom, const Json& charge) {
  interne_->emettre_au_programme(nom, charge);
  std::string texte = texte_json(charge);
  if (interne_->est_le_fil_principal()) {
    interne_->diffuser(nom, texte, std::nullopt);
    return {};
  }
  // The task may run after the caller's arguments are gone, so it owns copies of the name and the
  // serialised payload.
  return interne_->poster([interne = interne_.get(), nom = std::string(nom), texte = std::move(texte)] {
    interne->diffuser(nom, texte, std::nullopt);
  });
}

// The label restricts the pages only; the program's listeners for this name are called without
// being told of it.
Statut Application::emettre_vers(std::string_view label, std::string_view nom, const Json& charge) {
  interne_->emettre_au_programme(nom, charge);
  std::string texte = texte_json(charge);
  std::optional<std::string> cible{std::string(label)};
  if (interne_->est_le_fil_principal()) {
    interne_->diffuser(nom, texte, cible);
    return {};
  }
  return interne_->poster([interne = interne_.get(), nom = std::string(nom), texte = std::move(texte), cible] {
    interne->diffuser(nom, texte, cible);
  });
}

std::uint64_t Application::ecouter(std::string nom, Ecouteur ecouteur) {
  const auto id = interne_->prochain_ecouteur++;
  std::lock_guard verrou(interne_->mutex_des_ecouteurs);
  interne_->ecouteurs.emplace(id, std::make_pair(std::move(nom), std::move(ecouteur)));
  return id;
}

// An unknown identifier has no effect. An emission that has already copied the listener may still
// call it after this returns.
void Application::ne_plus_ecouter(std::uint64_t identifiant) {
  std::lock_guard verrou(interne_->mutex_des_ecouteurs);
  interne_->ecouteurs.erase(identifiant);
}

}  // namespace vantor
