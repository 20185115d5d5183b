// The guests' journeys where the event sells, in the program against the simulated engine,
// from the home screen back to it with every screen photographed and a contact sheet in
// build/artefacts/parcours: a paid session (a card refused by the reader, then a QR code),
// a donation and the digital copy bought on the results screen, and the results sent by
// e-mail with the event's consents. The engine's journal tells what was asked and paid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>

#include "parcours_dans_la_borne.h"

namespace pelmorane::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

json montant(int minor, const std::string& court) {
  char complet[32];
  std::snprintf(complet, sizeof complet, "%d,%02d €", minor / 100, minor % 100);
  return {{"montant_minor", minor}, {"montant_affiche", complet}, {"montant_affiche_court", court}};
}

// What the engine sells: the session in AI photo for 5 €, by QR code or card, a donation
// and the digital copy for 3 €; `droit_acquis` for an event whose sessions are free.
json vente_de_l_evenement(bool seance_payee_d_avance) {
  return {
      {"offre", {{"statut", "payant"}, {"mode", "photo_ia"}, {"prix_minor", 500}, {"prix_affiche", "5,00 €"}}},
      {"droit_acquis", seance_payee_d_avance},
      {"moyens", {{{"type", "qr"}, {"proposable", true}}, {{"type", "carte"}, {"etat", "pret"}}}},
      {"don",
       {{"proposable", true},
        {"titre", "Un geste pour eux"},
        {"beneficiaire", "Les Amis des Bêtes"},
        {"devise", "EUR"},
        {"suggestions", {montant(200, "2 €"), montant(500, "5 €"), montant(1000, "10 €")}},
        {"minimum", montant(100, "1 €")},
        {"maximum", montant(50000, "500 €")}}},
      {"souvenirs",
       {{"numerique", {{"vente", "prix"}, {"verrouille", true}, {"proposable", true}, {"prix", "3,00 €"}, {"prix_minor", 300}}},
        {"tirages_proposes", false},
        {"annonce", {{"phrase", "Repartez avec vos photos"}}}}},
  };
}

// The offer as the mode and payment screens read it in their options.
const json kOffreDesEcrans = {
    {"vente", true},
    {"devise", "EUR"},
    {"offres",
     {{"photo_no_ai", {{"statut", "gratuit"}}},
      {"photo_ia",
       {{"statut", "payant"}, {"prix_minor", 500}, {"prix_affiche", "5,00 €"}, {"inclusions", {"Photo IA", "Envoi par e-mail"}}}}}},
};

// The screens of the sale that have no texts in the demonstration event.
void ajouter_les_ecrans_de_la_vente(json& scenario) {
  auto& ecrans = scenario["screens"];
  ecrans.push_back({{"screen_id", "payment"}, {"timeout_seconds", 180}, {"options", {{"commerce", kOffreDesEcrans}}}});
  ecrans.push_back({{"screen_id", "donation"},
                    {"texts",
                     {{"title", "Un geste pour eux"},
                      {"don_for", "Pour {name}"},
                      {"don_bounds", "De {min} à {max}"},
                      {"don_other_amount", "Autre montant"},
                      {"don_skip", "Non merci"},
                      {"don_amount_title", "Votre don"},
                      {"don_give", "Donner {price}"},
                      {"don_give_empty", "Donner"},
                      {"don_too_low", "Au moins {price}"},
                      {"don_too_high", "Au plus {price}"},
                      {"don_order_line", "Don pour {name}"},
                      {"don_button", "Faire un don"},
                      {"don_thanks_title", "Merci !"},
                      {"don_thanks_from", "De la part de {name}"},
                      {"don_thanks_line", "Merci pour votre don"}}}});
  ecrans.push_back({{"screen_id", "donation_thanks"}, {"options", {{"display_seconds", 2}}}});
  ecrans.push_back({{"screen_id", "souvenirs"},
                    {"texts",
                     {{"souvenirs_buy_digital", "Toutes mes photos {price}"},
                      {"souvenirs_order_title", "Votre commande"},
                      {"souvenirs_order_subtitle", "Vos souvenirs"},
                      {"souvenirs_order_digital", "Copie numérique"},
                      {"souvenirs_order_all_media", "Toutes vos photos"},
                      {"souvenirs_order_included", "Compris"},
                      {"souvenirs_unavailable", "Souvenirs indisponibles"}}}});
}

class ParcoursDuCommerce : public ParcoursDansLaBorne {
 protected:
  // The demonstration event with one capture mode, its thank-you screen long enough to be
  // photographed once drawn.
  static json scenario_du_commerce(const std::string& mode) {
    auto scenario = scenario_d_un_mode(mode);
    regler_l_ecran(scenario, "thank_you", {{"options", {{"duration_seconds", 3}}}});
    return scenario;
  }

  // The screen once its entrance is over (its finite animations ended, at most 1 s later), so
  // that the photograph shows it as the guest reads it.
  static ::testing::AssertionResult photographier(Borne& borne, AlbumDuParcours& album, const std::string& etape) {
    (void)devtools::attendre(borne.page(),
                             "document.getAnimations().every((a) => a.playState !== 'running' || "
                             "!Number.isFinite(a.effect?.getComputedTiming().endTime ?? Infinity))",
                             1s);
    return album.photographier(etape);
  }

  // Waits for the element with this marker to show and to accept a touch, photographs the
  // screen as `etape` (none: no photograph), then touches it.
  ::testing::AssertionResult toucher_quand_pret(Borne& borne, AlbumDuParcours& album, const std::string& marqueur,
                                                const std::string& etape, std::chrono::milliseconds patience = 30s) {
    const auto pret = "(() => { const e = document.querySelector('[data-testid=\"" + marqueur +
                      "\"]'); return e !== null && !e.disabled; })()";
    if (!devtools::attendre(borne.page(), pret, patience))
      return ::testing::AssertionFailure() << marqueur << " jamais prêt sur " << route(borne) << " : " << etat_de_l_ecran(borne);
    if (!etape.empty()) {
      if (auto photo = photographier(borne, album, etape); !photo) return photo;
    }
    if (!toucher(borne, marqueur)) return ::testing::AssertionFailure() << marqueur << " disparu avant le geste";
    return ::testing::AssertionSuccess();
  }

  // Waits for the marker, then photographs the screen as `etape`.
  ::testing::AssertionResult photographier_quand_present(Borne& borne, AlbumDuParcours& album, const std::string& marqueur,
                                                         const std::string& etape, std::chrono::milliseconds patience = 30s) {
    if (!attendre_le_marqueur(borne, marqueur, patience))
      return ::testing::AssertionFailure() << marqueur << " jamais montré sur " << route(borne) << " : " << etat_de_l_ecran(borne);
    return photographier(borne, album, etape);
  }

  static std::string texte_de(Borne& borne, const std::string& marqueur) {
    return borne.page()
        .evaluer("(() => { const e = document.querySelector('[data-testid=\"" + marqueur +
                 "\"]'); return e ? e.innerText : ''; })()")
        .value_or(json(""))
        .get<std::string>();
  }

  // A touch on the element whose own text is exactly `texte`, inside the element with this
  // marker (the keys of a keyboard, the domains, the labels of the check boxes).
  static bool toucher_le_texte(Borne& borne, const std::string& dans, const std::string& selecteur, const std::string& texte) {
    auto fait = borne.page().evaluer(
        "(() => { const zone = document.querySelector('[data-testid=\"" + dans + "\"]') ?? document; const e = [...zone.querySelectorAll(" +
        json(selecteur).dump() + ")].find((x) => x.innerText.trim() === " + json(texte).dump() +
        "); if (!e || e.disabled) return false; e.click(); return true; })()");
    return fait && *fait == true;
  }

  // A touch on the check box whose label begins with `libelle`.
  static bool toucher_le_libelle(Borne& borne, const std::string& libelle) {
    auto fait = borne.page().evaluer("(() => { const e = [...document.querySelectorAll('label')].find((x) => x.innerText.trim().startsWith(" +
                                     json(libelle).dump() + ")); if (!e) return false; e.click(); return true; })()");
    return fait && *fait == true;
  }

  // The engine's journal, one object per line, in the order it happened.
  static std::vector<json> notes_du_moteur(const Borne& borne) {
    std::vector<json> notes;
    std::istringstream lignes(borne.journal_du_moteur());
    for (std::string ligne; std::getline(lignes, ligne);) {
      auto note = json::parse(ligne, nullptr, false);
      if (note.is_object()) notes.push_back(std::move(note));
    }
    return notes;
  }
  static bool est_la_requete(const json& note, const std::string& methode, const std::string& chemin) {
    return note.value("evenement", "") == "requete" && note.value("methode", "") == methode && note.value("chemin", "") == chemin;
  }
  // The bodies of the requests on this path, in order.
  static std::vector<json> corps_des_requetes(const std::vector<json>& notes, const std::string& methode, const std::string& chemin) {
    std::vector<json> corps;
    for (const auto& note : notes)
      if (est_la_requete(note, methode, chemin)) corps.push_back(note.value("corps", json()));
    return corps;
  }
  // Where the first note that fits stands in the journal; the journal's length when none does.
  static std::size_t rang_de(const std::vector<json>& notes, const std::function<bool(const json&)>& cherchee) {
    return static_cast<std::size_t>(std::ranges::find_if(notes, cherchee) - notes.begin());
  }
  // How the payment attempts ended: nature, means, state, motif and amount of each.
  static std::vector<json> fins_des_paiements(const std::vector<json>& notes) {
    std::vector<json> fins;
    for (const auto& note : notes)
      if (note.value("evenement", "") == "paiement_fini")
        fins.push_back({{"nature", note["nature"]}, {"moyen", note["moyen"]}, {"etat", note["etat"]}, {"motif", note["motif"]},
                        {"total_minor", note["total_minor"]}});
    return fins;
  }

  // The guest's start on the home screen, photographed.
  void partir_de_l_accueil(Borne& borne, AlbumDuParcours& album) {
    ASSERT_TRUE(attendre_la_route(borne, "/booth/idle", 60s)) << diagnostic(borne);
    ASSERT_TRUE(attendre_le_marqueur(borne, "idle-root", 30s)) << diagnostic(borne);
    ASSERT_TRUE(attendre([&] { return requetes_du_moteur(borne, "/api/v1/camera/start") > 0; }, 30s))
        << borne.journal_du_moteur();
    ASSERT_TRUE(toucher_quand_pret(borne, album, "idle-root", "accueil"));
  }

  // From the capture to the results: the photo taken, kept, and made.
  void prendre_la_photo(Borne& borne, AlbumDuParcours& album) {
    ASSERT_TRUE(toucher_quand_pret(borne, album, "bouton-de-prise", "capture"));
    ASSERT_TRUE(toucher_quand_pret(borne, album, "bouton-valider", "apercu"));
    ASSERT_TRUE(attendre_la_route(borne, "/booth/processing", 30s)) << diagnostic(borne);
    EXPECT_TRUE(photographier(borne, album, "creation"));
    ASSERT_TRUE(attendre_la_route(borne, "/booth/results", 60s)) << diagnostic(borne);
  }

  // From the results, "finish", the thank-you screen and the home screen again.
  void terminer(Borne& borne, AlbumDuParcours& album) {
    ASSERT_TRUE(toucher_quand_pret(borne, album, "bouton-terminer", "resultats-a-la-fin"));
    ASSERT_TRUE(attendre_la_route(borne, "/booth/thank-you", 30s)) << diagnostic(borne);
    EXPECT_TRUE(photographier(borne, album, "remerciement"));
    ASSERT_TRUE(attendre_la_route(borne, "/booth/idle", 30s)) << diagnostic(borne);
    ASSERT_TRUE(attendre_le_marqueur(borne, "idle-root", 30s)) << diagnostic(borne);
    EXPECT_TRUE(photographier(borne, album, "accueil-a-la-fin"));
  }
};

// The guest chooses the paid AI photo, presents a card the reader gives up on, pays with
// the phone instead, and only then takes the photo.
TEST_F(ParcoursDuCommerce, seance_payee_carte_refusee_puis_qr_avant_la_prise) {
  auto scenario = scenario_du_commerce("photo_ia");
  ajouter_les_ecrans_de_la_vente(scenario);
  const json modes = {"photo_no_ai", "photo_ia"};
  regler_l_ecran(scenario, "idle", {{"options", {{"enabled_capture_modes", modes}}}});
  regler_l_ecran(scenario, "mode_selection", {{"options", {{"enabled_capture_modes", modes}, {"commerce", kOffreDesEcrans}}}});
  scenario["parcours"]["idle"] = {{"next", "mode_selection"}};
  scenario["parcours"]["mode_selection"] = {{"next", "payment"}, {"previous", "idle"}};
  scenario["parcours"]["payment"] = {{"next", "capture"}, {"previous", "mode_selection"}};
  scenario["parcours"]["capture"] = {{"next", "preview"}, {"previous", "payment"}};
  scenario["commerce"] = vente_de_l_evenement(false);
  // The reader gives up on the card; the phone pays.
  const json controle = {
      {"commerce", {{"issue_carte", "refuse"}, {"motif", "lecteur_interrompu"}, {"issue_qr", "reussi"}, {"apres_ms", 1500}}}};
  auto borne = lancer(controle, [&](Borne& b) { jouer_le_scenario(b, scenario); });
  AlbumDuParcours album(*borne, "seance-payee");
  ASSERT_NO_FATAL_FAILURE(partir_de_l_accueil(*borne, album));

  // The free photo and the paid one, each with its badge once the engine says it can sell.
  ASSERT_TRUE(attendre_la_route(*borne, "/booth/mode-selection", 30s)) << diagnostic(*borne);
  ASSERT_TRUE(attendre([&] { return texte_de(*borne, "pastille-photo_ia") == "5,00 €"; }, 30s)) << etat_de_l_ecran(*borne);
  EXPECT_EQ(texte_de(*borne, "pastille-photo_no_ai"), "Gratuit");
  ASSERT_TRUE(toucher_quand_pret(*borne, album, "mode-photo_ia", "choix-du-mode"));

  ASSERT_TRUE(attendre_la_route(*borne, "/booth/payment", 30s)) << diagnostic(*borne);
  ASSERT_TRUE(attendre_le_marqueur(*borne, "ecran-de-paiement-recapitulatif", 30s)) << etat_de_l_ecran(*borne);
  EXPECT_EQ(texte_de(*borne, "prix-annonce"), "5,00 €");
  ASSERT_TRUE(toucher_quand_pret(*borne, album, "bouton-payer-carte", "paiement-recapitulatif"));
  ASSERT_TRUE(photographier_quand_present(*borne, album, "compte-a-rebours-de-la-carte", "paiement-carte"));
  ASSERT_TRUE(attendre_le_marqueur(*borne, "ecran-de-paiement-echec", 30s)) << etat_de_l_ecran(*borne);
  const auto refus = texte_de(*borne, "ecran-de-paiement-echec");
  EXPECT_NE(refus.find("Le lecteur s'est interrompu"), std::string::npos) << refus;
  EXPECT_NE(refus.find("Aucun montant n'a été débité"), std::string::npos) << refus;
  EXPECT_EQ(route(*borne), "/booth/payment") << "un refus ne laisse pas passer à la prise";
  ASSERT_TRUE(toucher_quand_pret(*borne, album, "bouton-payer-qr", "carte-refusee"));
  ASSERT_TRUE(photographier_quand_present(*borne, album, "qr-du-paiement", "paiement-qr"));
  ASSERT_TRUE(photographier_quand_present(*borne, album, "paiement-accepte", "paiement-accepte"));

  ASSERT_TRUE(attendre_la_route(*borne, "/booth/capture", 30s)) << diagnostic(*borne);
  ASSERT_NO_FATAL_FAILURE(prendre_la_photo(*borne, album));
  ASSERT_NO_FATAL_FAILURE(terminer(*borne, album));
  EXPECT_TRUE(album.planche());

  const auto notes = notes_du_moteur(*borne);
  EXPECT_EQ(corps_des_requetes(notes, "POST", "/api/v1/session/capture-mode"), (std::vector<json>{{{"capture_mode", "photo_ia"}}}));
  // Two attempts, the card's then the phone's, each opened once and ended once.
  EXPECT_EQ(corps_des_requetes(notes, "POST", "/api/v1/commerce/paiements"),
            (std::vector<json>{{{"moyen", "carte"}}, {{"moyen", "qr"}}}));
  for (const auto& note : notes) {
    if (est_la_requete(note, "POST", "/api/v1/commerce/paiements")) {
      EXPECT_EQ(note["statut"], 200) << note.dump();
    }
  }
  EXPECT_EQ(fins_des_paiements(notes),
            (std::vector<json>{
                {{"nature", "seance"}, {"moyen", "carte"}, {"etat", "refuse"}, {"motif", "lecteur_interrompu"}, {"total_minor", 500}},
                {{"nature", "seance"}, {"moyen", "qr"}, {"etat", "reussi"}, {"motif", nullptr}, {"total_minor", 500}}}));
  // Nothing cancelled: the refused card ended by itself, the QR code was paid.
  for (const auto& note : notes) {
    EXPECT_FALSE(note.value("evenement", "") == "requete" && note.value("chemin", "").ends_with("/annulation")) << note.dump();
  }
  // The mode screen asked whether it could sell before any attempt, and the photo was taken
  // only once the phone had paid.
  const auto vente_lue = rang_de(notes, [](const json& n) { return est_la_requete(n, "GET", "/api/v1/commerce/etat"); });
  const auto premiere_tentative = rang_de(notes, [](const json& n) { return est_la_requete(n, "POST", "/api/v1/commerce/paiements"); });
  const auto payee = rang_de(notes, [](const json& n) {
    return n.value("evenement", "") == "paiement_fini" && n.value("etat", "") == "reussi";
  });
  const auto prise = rang_de(notes, [](const json& n) { return est_la_requete(n, "POST", "/api/v1/capture/photo"); });
  EXPECT_LT(vente_lue, premiere_tentative);
  EXPECT_LT(payee, notes.size());
  EXPECT_LT(payee, prise);
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/capture/photo"), 1u);
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/generation/start"), 1u);
  quitter(*borne);
}

// A free session whose results invite a donation (an amount typed on the keypad) and sell
// the digital copy: both paid by QR code without leaving the results, then "finish".
TEST_F(ParcoursDuCommerce, don_et_copie_numerique_payes_aux_resultats) {
  auto scenario = scenario_du_commerce("photo_no_ai");
  ajouter_les_ecrans_de_la_vente(scenario);
  regler_l_ecran(scenario, "results",
                 {{"options", {{"commerce", {{"fonctionnement", "don"}, {"politique", "souvenirs"}, {"don", {{"au_resultat", true}}}}}}}});
  scenario["commerce"] = vente_de_l_evenement(true);
  auto borne = lancer({{"commerce", {{"apres_ms", 1500}}}}, [&](Borne& b) { jouer_le_scenario(b, scenario); });
  AlbumDuParcours album(*borne, "don-et-souvenirs");
  ASSERT_NO_FATAL_FAILURE(partir_de_l_accueil(*borne, album));
  ASSERT_NO_FATAL_FAILURE(prendre_la_photo(*borne, album));

  // The digital copy is locked: no e-mail until it is bought.
  ASSERT_TRUE(attendre_le_marqueur(*borne, "bouton-achat-numerique", 30s)) << etat_de_l_ecran(*borne);
  EXPECT_FALSE(present(*borne, "bouton-email"));
  EXPECT_NE(texte_de(*borne, "ligne-des-souvenirs").find("Repartez avec vos photos"), std::string::npos);

  // The donation: another amount, 12,50 €, typed; paid; thanked; back on the results.
  ASSERT_TRUE(toucher_quand_pret(*borne, album, "bouton-don", "resultats"));
  ASSERT_TRUE(attendre_le_marqueur(*borne, "choix-du-don", 30s)) << etat_de_l_ecran(*borne);
  EXPECT_NE(texte_de(*borne, "choix-du-don").find("Pour Les Amis des Bêtes"), std::string::npos);
  ASSERT_TRUE(toucher_quand_pret(*borne, album, "autre-montant", "choix-du-don"));
  for (const std::string touche : {"1", "2", "separateur", "5", "0"})
    ASSERT_TRUE(toucher_quand_pret(*borne, album, "touche-" + touche, "")) << touche;
  EXPECT_NE(texte_de(*borne, "montant-tape").find("12,50"), std::string::npos) << texte_de(*borne, "montant-tape");
  ASSERT_TRUE(toucher_quand_pret(*borne, album, "bouton-donner", "saisie-du-don"));
  ASSERT_TRUE(attendre_le_marqueur(*borne, "commande-recapitulatif", 30s)) << etat_de_l_ecran(*borne);
  EXPECT_NE(texte_de(*borne, "recapitulatif-du-don").find("12,50"), std::string::npos);
  ASSERT_TRUE(toucher_quand_pret(*borne, album, "bouton-payer-qr", "commande-du-don"));
  ASSERT_TRUE(photographier_quand_present(*borne, album, "qr-du-paiement", "don-qr"));
  ASSERT_TRUE(photographier_quand_present(*borne, album, "merci-du-don", "merci-du-don"));
  ASSERT_TRUE(attendre_le_marqueur(*borne, "ligne-du-don", 30s)) << etat_de_l_ecran(*borne);
  EXPECT_FALSE(present(*borne, "bouton-don")) << "un don fait ne se propose plus";

  // The digital copy: ordered, paid, and the e-mail offered.
  ASSERT_TRUE(toucher_quand_pret(*borne, album, "bouton-achat-numerique", "resultats-apres-le-don"));
  ASSERT_TRUE(attendre_le_marqueur(*borne, "commande-recapitulatif", 30s)) << etat_de_l_ecran(*borne);
  EXPECT_NE(texte_de(*borne, "recapitulatif-des-souvenirs").find("3,00"), std::string::npos);
  ASSERT_TRUE(toucher_quand_pret(*borne, album, "bouton-payer-qr", "commande-de-la-copie"));
  ASSERT_TRUE(photographier_quand_present(*borne, album, "qr-du-paiement", "copie-qr"));
  ASSERT_TRUE(photographier_quand_present(*borne, album, "paiement-accepte", "copie-payee"));
  ASSERT_TRUE(attendre_le_marqueur(*borne, "bouton-email", 30s)) << etat_de_l_ecran(*borne);
  EXPECT_FALSE(present(*borne, "bouton-achat-numerique"));
  EXPECT_TRUE(present(*borne, "ligne-du-don"));
  EXPECT_EQ(route(*borne), "/booth/results");
  ASSERT_NO_FATAL_FAILURE(terminer(*borne, album));
  EXPECT_TRUE(album.planche());

  const auto notes = notes_du_moteur(*borne);
  EXPECT_EQ(corps_des_requetes(notes, "POST", "/api/v1/commerce/dons"), (std::vector<json>{{{"moyen", "qr"}, {"montant_minor", 1250}}}));
  EXPECT_EQ(corps_des_requetes(notes, "POST", "/api/v1/commerce/souvenirs"),
            (std::vector<json>{{{"moyen", "qr"}, {"numerique", true}, {"tirages", nullptr}}}));
  EXPECT_TRUE(corps_des_requetes(notes, "POST", "/api/v1/commerce/paiements").empty()) << "la séance était offerte";
  EXPECT_EQ(fins_des_paiements(notes),
            (std::vector<json>{{{"nature", "don"}, {"moyen", "qr"}, {"etat", "reussi"}, {"motif", nullptr}, {"total_minor", 1250}},
                               {{"nature", "souvenirs"}, {"moyen", "qr"}, {"etat", "reussi"}, {"motif", nullptr}, {"total_minor", 300}}}));
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/delivery/print"), 0u);
  quitter(*borne);
}

// From the results, the e-mail screen: an address typed on the screen's keyboard with a
// suggested domain, a send refused until the required box is ticked, then sent.
TEST_F(ParcoursDuCommerce, resultats_envoyes_par_email_avec_les_consentements) {
  auto scenario = scenario_du_commerce("photo_no_ai");
  const json cases = {
      {{"id", "nouvelles"}, {"label", "Recevoir les nouvelles de l'événement"}, {"required", false}, {"checked_by_default", false}},
      {{"id", "conditions"}, {"label", "J'accepte les conditions d'utilisation"}, {"required", true}, {"checked_by_default", false}},
  };
  regler_l_ecran(scenario, "email_input",
                 {{"options",
                   {{"email_checkboxes_enabled", true},
                    {"email_checkboxes", cases},
                    {"common_domains", {"@exemple.fr", "@courriel.fr"}},
                    {"success_duration_seconds", 2}}},
                  {"texts", {{"success_message", "Votre lien arrive par e-mail."}}}});
  auto borne = lancer(json::object(), [&](Borne& b) { jouer_le_scenario(b, scenario); });
  AlbumDuParcours album(*borne, "email");
  ASSERT_NO_FATAL_FAILURE(partir_de_l_accueil(*borne, album));
  ASSERT_NO_FATAL_FAILURE(prendre_la_photo(*borne, album));

  ASSERT_TRUE(toucher_quand_pret(*borne, album, "bouton-email", "resultats"));
  ASSERT_TRUE(attendre_la_route(*borne, "/booth/email", 30s)) << diagnostic(*borne);
  ASSERT_TRUE(photographier_quand_present(*borne, album, "clavier-email", "email-vide"));
  for (const char touche : std::string("amie.dupont"))
    ASSERT_TRUE(toucher_le_texte(*borne, "clavier-email", "button", std::string(1, touche))) << touche;
  ASSERT_TRUE(toucher_le_texte(*borne, "clavier-email", "button", "@"));
  ASSERT_TRUE(attendre_le_marqueur(*borne, "suggestions-de-domaine", 10s)) << etat_de_l_ecran(*borne);
  ASSERT_TRUE(toucher_le_texte(*borne, "suggestions-de-domaine", "button", "@exemple.fr"));
  const std::string adresse = "amie.dupont@exemple.fr";
  ASSERT_TRUE(devtools::attendre(borne->page(),
                                 "document.querySelector('[data-testid=\"champ-email-0\"]')?.value === " + json(adresse).dump(), 10s))
      << etat_de_l_ecran(*borne);

  // Without the required box, nothing leaves.
  ASSERT_TRUE(toucher_quand_pret(*borne, album, "bouton-envoyer-email", "email-saisi"));
  ASSERT_TRUE(devtools::attendre(borne->page(), "document.body.innerText.includes('Cochez la case obligatoire pour continuer.')", 10s))
      << etat_de_l_ecran(*borne);
  EXPECT_TRUE(photographier(*borne, album, "case-obligatoire-manquante"));
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/delivery/email"), 0u);

  ASSERT_TRUE(toucher_le_libelle(*borne, "J'accepte les conditions d'utilisation")) << etat_de_l_ecran(*borne);
  ASSERT_TRUE(toucher_quand_pret(*borne, album, "bouton-envoyer-email", "consentement-donne"));
  ASSERT_TRUE(photographier_quand_present(*borne, album, "email-confirmation", "email-envoye"));
  // Drawn readable on its white panel in the kiosk's web view, not only present.
  EXPECT_EQ(borne->page()
                .evaluer("getComputedStyle(document.querySelector('[data-testid=\"email-confirmation\"] p')).color")
                .value_or(json(""))
                .get<std::string>(),
            "rgb(15, 23, 42)");
  const auto confirmation = texte_de(*borne, "email-confirmation");
  EXPECT_NE(confirmation.find(adresse), std::string::npos) << confirmation;
  EXPECT_NE(confirmation.find("Votre lien arrive par e-mail."), std::string::npos) << confirmation;
  ASSERT_TRUE(attendre_la_route(*borne, "/booth/results", 30s)) << diagnostic(*borne);
  ASSERT_NO_FATAL_FAILURE(terminer(*borne, album));
  EXPECT_TRUE(album.planche());

  const auto envois = corps_des_requetes(notes_du_moteur(*borne), "POST", "/api/v1/delivery/email");
  ASSERT_EQ(envois.size(), 1u);
  const auto& envoi = envois[0];
  EXPECT_EQ(envoi["emails"], json({adresse}));
  EXPECT_EQ(envoi["language"], "fr");
  EXPECT_EQ(envoi["consent_given"], true);
  EXPECT_TRUE(envoi["consent_timestamp"].is_string() && envoi["consent_timestamp"].get<std::string>().size() >= 20)
      << envoi.dump();
  EXPECT_FALSE(envoi.contains("video_en_ligne"));
  ASSERT_TRUE(envoi["custom_checkboxes"].is_string()) << envoi.dump();
  EXPECT_EQ(json::parse(envoi["custom_checkboxes"].get<std::string>(), nullptr, false),
            json({{"nouvelles", {{"label", "Recevoir les nouvelles de l'événement"}, {"value", false}}},
                  {"conditions", {{"label", "J'accepte les conditions d'utilisation"}, {"value", true}}}}));
  quitter(*borne);
}

}  // namespace
}  // namespace pelmorane::test
