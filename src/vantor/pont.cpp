// The bridge: one call from a page, its answer, and the script that every page gets.
#include <QFile>

#include "plateforme/journal.h"
#include "vantor/acces.h"
#include "vantor/interne.h"
#include "vantor/origine.h"

namespace vantor {

// The bridge's script, compiled in by the build (pont_genere.cpp).
extern const std::string_view kScriptDuPont;

namespace {

constexpr const char* kModule = "vantor";

}  // namespace

// ---------------------------------------------------------------------------------------
// Responder

struct Repondeur::Etat {
  Application::Interne* interne = nullptr;
  // The window may close before a late answer: the pointer then reads null and the answer is
  // dropped.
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
    // The first answer wins, whichever thread gives it; later ones are ignored without error.
    if (repondu.exchange(true)) return;
    Json reponse = Json::object();
    reponse["ok"] = ok;
    reponse["valeur"] = valeur;
    std::string texte = texte_json(reponse);
    if (interne->est_le_fil_principal()) {
      // This flag and `immediate` are touched on the main thread only, so they need no lock.
      if (distribution_en_cours) {
        immediate = std::move(texte);
      } else if (pont) {
        pont->envoyer_la_reponse(document, id, texte);
      }
      return;
    }
    (void)interne->poster([pont = pont, document = document, id = id, texte = std::move(texte)] {
      // Works on copies, not on the state: when the destructor sends the answer, the state no
      // longer exists by the time the queue runs this.
      if (pont) pont->envoyer_la_reponse(document, id, texte);
    });
  }

  ~Etat() {
    // A call whose responder is dropped unanswered would leave the page waiting, so the end of the
    // state sends a rejection.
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
CanalDeLaPage Repondeur::canal(std::int64_t rappel) const { return CanalDeLaPage(etat_, rappel); }

// The text is made before queueing, so the caller may change or drop `message` once this returns.
// The call's answer is not consulted: messages can go out before or after it. If posting fails,
// the message is lost silently.
void CanalDeLaPage::envoyer(const Json& message) const {
  // Always through the main thread's queue, where the answers of other threads go too.
  (void)etat_->interne->poster(
      [pont = etat_->pont, document = etat_->document, rappel = rappel_, texte = texte_json(message)] {
        if (pont) pont->envoyer_au_rappel(document, rappel, texte);
      });
}

// ---------------------------------------------------------------------------------------
// Bridge object of a page

Pont::Pont(Application::Interne& interne, FenetreWeb& fenetre) : interne_(interne), fenetre_(fenetre) {}

const std::string& Pont::label() const { return fenetre_.label(); }

std::string Pont::adresse() const { return fenetre_.page()->url().toString(QUrl::FullyEncoded).toStdString(); }

QString Pont::appeler(const QString& message) {
  // With `false` as third argument, malformed JSON gives a discarded value instead of an
  // exception. The error reply below has neither document nor number, since they may be what is
  // missing.
  const auto contenu = Json::parse(message.toStdString(), nullptr, false);
  if (contenu.is_discarded() || !contenu.is_object() || !contenu.contains("cmd") || !contenu["cmd"].is_string() ||
      !contenu.contains("id") || !contenu["id"].is_number_integer())
    return QStringLiteral(R"({"ok":false,"valeur":"message du pont illisible"})");
  const std::string doc = contenu.value("doc", "");
  if (doc != document) {
    // A new document in this page: the listeners of the previous one are gone with it.
    document = doc;
    // Kept listeners would send events to callback numbers that the new document never registered.
    // `prochain_ecouteur` is not reset here, so numbering continues across documents.
    ecouteurs.clear();
  }
  auto etat = std::make_shared<Repondeur::Etat>();
  etat->interne = &interne_;
  etat->pont = this;
  etat->document = doc;
  etat->id = contenu["id"].get<std::int64_t>();
  etat->commande = contenu["cmd"].get<std::string>();
  // Set just before the dispatch and cleared right after it: an answer given on the main thread in
  // between is stored, a later one goes through the signal.
  etat->distribution_en_cours = true;
  {
    Appel appel{etat->commande, contenu.value("args", Json::object()), label(), adresse(), Repondeur(etat)};
    // The default above covers a missing "args" only; an explicit null arrives as null and becomes
    // {} here, so handlers see the same thing in both cases.
    if (appel.arguments.is_null()) appel.arguments = Json::object();
    interne_.traiter(*this, appel);
  }
  etat->distribution_en_cours = false;
  if (etat->immediate) return QString::fromStdString(reponse_adressee(doc, etat->id, *etat->immediate));
  // Empty means the answer comes by signal. If no handler kept the responder, `etat` is the last
  // owner and its destructor emits the rejection as this method returns.
  return {};
}

std::string Pont::reponse_adressee(const std::string& doc, std::int64_t id, const std::string& reponse) {
  // reponse = {"ok":...,"valeur":...}: the page's document and call number go in front.
  return "{\"doc\":" + texte_json(doc) + ",\"id\":" + std::to_string(id) + "," + reponse.substr(1);
}

void Pont::envoyer_la_reponse(const std::string& doc, std::int64_t id, const std::string& reponse) {
  // Uses the document of the call, not the current one, so a late answer stays marked with the
  // page load that asked for it.
  emit this->reponse(QString::fromStdString(reponse_adressee(doc, id, reponse)));
}

void Pont::envoyer_au_rappel(const std::string& doc, std::int64_t numero, std::string_view message_texte) {
  // `message_texte` is inserted as it stands and must already be valid JSON.
  std::string texte = "{\"doc\":" + texte_json(doc) + ",\"rappel\":" + std::to_string(numero) +
                      ",\"message\":" + std::string(message_texte) + "}";
  emit rappel(QString::fromStdString(texte));
}

void Pont::envoyer_un_evenement(std::string_view nom, std::uint64_t ecouteur, std::int64_t numero,
                                std::string_view charge_texte) {
  // Here the current document is right: the listeners are cleared whenever it changes. Events
  // share the `rappel` signal with channel messages, wrapped as event, id and payload.
  std::string texte = "{\"doc\":" + texte_json(document) + ",\"rappel\":" + std::to_string(numero) +
                      ",\"message\":{\"event\":" + texte_json(std::string(nom)) + ",\"id\":" + std::to_string(ecouteur) +
                      ",\"payload\":" + std::string(charge_texte) + "}}";
  emit rappel(QString::fromStdString(texte));
}

// ---------------------------------------------------------------------------------------
// Calls

void Application::Interne::traiter(Pont& pont, Appel& appel) {
  const Appelant appelant{appel.fenetre, appel.adresse};
  const std::uint16_t port = port_du_backoffice.load();
  const auto& commande = appel.commande;
  try {
    if (commande.starts_with("plugin:")) {
      // Access is checked before the name is looked up, so a page without the right gets the
      // refusal even for a facility that does not exist. The scopes obtained go on to the
      // facility.
      auto portees = verifier_l_acces(contexte.acces, commande, appelant, port);
      if (!portees) {
        application->journaliser_un_refus(source_de_l_appel(appel), "commande " + commande + " refusée à " +
                                                                        source_de_l_appel(appel) + " (" +
                                                                        appel.adresse + ")");
        return appel.repondeur.rejeter(portees.error());
      }
      const auto barre = commande.find('|');
      // 7 is the length of "plugin:". "plugin:event|listen" has its bar at 12, which gives the
      // name "event" and the subcommand "listen"; without a bar the subcommand is empty.
      const std::string nom = commande.substr(7, barre == std::string::npos ? std::string::npos : barre - 7);
      const std::string sous_commande = barre == std::string::npos ? "" : commande.substr(barre + 1);
      // Handled before the facilities, so one named "event" would not be reached.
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
      application->journaliser_un_refus(source_de_l_appel(appel), "commande " + commande + " refusée à " +
                                                                      source_de_l_appel(appel) + " (" + appel.adresse +
                                                                      ")");
      return appel.repondeur.rejeter(admise.error());
    }
    const bool traitee = commandes && commandes(*application, appel);
    // A handler that returns true without answering has taken the call and may answer later
    // through a copy of the responder.
    if (!traitee && !appel.repondeur.a_repondu()) appel.repondeur.rejeter(introuvable(commande));
  } catch (const pelmorane::plateforme::ErreurFatale& erreur) {
    // Caught ahead of the general case, so that a fatal error does not end as a mere rejection.
    relayer_l_erreur_fatale(*this, erreur);
  } catch (const std::exception& erreur) {
    // The page chooses the command name, hence the cut to 200 bytes.
    pelmorane::journal::erreur(kModule, "commande " + extrait(commande, 200) + " en échec : " + erreur.what());
    // Has no effect if the handler had answered before throwing.
    appel.repondeur.rejeter(std::string(erreur.what()));
  }
}

// ---------------------------------------------------------------------------------------
// Page script

// Qt's web channel client, our bridge, then the facilities' scripts.
Statut Application::Interne::assembler_le_script_des_pages() {
  QFile canal(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!canal.open(QIODevice::ReadOnly)) return pelmorane::echec("qwebchannel.js introuvable dans Qt WebChannel");
  std::string script = canal.readAll().toStdString();
  std::string pont(kScriptDuPont);
  const auto remplacer = [&](std::string_view marque, const std::string& valeur) {
    // Replaces the first occurrence only; a missing mark leaves the script unchanged.
    if (auto position = pont.find(marque); position != std::string::npos) pont.replace(position, marque.size(), valeur);
  };
  // The JSON form brings its own quotes, so the mark stands in the script as a bare expression.
  remplacer("__VANTOR_SCHEMA_DES_ASSETS__", texte_json(std::string(kSchemaDesAssets)));
  script += "\n" + pont;
  // The leading ";" keeps a facility's script from being read as the continuation of a previous
  // one that ends without a semicolon.
  for (const auto& facilite : facilites)
    if (!facilite.script_des_pages.empty()) script += "\n;" + facilite.script_des_pages;
  script_des_pages = QString::fromStdString(script);
  return {};
}

}  // namespace vantor
