// The application: its assembly, the calls from pages, events, windows, exit and restart.
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>

#include <cstdio>
#include <fstream>
#include <future>
#include <unistd.h>

#include "backend/donnees.h"
#include "plateforme/journal.h"
#include "plateforme/systeme.h"
#include "vantor/acces.h"
#include "vantor/arguments.h"
#include "vantor/assets.h"
#include "vantor/facilites/integrees.h"
#include "vantor/interne.h"
#include "vantor/origine.h"

namespace vantor {

// The bridge's script, compiled in by the build (pont_genere.cpp).
extern const std::string_view kScriptDuPont;

namespace {

constexpr const char* kModule = "vantor";

std::string texte_json(const Json& valeur) { return valeur.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string introuvable(std::string_view commande) { return "Command " + std::string(commande) + " not found"; }

bool label_valide(std::string_view label) {
  if (label.empty()) return false;
  for (unsigned char c : label)
    if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  return true;
}

std::vector<std::string> mots(std::string_view texte) {
  std::vector<std::string> resultat;
  std::string mot;
  for (char c : texte) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!mot.empty()) resultat.push_back(std::exchange(mot, {}));
    } else {
      mot += c;
    }
  }
  if (!mot.empty()) resultat.push_back(mot);
  return resultat;
}

void enregistrer_les_schemas(const std::vector<std::string>& schemas) {
  // Once per process, before the QApplication exists.
  static bool fait = false;
  if (fait) return;
  fait = true;
  for (const auto& nom : schemas) {
    QWebEngineUrlScheme schema(QByteArray::fromStdString(nom));
    schema.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    schema.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(schema);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Responder

struct Repondeur::Etat {
  Application::Interne* interne = nullptr;
  QPointer<Pont> pont;
  std::string document;
  std::int64_t id = 0;
  std::string commande;
  std::atomic<bool> repondu{false};
  // True on the main thread while the call is dispatched: an answer given then goes back
  // as the return value of the page's call, in the same message exchange.
  bool distribution_en_cours = false;
  std::optional<std::string> immediate;

  void envoyer(bool ok, const Json& valeur) {
    if (repondu.exchange(true)) return;
    Json reponse = Json::object();
    reponse["ok"] = ok;
    reponse["valeur"] = valeur;
    std::string texte = texte_json(reponse);
    if (interne->est_le_fil_principal()) {
      if (distribution_en_cours) {
        immediate = std::move(texte);
      } else if (pont) {
        pont->envoyer_la_reponse(document, id, texte);
      }
      return;
    }
    (void)interne->poster([pont = pont, document = document, id = id, texte = std::move(texte)] {
      if (pont) pont->envoyer_la_reponse(document, id, texte);
    });
  }

  ~Etat() {
    if (!repondu.load()) envoyer(false, "la commande " + commande + " n'a pas répondu");
  }
};

void Repondeur::resoudre(Json valeur) const { etat_->envoyer(true, valeur); }
void Repondeur::rejeter(Json erreur) const { etat_->envoyer(false, erreur); }
void Repondeur::repondre(const Resultat<Json>& resultat) const {
  if (resultat) resoudre(*resultat);
  else rejeter(resultat.error());
}
bool Repondeur::a_repondu() const { return etat_->repondu.load(); }

// ---------------------------------------------------------------------------------------
// Bridge object of a page

Pont::Pont(Application::Interne& interne, FenetreWeb& fenetre) : interne_(interne), fenetre_(fenetre) {}

const std::string& Pont::label() const { return fenetre_.label(); }

std::string Pont::adresse() const { return fenetre_.page()->url().toString(QUrl::FullyEncoded).toStdString(); }

QString Pont::appeler(const QString& message) {
  const auto contenu = Json::parse(message.toStdString(), nullptr, false);
  if (contenu.is_discarded() || !contenu.is_object() || !contenu.contains("cmd") || !contenu["cmd"].is_string() ||
      !contenu.contains("id") || !contenu["id"].is_number_integer())
    return QStringLiteral(R"({"ok":false,"valeur":"message du pont illisible"})");
  const std::string doc = contenu.value("doc", "");
  if (doc != document) {
    // A new document in this page: the listeners of the previous one are gone with it.
    document = doc;
    ecouteurs.clear();
  }
  auto etat = std::make_shared<Repondeur::Etat>();
  etat->interne = &interne_;
  etat->pont = this;
  etat->document = doc;
  etat->id = contenu["id"].get<std::int64_t>();
  etat->commande = contenu["cmd"].get<std::string>();
  etat->distribution_en_cours = true;
  {
    Appel appel{etat->commande, contenu.value("args", Json::object()), label(), adresse(), Repondeur(etat)};
    if (appel.arguments.is_null()) appel.arguments = Json::object();
    interne_.traiter(*this, appel);
  }
  etat->distribution_en_cours = false;
  if (etat->immediate) return QString::fromStdString(*etat->immediate);
  return {};
}

void Pont::envoyer_la_reponse(const std::string& doc, std::int64_t id, const std::string& reponse) {
  // reponse = {"ok":...,"valeur":...}: the page's document and call number go in front.
  std::string texte = "{\"doc\":" + texte_json(doc) + ",\"id\":" + std::to_string(id) + "," + reponse.substr(1);
  emit this->reponse(QString::fromStdString(texte));
}

void Pont::envoyer_un_evenement(std::string_view nom, std::uint64_t ecouteur, std::int64_t numero,
                                std::string_view charge_texte) {
  std::string texte = "{\"doc\":" + texte_json(document) + ",\"rappel\":" + std::to_string(numero) +
                      ",\"message\":{\"event\":" + texte_json(std::string(nom)) + ",\"id\":" + std::to_string(ecouteur) +
                      ",\"payload\":" + std::string(charge_texte) + "}}";
  emit rappel(QString::fromStdString(texte));
}

// ---------------------------------------------------------------------------------------
// Calls

bool Application::Interne::est_le_fil_principal() const {
  return qapp && QThread::currentThread() == qapp->thread();
}

Statut Application::Interne::poster(std::function<void()> fonction) {
  std::lock_guard verrou(mutex_du_fil_principal);
  if (!fil_principal_ouvert || !qapp) return pelmorane::echec("la fenêtre du programme est fermée");
  QMetaObject::invokeMethod(qapp.get(), std::move(fonction), Qt::QueuedConnection);
  return {};
}

void Application::Interne::traiter(Pont& pont, Appel& appel) {
  const Appelant appelant{appel.fenetre, appel.adresse};
  const std::uint16_t port = port_du_backoffice.load();
  const auto& commande = appel.commande;
  try {
    if (commande.starts_with("plugin:")) {
      auto portees = verifier_l_acces(contexte.acces, commande, appelant, port);
      if (!portees) return appel.repondeur.rejeter(portees.error());
      const auto barre = commande.find('|');
      const std::string nom = commande.substr(7, barre == std::string::npos ? std::string::npos : barre - 7);
      const std::string sous_commande = barre == std::string::npos ? "" : commande.substr(barre + 1);
      if (nom == "event") return traiter_les_evenements(pont, appel, sous_commande);
      for (auto& facilite : facilites) {
        if (facilite.nom == nom && facilite.appel) {
          AppelDeFacilite appel_de_facilite{appel, sous_commande, std::move(*portees)};
          facilite.appel(*application, appel_de_facilite);
          return;
        }
      }
      return appel.repondeur.rejeter(introuvable(commande));
    }
    if (auto admise = verifier_une_commande_du_programme(contexte.acces, commande, appelant, port); !admise) {
      pelmorane::journal::avertissement(kModule, "commande " + commande + " refusée à la fenêtre « " + appel.fenetre +
                                                     " » (" + appel.adresse + ")");
      return appel.repondeur.rejeter(admise.error());
    }
    const bool traitee = commandes && commandes(*application, appel);
    if (!traitee && !appel.repondeur.a_repondu()) appel.repondeur.rejeter(introuvable(commande));
  } catch (const std::exception& erreur) {
    pelmorane::journal::erreur(kModule, "commande " + commande + " en échec : " + erreur.what());
    appel.repondeur.rejeter(std::string(erreur.what()));
  }
}

void Application::Interne::traiter_les_evenements(Pont& pont, Appel& appel, std::string_view commande) {
  const auto& args = appel.arguments;
  auto nom_de_l_evenement = [&]() -> Resultat<std::string> {
    auto nom = lire_un_texte(appel.commande, args, "event");
    if (nom && !label_valide(*nom))
      return pelmorane::echec(arguments_invalides(appel.commande, "event", "nom d'événement invalide « " + *nom + " »"));
    return nom;
  };
  auto charge = [&]() { return args.is_object() && args.contains("payload") ? args["payload"] : Json(nullptr); };

  if (commande == "listen") {
    auto nom = nom_de_l_evenement();
    if (!nom) return appel.repondeur.rejeter(nom.error());
    auto rappel = lire_un_entier(appel.commande, args, "handler");
    if (!rappel) return appel.repondeur.rejeter(rappel.error());
    std::optional<std::string> cible;
    if (args.contains("target") && args["target"].is_string()) cible = args["target"].get<std::string>();
    const auto id = pont.prochain_ecouteur++;
    pont.ecouteurs.push_back({id, *nom, cible, *rappel});
    return appel.repondeur.resoudre(id);
  }
  if (commande == "unlisten") {
    auto id = lire_un_entier(appel.commande, args, "eventId");
    if (!id) return appel.repondeur.rejeter(id.error());
    std::erase_if(pont.ecouteurs, [&](const EcouteurDePage& e) { return static_cast<std::int64_t>(e.id) == *id; });
    return appel.repondeur.resoudre(nullptr);
  }
  if (commande == "emit") {
    auto nom = nom_de_l_evenement();
    if (!nom) return appel.repondeur.rejeter(nom.error());
    auto resultat = application->emettre(*nom, charge());
    if (!resultat) return appel.repondeur.rejeter(resultat.error());
    return appel.repondeur.resoudre(nullptr);
  }
  if (commande == "emit_to") {
    auto nom = nom_de_l_evenement();
    if (!nom) return appel.repondeur.rejeter(nom.error());
    auto cible = lire_un_texte(appel.commande, args, "target");
    if (!cible) return appel.repondeur.rejeter(cible.error());
    auto resultat = application->emettre_vers(*cible, *nom, charge());
    if (!resultat) return appel.repondeur.rejeter(resultat.error());
    return appel.repondeur.resoudre(nullptr);
  }
  appel.repondeur.rejeter(introuvable(appel.commande));
}

// ---------------------------------------------------------------------------------------
// Events

void Application::Interne::emettre_au_programme(std::string_view nom, const Json& charge) {
  std::vector<Ecouteur> a_appeler;
  {
    std::lock_guard verrou(mutex_des_ecouteurs);
    for (const auto& [id, ecouteur] : ecouteurs)
      if (ecouteur.first == nom) a_appeler.push_back(ecouteur.second);
  }
  for (const auto& ecouteur : a_appeler) {
    try {
      ecouteur(charge);
    } catch (const std::exception& erreur) {
      pelmorane::journal::erreur(kModule, "écouteur de « " + std::string(nom) + " » en échec : " + erreur.what());
    }
  }
}

void Application::Interne::diffuser(std::string_view nom, std::string_view charge_texte,
                                    const std::optional<std::string>& cible) {
  for (auto& [label, fenetre] : fenetres) {
    if (!fenetre) continue;
    auto& pont = fenetre->pont();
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

Statut Application::emettre(std::string_view nom, const Json& charge) {
  interne_->emettre_au_programme(nom, charge);
  std::string texte = texte_json(charge);
  if (interne_->est_le_fil_principal()) {
    interne_->diffuser(nom, texte, std::nullopt);
    return {};
  }
  return interne_->poster([interne = interne_.get(), nom = std::string(nom), texte = std::move(texte)] {
    interne->diffuser(nom, texte, std::nullopt);
  });
}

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

void Application::ne_plus_ecouter(std::uint64_t identifiant) {
  std::lock_guard verrou(interne_->mutex_des_ecouteurs);
  interne_->ecouteurs.erase(identifiant);
}

// ---------------------------------------------------------------------------------------
// Windows

Resultat<FenetreWeb*> Application::Interne::ouvrir(const FenetreDeConfiguration& entree) {
  if (!label_valide(entree.label)) return pelmorane::echec("label de fenêtre invalide « " + entree.label + " »");
  if (fenetres.contains(entree.label)) return pelmorane::echec("une fenêtre porte déjà le label « " + entree.label + " »");
  if (!profil) return pelmorane::echec("le moteur web n'est pas démarré");
  auto* fenetre = new FenetreWeb(*this, entree);
  fenetres.emplace(entree.label, fenetre);
  fenetre->noter_l_etat();
  if (entree.visible) {
    if (entree.plein_ecran) fenetre->showFullScreen();
    else if (entree.maximisee) fenetre->showMaximized();
    else fenetre->show();
    if (entree.focus) {
      fenetre->raise();
      fenetre->activateWindow();
    }
  }
  pelmorane::journal::debug(kModule, "fenêtre « " + entree.label + " » ouverte");
  return fenetre;
}

void Application::Interne::evenement_de_fenetre(const std::string& label, EvenementDeFenetre evenement) {
  if (!evenements_de_fenetre) return;
  try {
    evenements_de_fenetre(*application, Fenetre(*application, label), evenement);
  } catch (const std::exception& erreur) {
    pelmorane::journal::erreur(kModule, std::string("gestionnaire des événements de fenêtre en échec : ") + erreur.what());
  }
}

void Application::Interne::demande_de_fermeture(const std::string& label) {
  evenement_de_fenetre(label, EvenementDeFenetre::DemandeDeFermeture);
  if (!fenetres.contains(label)) return;
  // A page that hooked this window's close request decides: it destroys the window itself
  // unless it keeps it open.
  bool retenue = false;
  for (auto& [autre, fenetre] : fenetres) {
    if (!fenetre) continue;
    for (const auto& ecouteur : fenetre->pont().ecouteurs)
      if (ecouteur.evenement == "vantor://close-requested" && ecouteur.cible == label) retenue = true;
  }
  if (retenue) diffuser("vantor://close-requested", "null", label);
  else detruire(label);
}

void Application::Interne::detruire(const std::string& label) {
  const auto trouvee = fenetres.find(label);
  if (trouvee == fenetres.end()) return;
  QPointer<FenetreWeb> fenetre = trouvee->second;
  fenetres.erase(trouvee);
  {
    std::lock_guard verrou(mutex_des_fenetres);
    etats_des_fenetres.erase(label);
  }
  if (fenetre) {
    fenetre->autoriser_la_fermeture();
    fenetre->hide();
    fenetre->deleteLater();
  }
  pelmorane::journal::debug(kModule, "fenêtre « " + label + " » détruite");
  evenement_de_fenetre(label, EvenementDeFenetre::Detruite);
  diffuser("vantor://destroyed", "null", label);
  if (fenetres.empty() && boucle_en_cours.load() && !sortie_lancee.load()) sortie_demandee(std::nullopt);
}

Statut Application::Interne::sur_la_fenetre(std::string_view label, std::function<void(FenetreWeb&)> action) {
  {
    std::lock_guard verrou(mutex_des_fenetres);
    if (!etats_des_fenetres.contains(label)) return pelmorane::echec("fenêtre « " + std::string(label) + " » introuvable");
  }
  auto executer = [this, label = std::string(label), action = std::move(action)] {
    const auto trouvee = fenetres.find(label);
    if (trouvee == fenetres.end() || !trouvee->second) return;
    action(*trouvee->second);
    if (const auto encore = fenetres.find(label); encore != fenetres.end() && encore->second) encore->second->noter_l_etat();
  };
  if (est_le_fil_principal()) {
    executer();
    return {};
  }
  return poster(std::move(executer));
}

Resultat<Fenetre> Application::creer_la_fenetre(const FenetreDeConfiguration& entree) {
  if (interne_->est_le_fil_principal()) {
    auto fenetre = interne_->ouvrir(entree);
    if (!fenetre) return pelmorane::echec(fenetre.error());
    return Fenetre(*this, entree.label);
  }
  auto promesse = std::make_shared<std::promise<Statut>>();
  auto futur = promesse->get_future();
  auto poste = interne_->poster([this, entree, promesse] {
    auto fenetre = interne_->ouvrir(entree);
    promesse->set_value(fenetre ? Statut{} : Statut(pelmorane::echec(fenetre.error())));
  });
  if (!poste) return pelmorane::echec(poste.error());
  auto resultat = futur.get();
  if (!resultat) return pelmorane::echec(resultat.error());
  return Fenetre(*this, entree.label);
}

std::optional<Fenetre> Application::fenetre(std::string_view label) {
  std::lock_guard verrou(interne_->mutex_des_fenetres);
  if (!interne_->etats_des_fenetres.contains(label)) return std::nullopt;
  return Fenetre(*this, std::string(label));
}

std::vector<std::string> Application::labels_des_fenetres() const {
  std::lock_guard verrou(interne_->mutex_des_fenetres);
  std::vector<std::string> labels;
  for (const auto& [label, etat] : interne_->etats_des_fenetres) labels.push_back(label);
  return labels;
}

Statut Fenetre::montrer() const {
  return application_->interne().sur_la_fenetre(label_, [](FenetreWeb& f) { f.show(); });
}
Statut Fenetre::cacher() const {
  return application_->interne().sur_la_fenetre(label_, [](FenetreWeb& f) { f.hide(); });
}
Statut Fenetre::minimiser() const {
  return application_->interne().sur_la_fenetre(label_, [](FenetreWeb& f) { f.showMinimized(); });
}
Statut Fenetre::deminimiser() const {
  return application_->interne().sur_la_fenetre(label_, [](FenetreWeb& f) {
    f.setWindowState((f.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  });
}
Statut Fenetre::maximiser() const {
  return application_->interne().sur_la_fenetre(label_, [](FenetreWeb& f) { f.showMaximized(); });
}
Statut Fenetre::demaximiser() const {
  return application_->interne().sur_la_fenetre(label_, [](FenetreWeb& f) { f.showNormal(); });
}
Statut Fenetre::donner_le_focus() const {
  return application_->interne().sur_la_fenetre(label_, [](FenetreWeb& f) {
    f.raise();
    f.activateWindow();
  });
}
Statut Fenetre::plein_ecran(bool actif) const {
  return application_->interne().sur_la_fenetre(label_, [actif](FenetreWeb& f) {
    if (actif) f.showFullScreen();
    else f.setWindowState(f.windowState() & ~Qt::WindowFullScreen);
  });
}
Statut Fenetre::changer_le_titre(std::string titre) const {
  return application_->interne().sur_la_fenetre(
      label_, [titre = std::move(titre)](FenetreWeb& f) { f.setWindowTitle(QString::fromStdString(titre)); });
}
Statut Fenetre::fermer() const {
  return application_->interne().sur_la_fenetre(label_, [app = application_, label = label_](FenetreWeb&) {
    app->interne().demande_de_fermeture(label);
  });
}
Statut Fenetre::detruire() const {
  return application_->interne().sur_la_fenetre(label_, [app = application_, label = label_](FenetreWeb&) {
    app->interne().detruire(label);
  });
}
Resultat<EtatDeFenetre> Fenetre::etat() const {
  auto& interne = application_->interne();
  std::lock_guard verrou(interne.mutex_des_fenetres);
  const auto trouve = interne.etats_des_fenetres.find(label_);
  if (trouve == interne.etats_des_fenetres.end()) return pelmorane::echec("fenêtre « " + label_ + " » introuvable");
  return trouve->second;
}

// ---------------------------------------------------------------------------------------
// Exit and restart

void Application::Interne::sortie_demandee(std::optional<int> code) {
  if (sortie_lancee.load()) return;
  EvenementDExecution evenement(EvenementDExecution::Type::DemandeDeSortie, code);
  if (execution) {
    try {
      execution(*application, evenement);
    } catch (const std::exception& erreur) {
      pelmorane::journal::erreur(kModule, std::string("gestionnaire d'exécution en échec : ") + erreur.what());
    }
  }
  if (evenement.est_empechee()) return;
  sortie_lancee = true;
  qapp->exit(code.value_or(0));
}

Statut Application::demander_la_sortie(std::optional<int> code) {
  if (!interne_->boucle_en_cours.load() || interne_->sortie_lancee.load())
    return pelmorane::echec("la boucle d'événements ne tourne pas");
  return interne_->poster([interne = interne_.get(), code] { interne->sortie_demandee(code); });
}

void Application::redemarrer() {
  if (interne_->sortie_lancee.load()) {
    pelmorane::journal::avertissement(kModule, "redémarrage ignoré : la sortie est déjà en cours");
    return;
  }
  if (demander_la_sortie(kCodeDeRedemarrage)) return;
  // No event loop to carry the request: clean up and start again at once.
  interne_->clore_les_facilites();
  if (auto relance = relancer_le_programme(); !relance)
    pelmorane::journal::erreur(kModule, "redémarrage impossible : " + relance.error());
  std::fflush(nullptr);
  std::_Exit(0);
}

void Application::Interne::clore_les_facilites() {
  if (facilites_closes.exchange(true)) return;
  for (auto facilite = facilites.rbegin(); facilite != facilites.rend(); ++facilite) {
    if (!facilite->a_la_sortie) continue;
    try {
      facilite->a_la_sortie(*application);
    } catch (const std::exception& erreur) {
      pelmorane::journal::erreur(kModule, "fin de la facilité " + facilite->nom + " en échec : " + erreur.what());
    }
  }
}

void Application::Interne::terminer(int code) {
  {
    std::lock_guard verrou(mutex_du_fil_principal);
    fil_principal_ouvert = false;
  }
  // Pages before their profile, the profile before the engine: the web storage is written
  // out on the way, so that it is there for the next start.
  for (auto& [label, fenetre] : fenetres) {
    if (!fenetre) continue;
    fenetre->autoriser_la_fermeture();
    delete fenetre.data();
  }
  fenetres.clear();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  delete profil;
  profil = nullptr;
  if (pool) {
    pool->clear();
    (void)pool.release();  // tasks still running keep their threads; nothing waits for them
  }
  qapp.reset();
  clore_les_facilites();
  if (code == kCodeDeRedemarrage) {
    if (auto relance = relancer_le_programme(); !relance)
      pelmorane::journal::erreur(kModule, "redémarrage impossible : " + relance.error());
    code = 0;
  }
  std::fflush(nullptr);
  std::_Exit(code);
}

// ---------------------------------------------------------------------------------------
// Application

Application::Application(std::unique_ptr<Interne> interne) : interne_(std::move(interne)) {
  interne_->application = this;
}

Application::~Application() = default;

const Contexte& Application::contexte() const { return interne_->contexte; }

Statut Application::sur_le_fil_principal(std::function<void()> fonction) { return interne_->poster(std::move(fonction)); }

void Application::lancer_en_arriere_plan(std::function<void()> travail) {
  interne_->pool->start([travail = std::move(travail)] {
    try {
      travail();
    } catch (const std::exception& erreur) {
      pelmorane::journal::erreur(kModule, std::string("tâche d'arrière-plan en échec : ") + erreur.what());
    }
  });
}

void Application::definir_le_port_du_backoffice(std::uint16_t port) { interne_->port_du_backoffice = port; }

const std::filesystem::path& Application::dossier_des_donnees_web() const { return interne_->dossier_web; }

void Application::executer(GestionnaireDExecution gestionnaire) {
  auto& interne = *interne_;
  interne.execution = std::move(gestionnaire);
  for (const auto& entree : interne.contexte.fenetres) {
    if (!entree.creer) continue;
    if (auto fenetre = interne.ouvrir(entree); !fenetre)
      pelmorane::journal::erreur(kModule, "fenêtre « " + entree.label + " » impossible à ouvrir : " + fenetre.error());
  }
  QTimer::singleShot(0, interne.qapp.get(), [this, &interne] {
    if (!interne.mise_en_place) return;
    Statut resultat;
    try {
      resultat = interne.mise_en_place(*this);
    } catch (const std::exception& erreur) {
      resultat = pelmorane::echec(erreur.what());
    }
    if (resultat) return;
    std::fprintf(stderr, "Failed to setup app: %s\n", resultat.error().c_str());
    pelmorane::journal::erreur(kModule, "Failed to setup app: " + resultat.error());
    interne.clore_les_facilites();
    std::fflush(nullptr);
    std::_Exit(1);
  });
  interne.boucle_en_cours = true;
  const int code = interne.qapp->exec();
  interne.boucle_en_cours = false;
  interne.sortie_lancee = true;
  EvenementDExecution fin(EvenementDExecution::Type::Sortie, code == kCodeDeRedemarrage ? 0 : code);
  if (interne.execution) {
    try {
      interne.execution(*this, fin);
    } catch (const std::exception& erreur) {
      pelmorane::journal::erreur(kModule, std::string("gestionnaire d'exécution en échec : ") + erreur.what());
    }
  }
  interne.terminer(code);
}

// ---------------------------------------------------------------------------------------
// Builder

struct Constructeur::Reglages {
  std::vector<Facilite> facilites;
  GestionnaireDeCommandes commandes;
  GestionnaireDEvenementDeFenetre evenements_de_fenetre;
  MiseEnPlace mise_en_place;
  std::optional<std::filesystem::path> dossier_web;
  std::function<ReponseDeProtocole(const RequeteDeProtocole&)> pages;
};

Constructeur::Constructeur() : reglages_(std::make_unique<Reglages>()), etats_(std::make_shared<Application::Etats>()) {}
Constructeur::~Constructeur() = default;

Constructeur& Constructeur::facilite(Facilite facilite) {
  reglages_->facilites.push_back(std::move(facilite));
  return *this;
}
Constructeur& Constructeur::gestionnaire_de_commandes(GestionnaireDeCommandes gestionnaire) {
  reglages_->commandes = std::move(gestionnaire);
  return *this;
}
Constructeur& Constructeur::sur_evenement_de_fenetre(GestionnaireDEvenementDeFenetre gestionnaire) {
  reglages_->evenements_de_fenetre = std::move(gestionnaire);
  return *this;
}
Constructeur& Constructeur::mise_en_place(MiseEnPlace mise_en_place) {
  reglages_->mise_en_place = std::move(mise_en_place);
  return *this;
}
Constructeur& Constructeur::pages(std::function<ReponseDeProtocole(const RequeteDeProtocole&)> servir) {
  reglages_->pages = std::move(servir);
  return *this;
}
Constructeur& Constructeur::dossier_des_donnees_web(std::filesystem::path dossier) {
  reglages_->dossier_web = std::move(dossier);
  return *this;
}

FichierServi::~FichierServi() {
  if (descripteur >= 0) ::close(descripteur);
}

Resultat<std::unique_ptr<Application>> Constructeur::construire(Contexte contexte) {
  if (QCoreApplication::instance() != nullptr) return pelmorane::echec("une application existe déjà dans ce processus");
  auto interne = std::make_unique<Application::Interne>();
  interne->contexte = std::move(contexte);
  interne->facilites = std::move(reglages_->facilites);
  // The facilities every application has, after the program's own (which may replace one
  // of them by name).
  for (auto& integree : facilites::facilites_integrees(interne->contexte)) {
    const bool remplacee = std::any_of(interne->facilites.begin(), interne->facilites.end(),
                                       [&](const Facilite& f) { return f.nom == integree.nom; });
    if (!remplacee) interne->facilites.push_back(std::move(integree));
  }
  interne->commandes = std::move(reglages_->commandes);
  interne->evenements_de_fenetre = std::move(reglages_->evenements_de_fenetre);
  interne->mise_en_place = std::move(reglages_->mise_en_place);
  interne->dossier_web = reglages_->dossier_web.value_or(pelmorane::backend::dossier_local_de_l_application() / "webview");
  auto application = std::make_unique<Application>(std::move(interne));
  application->etats_ = etats_;
  auto& i = application->interne();

  // The facilities' build steps come first: a second launch ends here, before the web
  // engine starts.
  for (auto& facilite : i.facilites) {
    if (!facilite.a_la_construction) continue;
    if (auto resultat = facilite.a_la_construction(*application); !resultat)
      return pelmorane::echec("facilité " + facilite.nom + " : " + resultat.error());
  }

  std::vector<std::string> schemas{std::string(kSchemaLocal), std::string(kSchemaDesAssets)};
  for (const auto& facilite : i.facilites)
    if (!facilite.schema.empty() && std::find(schemas.begin(), schemas.end(), facilite.schema) == schemas.end())
      schemas.push_back(facilite.schema);
  enregistrer_les_schemas(schemas);

  // Chromium's flags: the extra browser arguments of the environment, read now, before
  // the first web view; the sandbox cannot run as root.
  const auto arguments = pelmorane::plateforme::arguments_du_processus();
  i.arguments_qt.push_back(arguments.empty() ? i.contexte.identifiant : arguments.front());
  i.arguments_qt.push_back("--webEngineArgs");
  if (const char* supplementaires = std::getenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"))
    for (auto& mot : mots(supplementaires)) i.arguments_qt.push_back(std::move(mot));
  if (::geteuid() == 0) i.arguments_qt.push_back("--no-sandbox");
  for (auto& argument : i.arguments_qt) i.argv.push_back(argument.data());
  i.argv.push_back(nullptr);
  i.argc = static_cast<int>(i.arguments_qt.size());
  // The web engine's start-up report on standard error says nothing an operator needs.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
  i.qapp = std::make_unique<QApplication>(i.argc, i.argv.data());
  QApplication::setQuitOnLastWindowClosed(false);
  QCoreApplication::setApplicationName(QString::fromStdString(i.contexte.identifiant));
  {
    std::lock_guard verrou(i.mutex_du_fil_principal);
    i.fil_principal_ouvert = true;
  }
  i.pool = std::make_unique<QThreadPool>();
  i.pool->setMaxThreadCount(64);

  // A named profile keeps its storage on disk, so the pages' local storage outlives a
  // restart.
  std::error_code erreur;
  std::filesystem::create_directories(i.dossier_web, erreur);
  i.profil = new QWebEngineProfile(QString::fromStdString(i.contexte.identifiant));
  i.profil->setPersistentStoragePath(QString::fromStdString((i.dossier_web / "profil").string()));
  i.profil->setCachePath(QString::fromStdString((i.dossier_web / "cache").string()));
  i.profil->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  i.profil->settings()->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);

  auto servir_les_pages = reglages_->pages ? reglages_->pages : [](const RequeteDeProtocole& requete) {
        ReponseDeProtocole reponse;
        auto asset = servir_un_asset(assets_embarques(), requete.chemin);
        if (!asset) {
          reponse.statut = 404;
          return reponse;
        }
        reponse.type = std::move(asset->type);
        reponse.corps = std::move(asset->corps);
        return reponse;
      };
  auto* pages = new GestionnaireDeSchema(std::move(servir_les_pages), i.profil);
  i.profil->installUrlSchemeHandler(QByteArray(kSchemaLocal.data(), kSchemaLocal.size()), pages);
  for (auto& facilite : i.facilites) {
    if (facilite.schema.empty() || !facilite.servir) continue;
    auto* gestionnaire = new GestionnaireDeSchema(
        [app = application.get(), servir = facilite.servir](const RequeteDeProtocole& requete) {
          return servir(*app, requete);
        },
        i.profil);
    i.profil->installUrlSchemeHandler(QByteArray::fromStdString(facilite.schema), gestionnaire);
  }

  // The page script: Qt's web channel client, our bridge, then the facilities' scripts.
  QFile canal(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!canal.open(QIODevice::ReadOnly)) return pelmorane::echec("qwebchannel.js introuvable dans Qt WebChannel");
  std::string script = canal.readAll().toStdString();
  std::string pont(kScriptDuPont);
  const auto remplacer = [&](std::string_view marque, const std::string& valeur) {
    if (auto position = pont.find(marque); position != std::string::npos) pont.replace(position, marque.size(), valeur);
  };
  remplacer("__VANTOR_SCHEMA_DES_ASSETS__", texte_json(std::string(kSchemaDesAssets)));
  script += "\n" + pont;
  for (const auto& facilite : i.facilites)
    if (!facilite.script_des_pages.empty()) script += "\n;" + facilite.script_des_pages;
  i.script_des_pages = QString::fromStdString(script);
  return application;
}

}  // namespace vantor
