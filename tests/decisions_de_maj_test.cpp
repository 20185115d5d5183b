/*
 * Checks two decision functions as tables: each row holds the facts known at one moment and the
 * one answer expected from them. The first table covers the update round, which downloads, forgets
 * the kept version or does nothing. The second covers the start-up question, which proposes the
 * update, refuses with a reason or waits for facts it could not read. Both functions get their
 * facts as plain values, so no network, disk or clock takes part.
 */
#include <gtest/gtest.h>

#include "maj_en_fond/decision_de_proposition.h"
#include "maj_en_fond/decision_du_tour.h"

namespace pelmorane::maj_en_fond {
namespace {

// One byte above the limit, because the limit itself is refused: the table expects nothing at 2
// 147 483 647 free bytes and a download at 2 147 483 648.
constexpr std::uint64_t kAssez = kEspaceLibreMinimal + 1;

TEST(DecisionDuTour, table) {
  using A = ActionDuTour;
  struct Cas {
    const char* nom;
    // Rows fill this in order: setting, whether the cloud answered, version offered, version kept,
    // guest journey running, another update holding the gate, free bytes.
    ConstatDuTour constat;
    A attendu;
  };
  const std::optional<std::string> V = "0.9.7", W = "0.9.8";
  // An unreadable setting forgets the kept version just as a No does, but a silent cloud leaves it
  // alone. Versions compare as exact text, so "0.9.7 " with its blank differs from "0.9.7" and is
  // downloaded.
  const std::vector<Cas> cas{
      {"réglage non, rien de gardé", {false, false, {}, {}, false, false, kAssez}, A::Rien},
      {"réglage non, V gardée", {false, false, {}, V, false, false, kAssez}, A::Oublier},
      {"réglage illisible, V gardée", {std::nullopt, false, {}, V, false, false, kAssez}, A::Oublier},
      {"réglage illisible, rien de gardé", {std::nullopt, false, {}, {}, false, false, kAssez}, A::Rien},
      {"réglage oui, cloud muet, V gardée", {true, false, {}, V, false, false, kAssez}, A::Rien},
      {"réglage oui, cloud muet même s'il offrait", {true, false, W, V, false, false, kAssez}, A::Rien},
      {"rien de publié, rien de gardé", {true, true, {}, {}, false, false, kAssez}, A::Rien},
      {"rien de publié, V gardée", {true, true, {}, V, false, false, kAssez}, A::Oublier},
      {"V offerte, V gardée, parcours et disque plein", {true, true, V, V, true, true, 0}, A::Rien},
      {"V offerte avec un blanc, V gardée", {true, true, "0.9.7 ", V, false, false, kAssez}, A::Telecharger},
      {"W offerte, V gardée", {true, true, W, V, false, false, kAssez}, A::Telecharger},
      {"W offerte, rien de gardé", {true, true, W, {}, false, false, kAssez}, A::Telecharger},
      {"W offerte, parcours en cours", {true, true, W, V, true, false, kAssez}, A::Rien},
      {"W offerte, une mise à jour tient le portail", {true, true, W, V, false, true, kAssez}, A::Rien},
      {"W offerte, 2 147 483 647 octets libres", {true, true, W, V, false, false, kEspaceLibreMinimal}, A::Rien},
      {"W offerte, 2 147 483 648 octets libres", {true, true, W, V, false, false, 2'147'483'648ull}, A::Telecharger},
      {"W offerte, espace libre illisible", {true, true, W, V, false, false, std::nullopt}, A::Rien},
  };
  for (const auto& c : cas) EXPECT_EQ(decider_le_tour(c.constat), c.attendu) << c.nom;
}

// An absent file count is written as 0 in the refusal's text: file(3, nullopt, 1) gives "3
// photo(s), 0 fichier(s), 1 e-mail(s)".
envoi_de_fond::EtatDeLEnvoi file(std::uint64_t photos, std::optional<std::uint64_t> fichiers, std::uint64_t courriels,
                                 std::optional<std::uint64_t> prets = std::nullopt) {
  envoi_de_fond::EtatDeLEnvoi e;
  e.mode = "normal";
  e.photos_a_envoyer = photos;
  e.fichiers_a_envoyer = fichiers;
  e.intentions_a_deposer = courriels;
  e.fichiers_prets = prets;
  return e;
}

// GCC 12 at -O2 sees the engaged flag of the table's optional upload states as possibly
// uninitialised once they are copied into the cases: a known false alarm of its flow analysis.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST(DecisionDeProposition, table) {
  struct Cas {
    const char* nom;
    ConstatDeDemarrage constat;
    DecisionDeProposition attendu;
  };
  // Five files are ready here and the first row still proposes: only what is left to send holds
  // the proposal back.
  const auto vide = file(0, std::nullopt, 0, 5);
  // A known reason to refuse wins over an unreadable fact, so a guest session refuses even when
  // setting and queue are both unknown. Waiting is left for rows with no such reason, and two
  // unreadable facts are joined by a comma.
  const std::vector<Cas> cas{
      {"tout est connu et libre", {vide, true}, Proposer{}},
      {"réglage non l'emporte sur tout", {std::nullopt, false, true, true, true}, NePasProposer{"reglage Non"}},
      {"file : seulement des fichiers", {file(0, 2, 0), true},
       NePasProposer{"file d'envoi : 0 photo(s), 2 fichier(s), 0 e-mail(s) a envoyer"}},
      {"file : photos et courriels, réglage inconnu", {file(3, std::nullopt, 1), std::nullopt},
       NePasProposer{"file d'envoi : 3 photo(s), 0 fichier(s), 1 e-mail(s) a envoyer"}},
      {"parcours, réglage illisible", {std::nullopt, std::nullopt, true}, NePasProposer{"session d'invite en cours"}},
      {"autre mise à jour", {vide, true, false, true}, NePasProposer{"autre mise a jour en cours"}},
      {"échec plus tôt", {vide, true, false, false, true}, NePasProposer{"echec pendant ce lancement"}},
      {"réglage illisible", {vide, std::nullopt}, Attendre{"reglage illisible"}},
      {"file illisible", {std::nullopt, true}, Attendre{"file d'envoi illisible"}},
      {"les deux illisibles", {std::nullopt, std::nullopt}, Attendre{"reglage illisible, file d'envoi illisible"}},
  };
  for (const auto& c : cas) EXPECT_EQ(decider_la_proposition(c.constat), c.attendu) << c.nom;
}
#pragma GCC diagnostic pop

}  // namespace
}  // namespace pelmorane::maj_en_fond
