// The sale as the kiosk page sees it: the session's offer and right, payment attempts by
// QR code or card whose outcome a test scripts, donations, souvenirs, receipts, and the
// e-mail delivery with its failures.
//
// The offer comes from the scenario's "commerce" object (without one, the session has its
// right and nothing is sold). The outcomes come from the control file's "commerce" object,
// read at each request, so that a test changes them between two steps:
//   "issue" (or "issue_qr", "issue_carte"): how a new attempt ends: "reussi" (default),
//     "refuse", "expire", "annule", or "attente" (it waits until cancelled);
//   "motif": the motif of that end ("lecteur_interrompu", "annule_par_l_invite" ...), for
//     an end other than "reussi";
//   "apres_ms": how long a new attempt waits before it ends (default 4000);
//   "annulation": how a cancellation ends: "annule" (default), "reussi" (the guest paid
//     just before), or "lente" (the attempt still runs "annulation_apres_ms", default 2500,
//     after the request);
//   "lecteur": "pret" (default), "indisponible" (the card cannot be opened now),
//     "moyen_indisponible" (the card is not offered), "hors_ligne" (attempts by card end
//     "incertain" with motif "lecteur_hors_ligne" until cancelled);
//   "retard_ouverture_ms": every opening answers that late (a request the page gave up).
// The control file's "email" object scripts the e-mail delivery: {"success", "total_sent",
// "error_code"} replace the answer's, or {"statut", "code"} refuses the request.
//
// POST /session/reset forgets the session's sale (its right, attempts, donation, souvenirs)
// before the request goes on to the route that answers it. Each attempt's end is journaled
// ("paiement_fini"), so that it can still be told once the session was forgotten.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

#include "etat_du_moteur.h"
#include "routes.h"

namespace pelmorane::moteur_simule {

namespace http = boost::beast::http;
using nlohmann::json;
using Horloge = std::chrono::steady_clock;

namespace {

// Parsing with exceptions turned off yields a discarded value on malformed text, which becomes
// nullopt here. The routes replace that with an empty object, so a broken body is handled like one
// with no fields.
std::optional<json> lire_le_json(std::string_view corps) {
  auto lu = json::parse(corps, nullptr, false);
  if (lu.is_discarded()) return std::nullopt;
  return lu;
}

Reponse refus(unsigned statut, std::string_view code, std::string_view message, json details = json::object()) {
  return Reponse::json(statut, {{"code", code}, {"error", message}, {"details", std::move(details)}});
}

// "12,50 €": the simulated event sells in euros, written the French way.
std::string en_euros(long long minor) {
  // The remainder is padded to two digits: 1250 gives 12 and 50, hence "12,50 €", and 5 gives
  // "0,05 €". The amount is expected to be zero or more.
  char texte[48];
  std::snprintf(texte, sizeof texte, "%lld,%02lld €", minor / 100, minor % 100);
  return texte;
}

// Uses the wall clock, because the page is shown a UTC date; the steady clock that times the
// attempts has no calendar.
std::string iso_dans(std::chrono::seconds delai) {
  const std::time_t instant = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + delai);
  std::tm utc{};
  ::gmtime_r(&instant, &utc);
  char texte[32];
  std::strftime(texte, sizeof texte, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return texte;
}

// The states an attempt never leaves. Whatever is not listed, such as "en_attente", "en_cours" or
// "incertain", counts as still open and blocks a new attempt.
bool terminal(std::string_view etat) {
  return etat == "reussi" || etat == "refuse" || etat == "expire" || etat == "annule";
}

// A source that is not an object, a missing key and a value of another type all give an empty
// object, so calls can be nested without checking each level.
json objet(const json& source, std::string_view cle) {
  const auto trouve = source.is_object() ? source.find(cle) : source.end();
  return source.is_object() && trouve != source.end() && trouve->is_object() ? *trouve : json::object();
}

std::string texte(const json& source, std::string_view cle, std::string defaut) {
  const auto trouve = source.is_object() ? source.find(cle) : source.end();
  return source.is_object() && trouve != source.end() && trouve->is_string() ? trouve->get<std::string>() : defaut;
}

json liste(const json& source, std::string_view cle) {
  const auto trouve = source.is_object() ? source.find(cle) : source.end();
  return source.is_object() && trouve != source.end() && trouve->is_array() ? *trouve : json::array();
}

// Only whole numbers are taken: 2.5 or "3" in the JSON gives the default, just as a missing key
// does.
long long nombre(const json& source, std::string_view cle, long long defaut) {
  const auto trouve = source.is_object() ? source.find(cle) : source.end();
  return source.is_object() && trouve != source.end() && trouve->is_number_integer() ? trouve->get<long long>() : defaut;
}

// finir() uses these values as indexes into kNatures, so both lists must keep the same order.
enum class Nature { Seance, Don, Souvenirs };

// One payment attempt. Its outcome is copied from the control file when it opens, so a later
// change of the script affects new attempts only; a cancellation is the exception, as it reads the
// script when it is requested.
struct Tentative {
  std::string id;
  std::string moyen;
  Nature nature = Nature::Seance;
  long long total_minor = 0;
  Horloge::time_point ouverte;
  // Counted from `ouverte`.
  std::chrono::milliseconds apres{4000};
  std::string issue = "reussi";  // or "attente"
  std::string motif_de_l_issue;
  // Takes precedence over `issue`: such an attempt becomes "incertain" and does not end with time.
  bool hors_ligne = false;
  std::string etat = "en_attente";
  std::string motif;
  std::optional<Horloge::time_point> annulee_a;  // a slow cancellation ends then
  std::string expire_a;  // when the QR code or the card reader stops waiting
  bool effets_appliques = false;
  bool recu_demande = false;
  // Souvenirs: what the attempt buys.
  bool numerique = false;
  long long tirages = 0;
};

// The session's sale, behind one mutex; the routes of this file share it.
class Commerce {
 public:
  // A scenario that is not an object is stored as an empty one, so later lookups need no special
  // case. The journal is kept by reference and must outlive this object.
  Commerce(const json& scenario, const JournalDuMoteur& journal)
      : vend_(scenario.is_object()), scenario_(scenario.is_object() ? scenario : json::object()), journal_(journal) {
    oublier();
  }

  // Puts the sale back to what the scenario describes. compteur_ is deliberately left alone: if
  // the last attempt was paiement-2, the next session starts at paiement-3, and a late request
  // about an old identifier gets a 404 instead of reaching a new attempt.
  void oublier() {
    std::lock_guard verrou(mutex_);
    // Without a sale the right is held from the start; with one, the scenario must grant it
    // explicitly.
    droit_acquis_ = !vend_ || scenario_.value("droit_acquis", false);
    tentatives_.clear();
    don_fait_ = false;
    // Reads droit_acquis_, so it has to come after the line that resets it.
    numerique_acquis_ = objet(objet(scenario_, "souvenirs"), "numerique").value("acquis", false) ||
                        (droit_acquis_ && numerique_compris_dans_la_seance());
    tirages_restants_ = nombre(objet(scenario_, "souvenirs"), "tirages_restants", 0);
    tirages_deja_acquis_ = nombre(objet(scenario_, "souvenirs"), "tirages_deja_acquis", 0);
  }

  json etat(const json& controle) {
    std::lock_guard verrou(mutex_);
    // No thread or timer moves the attempts: time takes effect when a request looks at them. This
    // must come before the right and the counters are read, since an attempt that ends here may
    // change them.
    avancer_tout();
    const auto lecteur = texte(controle, "lecteur", "pret");
    json moyens = json::array();
    for (const auto& moyen : liste(scenario_, "moyens")) {
      json m = moyen;
      if (m.value("type", "") == "carte") {
        // An offline reader is still announced as "pret", so that the page can open an attempt by
        // card and then see it become "incertain". The other scripted values show the means as
        // "hors_ligne".
        m["etat"] = lecteur == "pret" || lecteur == "hors_ligne" ? "pret" : "hors_ligne";
        if (lecteur == "moyen_indisponible" || lecteur == "indisponible") m["proposable"] = false;
      }
      moyens.push_back(m);
    }
    json en_cours = nullptr;
    json recus = json::array();
    // ouvrir() refuses a second open attempt, so at most one entry can fill en_cours. The map
    // sorts identifiers as text, which puts paiement-10 before paiement-2 among the receipts.
    for (const auto& [id, t] : tentatives_) {
      if (!terminal(t.etat)) en_cours = enregistrement(t);
      if (t.etat == "reussi" && recu_proposable(t) && !t.recu_demande) recus.push_back({{"paiement_id", id}});
    }
    const auto offre = objet(scenario_, "offre");
    const bool vente_possible = vend_ && scenario_.value("vente_possible", true);
    return {
        {"droit_acquis", droit_acquis_},
        {"offre", vend_ ? offre : json{{"statut", "gratuit"}}},
        {"vente_possible", vente_possible},
        {"paiement_en_cours", en_cours},
        {"moyens", moyens},
        {"evenement", {{"moyens", moyens}, {"vente_possible", vente_possible}}},
        {"mode", texte(offre, "mode", "photo_ia")},
        {"don", don()},
        {"souvenirs", souvenirs()},
        {"recus_a_proposer", recus},
    };
  }

  // Opens an attempt, or the refusal the engine would give.
  std::expected<json, Reponse> ouvrir(Nature nature, const std::string& moyen, long long total, const json& controle,
                                      bool numerique = false, long long tirages = 0) {
    std::lock_guard verrou(mutex_);
    // An attempt whose delay has run out must not block the new one. If it was due at 4000 ms and
    // was last read at 1000, an opening at 5000 first ends it, with its journal entry and effects,
    // and then goes on.
    avancer_tout();
    if (moyen != "qr" && moyen != "carte")
      return std::unexpected(refus(422, "COMMERCE-MOYEN-INCONNU", "moyen attendu : qr ou carte"));
    const auto lecteur = texte(controle, "lecteur", "pret");
    if (moyen == "carte" && lecteur == "indisponible")
      return std::unexpected(refus(503, "COMMERCE-LECTEUR-INDISPONIBLE", "lecteur de carte indisponible"));
    if (moyen == "carte" && lecteur == "moyen_indisponible")
      return std::unexpected(refus(503, "COMMERCE-MOYEN-INDISPONIBLE", "paiement par carte non propose"));
    // One attempt at a time for the whole session, whatever its nature or means. An "incertain"
    // one counts as open until it is cancelled.
    for (const auto& [id, t] : tentatives_)
      if (!terminal(t.etat))
        return std::unexpected(
            refus(409, "COMMERCE-TENTATIVE-EN-COURS", "une tentative est deja ouverte", {{"paiement_id", id}}));
    Tentative t;
    // The counter rises only here, after every refusal has been ruled out, so refused openings use
    // up no number.
    t.id = "paiement-" + std::to_string(++compteur_);
    t.moyen = moyen;
    t.nature = nature;
    t.total_minor = total;
    t.ouverte = Horloge::now();
    // A negative delay is brought up to 0, which ends the attempt the next time it is looked at.
    // The record returned by this opening still says "en_attente".
    t.apres = std::chrono::milliseconds(std::max(0LL, nombre(controle, "apres_ms", 4000)));
    // The key of the means wins over the general one. With only "issue_qr": "refuse" in the
    // script, a QR attempt is refused while a card attempt succeeds.
    t.issue = texte(controle, moyen == "qr" ? "issue_qr" : "issue_carte", texte(controle, "issue", "reussi"));
    // The motif tells why an attempt failed: a payment that goes through has none, even
    // when the same script makes the other means fail.
    t.motif_de_l_issue = t.issue == "reussi" ? "" : texte(controle, "motif", "");
    t.hors_ligne = moyen == "carte" && lecteur == "hors_ligne";
    t.numerique = numerique;
    t.tirages = tirages;
    // This date is only shown to the page. What really ends the attempt is `apres`, so a test can
    // script "expire" after a few seconds while the page reads 300 or 180.
    t.expire_a = iso_dans(std::chrono::seconds(moyen == "qr" ? 300 : 180));
    // Copied before `t` is moved into the map, because the lookup below still needs it.
    const auto id = t.id;
    tentatives_.emplace(id, std::move(t));
    return enregistrement(tentatives_.at(id));
  }

  // Polling is what drives an attempt forward: each read applies the time elapsed since it was
  // opened, and may end it.
  std::expected<json, Reponse> lire(const std::string& id) {
    std::lock_guard verrou(mutex_);
    const auto trouvee = tentatives_.find(id);
    if (trouvee == tentatives_.end()) return std::unexpected(inconnue(id));
    avancer(trouvee->second);
    return enregistrement(trouvee->second);
  }

  std::expected<json, Reponse> annuler(const std::string& id, const json& controle) {
    std::lock_guard verrou(mutex_);
    const auto trouvee = tentatives_.find(id);
    if (trouvee == tentatives_.end()) return std::unexpected(inconnue(id));
    auto& t = trouvee->second;
    avancer(t);
    // Cancelling twice is harmless: an ended attempt is returned as it stands, and a slow
    // cancellation already under way keeps its first deadline.
    if (!terminal(t.etat) && !t.annulee_a) {
      const auto annulation = texte(controle, "annulation", "annule");
      if (annulation == "reussi") {
        // Goes through the same ending as an ordinary payment, so the right, donation or souvenirs
        // are granted even though a cancellation was requested.
        finir(t, "reussi", "");
      } else if (annulation == "lente") {
        // The attempt is only marked here and stays open; avancer() ends it once this instant has
        // passed.
        t.annulee_a = Horloge::now() + std::chrono::milliseconds(nombre(controle, "annulation_apres_ms", 2500));
      } else {
        finir(t, "annule", "");
      }
    }
    return enregistrement(t);
  }

  Reponse recu(const std::string& id, const std::string& email) {
    std::lock_guard verrou(mutex_);
    const auto trouvee = tentatives_.find(id);
    if (trouvee == tentatives_.end()) return inconnue(id);
    auto& t = trouvee->second;
    avancer(t);
    // The attempt was advanced just above, so a payment that has this moment succeeded can already
    // have its receipt.
    if (t.etat != "reussi" || !recu_proposable(t))
      return refus(409, "COMMERCE-RECU-INDISPONIBLE", "aucun recu pour cette tentative");
    if (t.recu_demande) return refus(409, "COMMERCE-RECU-DEJA-DEMANDE", "recu deja demande");
    static const std::regex forme(R"(^[^\s@]+@[^\s@]+\.[^\s@]+$)");
    if (email.size() > 254 || !std::regex_match(email, forme))
      return refus(422, "COMMERCE-RECU-ADRESSE", "adresse e-mail invalide");
    // Set only once the address is accepted, so that a guest who mistyped it can try again. The
    // address itself is not kept.
    t.recu_demande = true;
    return Reponse::json(200, {{"ok", true}});
  }

  // The offer of a donation of `montant` minor units, or its refusal.
  std::optional<Reponse> refus_du_don(long long montant) {
    // An empty result means the donation may be opened.
    std::lock_guard verrou(mutex_);
    avancer_tout();
    const auto source = objet(scenario_, "don");
    if (source.empty() || !source.value("proposable", false))
      return refus(409, "COMMERCE-DON-INDISPONIBLE", "aucun don propose");
    if (don_fait_) return refus(409, "COMMERCE-DON-DEJA-FAIT", "don deja fait");
    // Both bounds are included: with a minimum of 200, 199 is refused and 200 accepted. Under the
    // default minimum of 1, the -1 that the route uses for a missing amount is refused as well.
    const auto minimum = nombre(objet(source, "minimum"), "montant_minor", 1);
    const auto maximum = nombre(objet(source, "maximum"), "montant_minor", 1'000'000);
    if (montant < minimum || montant > maximum)
      return refus(422, "COMMERCE-MONTANT-INVALIDE", "montant hors des bornes",
                   {{"minimum", minimum}, {"maximum", maximum}});
    return std::nullopt;
  }

  // The price of a souvenir order, or its refusal; 0 is granted without payment.
  std::expected<long long, Reponse> prix_des_souvenirs(bool numerique, std::optional<long long> tirages) {
    std::lock_guard verrou(mutex_);
    avancer_tout();
    const auto source = objet(scenario_, "souvenirs");
    if (source.empty()) return std::unexpected(refus(409, "COMMERCE-SOUVENIRS-INDISPONIBLES", "aucun souvenir propose"));
    const auto n = objet(source, "numerique");
    if (numerique && numerique_acquis_)
      return std::unexpected(refus(409, "COMMERCE-NUMERIQUE-DEJA-ACQUIS", "copie numerique deja acquise"));
    // With no prints in the order, the price is that of the digital copy alone.
    if (!tirages) {
      if (!numerique) return std::unexpected(refus(422, "COMMERCE-COMMANDE-VIDE", "rien a commander"));
      return nombre(n, "prix_minor", 0);
    }
    // Prints are sold by announced lots, not by unit price: the quantity must match a lot exactly.
    // With lots of 2 and 4, an order of 3 ends in COMMERCE-LOT-INCONNU.
    for (const auto& lot : liste(objet(source, "annonce"), "tirages_suivants")) {
      if (nombre(lot, "quantite", -1) != *tirages) continue;
      // A lot that gives no total with the digital copy returns -1, which the route turns into its
      // own refusal. It must stay distinct from 0, which means free.
      return numerique ? nombre(lot, "total_avec_numerique_minor", -1) : nombre(lot, "total_minor", 0);
    }
    return std::unexpected(refus(422, "COMMERCE-LOT-INCONNU", "aucun lot de cette quantite", {{"tirages", *tirages}}));
  }

  void accorder_des_tirages(long long tirages) {
    std::lock_guard verrou(mutex_);
    tirages_deja_acquis_ += tirages;
  }

 private:
  Reponse inconnue(const std::string& id) const {
    return refus(404, "COMMERCE-PAIEMENT-INCONNU", "tentative inconnue", {{"paiement_id", id}});
  }

  // Needs no lock of its own, as it reads only members that are const.
  bool numerique_compris_dans_la_seance() const {
    return vend_ && objet(objet(scenario_, "souvenirs"), "numerique").value("compris_dans_la_seance", false) == true;
  }

  bool recu_proposable(const Tentative& t) const {
    return t.nature == Nature::Seance && scenario_.value("recu", false);
  }

  // The only way to a final state; the caller holds mutex_ and has checked that the attempt is
  // still open. Replacing the motif also clears "lecteur_hors_ligne" when an offline attempt is
  // cancelled.
  void finir(Tentative& t, std::string etat, std::string motif) {
    t.etat = std::move(etat);
    t.motif = std::move(motif);
    // The attempt's end, once: what a journey checks after the session was forgotten.
    static constexpr const char* kNatures[] = {"seance", "don", "souvenirs"};
    journal_.noter("paiement_fini", {{"paiement_id", t.id},
                                     {"nature", kNatures[static_cast<int>(t.nature)]},
                                     {"moyen", t.moyen},
                                     {"etat", t.etat},
                                     {"motif", t.motif.empty() ? json(nullptr) : json(t.motif)},
                                     {"total_minor", t.total_minor}});
    // Ends other than "reussi" are journaled and change nothing else. The flag keeps the effects
    // from being granted twice.
    if (t.etat != "reussi" || t.effets_appliques) return;
    t.effets_appliques = true;
    switch (t.nature) {
      case Nature::Seance:
        droit_acquis_ = true;
        // A session sold with the e-mail delivery brings the digital copy with it.
        if (numerique_compris_dans_la_seance()) numerique_acquis_ = true;
        break;
      case Nature::Don:
        don_fait_ = true;
        break;
      case Nature::Souvenirs:
        if (t.numerique) numerique_acquis_ = true;
        // The prints bought are added to both counters: those left to use and those acquired so
        // far.
        tirages_restants_ += t.tirages;
        tirages_deja_acquis_ += t.tirages;
        break;
    }
  }

  // The attempt's state at this instant.
  void avancer(Tentative& t) {
    // A final state is never reconsidered, which is what keeps the journal at one end per attempt.
    if (terminal(t.etat)) return;
    const auto maintenant = Horloge::now();
    // Tested before the offline and waiting cases, which return early; after them, a slow
    // cancellation could never end such attempts. For an attempt due at 4000 ms and cancelled at
    // 3000 with 2500 of delay, a read at 4500 gives the scripted outcome, but a first read at 6000
    // gives "annule".
    if (t.annulee_a && maintenant >= *t.annulee_a) {
      finir(t, "annule", "");
      return;
    }
    // Not an end, so nothing is journaled. Cancellation is the only way out of this state.
    if (t.hors_ligne) {
      t.etat = "incertain";
      t.motif = "lecteur_hors_ligne";
      return;
    }
    if (t.issue == "attente") return;
    // With the default 4000 ms, a card attempt is "en_attente" until 2000, "en_cours" from 2000,
    // and takes its scripted outcome from 4000. A QR attempt goes straight from waiting to its
    // outcome.
    if (maintenant - t.ouverte >= t.apres) {
      finir(t, t.issue, t.motif_de_l_issue);
    } else if (t.moyen == "carte" && maintenant - t.ouverte >= t.apres / 2) {
      t.etat = "en_cours";
    }
  }

  // The caller must hold mutex_, as for the other private methods that touch the session's state.
  void avancer_tout() {
    for (auto& [id, t] : tentatives_) avancer(t);
  }

  // Describes the attempt without advancing it, so callers that want the present state call
  // avancer() first.
  json enregistrement(const Tentative& t) const {
    const auto offre = objet(scenario_, "offre");
    json r = {
        {"paiement_id", t.id},
        {"etat", t.etat},
        {"motif", t.motif.empty() ? json(nullptr) : json(t.motif)},
        {"moyen", t.moyen},
        {"mode", texte(offre, "mode", "photo_ia")},
        {"total_minor", t.total_minor},
        {"devise", "EUR"},
        {"prix_affiche", en_euros(t.total_minor)},
        {"droit_acquis", droit_acquis_},
        {"joignable", true},
        {"recu", t.etat == "reussi" && recu_proposable(t) && !t.recu_demande ? "proposable" : "aucun"},
    };
    if (t.moyen == "qr") {
      // The .invalid domain is reserved and never resolves, so a scanned code leads nowhere.
      r["qr_url"] = "https://paiement.simule.invalid/" + t.id;
      r["qr_expire_at"] = t.expire_a;
    } else {
      r["carte_expire_at"] = t.expire_a;
    }
    return r;
  }

  // Null tells the page that the scenario offers no donation. Otherwise it gets the scenario's
  // object, completed with whether a donation was made in this session.
  json don() const {
    const auto source = objet(scenario_, "don");
    if (source.empty()) return nullptr;
    json d = source;
    d["lisible"] = true;
    d["fait"] = don_fait_;
    return d;
  }

  json souvenirs() const {
    const auto source = objet(scenario_, "souvenirs");
    if (source.empty()) return nullptr;
    json s = source;
    s["lisible"] = true;
    // Replaces a missing or mistyped "numerique" with an object, without which the next assignment
    // would throw on a text or a number. The live values then overwrite what the scenario held at
    // the start.
    s["numerique"] = objet(source, "numerique");
    s["numerique"]["acquis"] = numerique_acquis_;
    s["tirages_restants"] = tirages_restants_;
    s["tirages_deja_acquis"] = tirages_deja_acquis_;
    return s;
  }

  const bool vend_;  // the scenario has a sale
  const json scenario_;
  const JournalDuMoteur& journal_;
  // Not recursive: public methods lock it and private ones rely on that, so a public method called
  // from inside another would block forever.
  std::mutex mutex_;
  bool droit_acquis_ = true;  // behind mutex_, like every member below
  std::map<std::string, Tentative> tentatives_;
  long long compteur_ = 0;
  bool don_fait_ = false;
  bool numerique_acquis_ = false;
  long long tirages_restants_ = 0;
  long long tirages_deja_acquis_ = 0;
};

json controle_du_commerce(const Moteur& moteur, std::string_view cle = "commerce") {
  return objet(moteur.controle_du_moment(), cle);
}

// Runs before the sale is touched, so mutex_ is free during the wait. The attempt is still opened
// afterwards, even if the page has given up, and it uses the script as read before the wait.
void retarder_l_ouverture(const json& controle) {
  if (const auto retard = nombre(controle, "retard_ouverture_ms", 0); retard > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(retard));
}

// A session payment answers with the bare record. Donations and souvenirs wrap it in the same
// three keys as an order granted without payment, so the page reads both answers alike.
Reponse ouverture(std::expected<json, Reponse> ouverte, bool dans_un_objet) {
  if (!ouverte) return ouverte.error();
  if (dans_un_objet) return Reponse::json(200, {{"paiement", *ouverte}, {"accorde_localement", false}, {"tirages_accordes", 0}});
  return Reponse::json(200, *ouverte);
}

Reponse envoi_par_email(Moteur& moteur, const Commutateurs&, const Requete& requete) {
  const auto corps = lire_le_json(requete.corps).value_or(json::object());
  const auto emails = liste(corps, "emails");
  if (emails.empty()) return refus(422, "DELIVERY-EMAILS-MANQUANTS", "une liste d'adresses est attendue");
  const auto adresses = emails.size();
  const auto script = controle_du_commerce(moteur, "email");
  // Only a status of 400 or more refuses the request; a smaller one is ignored and the answer
  // below is built.
  if (const auto statut = nombre(script, "statut", 0); statut >= 400)
    return refus(static_cast<unsigned>(statut), texte(script, "code", "DELIVERY-EMAIL-REFUSE"), "envoi refuse");
  // The body may be valid JSON without being an object, such as a list, and value() would throw on
  // it.
  const bool video = corps.is_object() && corps.value("video_en_ligne", false) == true;
  json resultats = json::array();
  // One result per address, all with the same scripted code, or null without one. The totals are
  // scripted apart: three addresses and no script give success true and 3 sent.
  for (std::size_t i = 0; i < adresses; ++i)
    resultats.push_back({{"error_code", script.value("error_code", json())}});
  return Reponse::json(200, {{"success", script.value("success", true)},
                             {"total_sent", nombre(script, "total_sent", static_cast<long long>(adresses))},
                             {"results", resultats},
                             {"video_en_ligne", video}});
}


// The sale is made from the scenario on the first request that needs it.
class CommerceDuMoteur {
 public:
  Commerce& de(const Moteur& moteur) {
    // Requests arriving together build a single sale, and the later ones reuse it. If the
    // construction throws, the flag stays unset and the next request tries again.
    std::call_once(fait_, [&] { commerce_ = std::make_unique<Commerce>(moteur.scenario().commerce(), moteur.journal()); });
    return *commerce_;
  }

 private:
  std::once_flag fait_;
  std::unique_ptr<Commerce> commerce_;
};

}  // namespace

std::vector<Route> routes_commerce(const std::vector<Route>& suivantes) {
  const auto get = http::verb::get;
  const auto post = http::verb::post;
  const std::string v1 = "/api/v1";
  // The handlers share this one object, so a payment opened by one route is seen by the others.
  auto vente = std::make_shared<CommerceDuMoteur>();

  // The others' answer to the reset, given after the sale is forgotten.
  Traitement reset_suivant;
  // Keeps the first matching handler found in the routes passed in; if there is none, the reset
  // answers a plain success itself.
  for (const auto& route : suivantes)
    if (!reset_suivant && route.methode == post && route.modele == v1 + "/session/reset") reset_suivant = route.traiter;

  return {
      {post, v1 + "/session/reset", false,
       [vente, reset_suivant](Moteur& moteur, const Commutateurs& c, const Requete& requete) {
         // Done before the next handler runs, so a page that has received the answer can no longer
         // see the old sale.
         vente->de(moteur).oublier();
         return reset_suivant ? reset_suivant(moteur, c, requete) : Reponse::json(200, {{"ok", true}});
       }},
      {get, v1 + "/commerce/etat", false,
       [vente](Moteur& moteur, const Commutateurs&, const Requete&) {
         return Reponse::json(200, vente->de(moteur).etat(controle_du_commerce(moteur)));
       }},
      {post, v1 + "/commerce/paiements", false,
       [vente](Moteur& moteur, const Commutateurs&, const Requete& requete) {
         const auto controle = controle_du_commerce(moteur);
         retarder_l_ouverture(controle);
         const auto corps = lire_le_json(requete.corps).value_or(json::object());
         const auto etat = vente->de(moteur).etat(controle);
         // etat() has just advanced the attempts, so a payment that succeeded meanwhile is caught
         // here. A session without a sale stops here too, since it already holds its right; the
         // next test serves scenarios that sell but whose own offer is "gratuit".
         if (etat.value("droit_acquis", false)) return refus(409, "COMMERCE-DEJA-PAYE", "seance deja payee");
         if (texte(objet(etat, "offre"), "statut", "") == "gratuit") return refus(409, "COMMERCE-MODE-GRATUIT", "mode gratuit");
         const auto total = nombre(objet(etat, "offre"), "prix_minor", 0);
         return ouverture(vente->de(moteur).ouvrir(Nature::Seance, texte(corps, "moyen", ""), total, controle), false);
       }},
      {get, v1 + "/commerce/paiements/{paiement}", false,
       [vente](Moteur& moteur, const Commutateurs&, const Requete& requete) {
         auto lu = vente->de(moteur).lire(requete.parametres.at("paiement"));
         return lu ? Reponse::json(200, *lu) : lu.error();
       }},
      {post, v1 + "/commerce/paiements/{paiement}/annulation", false,
       [vente](Moteur& moteur, const Commutateurs&, const Requete& requete) {
         auto lu = vente->de(moteur).annuler(requete.parametres.at("paiement"), controle_du_commerce(moteur));
         return lu ? Reponse::json(200, *lu) : lu.error();
       }},
      {post, v1 + "/commerce/paiements/{paiement}/recu", false,
       [vente](Moteur& moteur, const Commutateurs&, const Requete& requete) {
         const auto corps = lire_le_json(requete.corps).value_or(json::object());
         return vente->de(moteur).recu(requete.parametres.at("paiement"), texte(corps, "email", ""));
       }},
      {post, v1 + "/commerce/dons", false,
       [vente](Moteur& moteur, const Commutateurs&, const Requete& requete) {
         const auto controle = controle_du_commerce(moteur);
         retarder_l_ouverture(controle);
         const auto corps = lire_le_json(requete.corps).value_or(json::object());
         const auto montant = nombre(corps, "montant_minor", -1);
         // The amount is judged before the means, so a donation wrong on both counts gets the
         // refusal about its amount.
         if (auto refuse = vente->de(moteur).refus_du_don(montant)) return *refuse;
         return ouverture(vente->de(moteur).ouvrir(Nature::Don, texte(corps, "moyen", ""), montant, controle), true);
       }},
      {post, v1 + "/commerce/souvenirs", false,
       [vente](Moteur& moteur, const Commutateurs&, const Requete& requete) {
         const auto controle = controle_du_commerce(moteur);
         retarder_l_ouverture(controle);
         const auto corps = lire_le_json(requete.corps).value_or(json::object());
         const bool numerique = corps.is_object() && corps.value("numerique", false) == true;
         std::optional<long long> tirages;
         // A quantity that is missing, zero or negative means no prints, which
         // prix_des_souvenirs() tells apart from a lot.
         if (const auto q = nombre(corps, "tirages", 0); q >= 1) tirages = q;
         const auto prix = vente->de(moteur).prix_des_souvenirs(numerique, tirages);
         if (!prix) return prix.error();
         if (*prix < 0) return refus(422, "COMMERCE-LOT-SANS-NUMERIQUE", "ce lot ne se vend pas avec le numerique");
         // A free order opens no attempt and never reads the means of payment.
         if (*prix == 0) {
           vente->de(moteur).accorder_des_tirages(tirages.value_or(0));
           return Reponse::json(200,
                                {{"paiement", nullptr}, {"accorde_localement", true}, {"tirages_accordes", tirages.value_or(0)}});
         }
         // The attempt carries what is being bought, so that finir() grants it only if the payment
         // succeeds.
         return ouverture(vente->de(moteur).ouvrir(Nature::Souvenirs, texte(corps, "moyen", ""), *prix, controle, numerique,
                                           tirages.value_or(0)),
                          true);
       }},
      {post, v1 + "/delivery/email", false, envoi_par_email},
  };
}

}  // namespace pelmorane::moteur_simule
