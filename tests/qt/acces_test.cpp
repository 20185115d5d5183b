// Permissions of the built-in context: who may call which facility command and the
// program's own commands.
#include <gtest/gtest.h>

#include "vantor/acces.h"
#include "vantor/contexte.h"

namespace vantor {
namespace {

// Built once and kept until the program ends, so the reference returned stays valid for all the
// tests.
const ListeDAcces& liste() {
  static const Contexte contexte = contexte_de_l_application();
  return contexte.acces;
}

// Given to the checks as the port of the running back-office server. The addresses below are
// compared with it.
constexpr std::uint16_t kPortDuBackoffice = 43121;

// One call to judge: the command, the window it comes from, the address of the page shown there,
// and the expected answer.
struct Cas {
  std::string commande;
  std::string fenetre;
  std::string adresse;
  bool admise;
};

TEST(Acces, la_liste_accorde_117_commandes_aux_deux_fenetres_en_local_et_en_distant) {
  // Granting or withdrawing a command in the built-in context changes this count, so it has to be
  // updated together with the list.
  EXPECT_EQ(liste().commandes.size(), 117u);
  for (const auto& [commande, autorisations] : liste().commandes) {
    // Fatal because the next lines index both entries. Their order counts: the local grant first,
    // the remote one second.
    ASSERT_EQ(autorisations.size(), 2u) << commande;
    EXPECT_TRUE(autorisations[0].locale);
    // The pattern itself takes any port; narrowing it to the running server is left to the check
    // made at each call.
    EXPECT_EQ(autorisations[1].motif_distant, "http://localhost:*");
    EXPECT_EQ(autorisations[0].fenetres, (std::vector<std::string>{"main", "backoffice"}));
  }
}

TEST(Acces, table_des_facilites) {
  const std::string backoffice = "http://localhost:" + std::to_string(kPortDuBackoffice) + "/backoffice/dashboard";
  // The same server under its numeric address. Facility commands refuse it, since the remote
  // pattern names localhost only.
  const std::string par_l_adresse = "http://127.0.0.1:" + std::to_string(kPortDuBackoffice) + "/backoffice/dashboard";
  const Cas cas[] = {
      {"plugin:event|emit", "main", "vantor://localhost/index.html", true},
      {"plugin:event|emit", "backoffice", backoffice, true},
      {"plugin:window|set_focus", "backoffice", backoffice, true},
      {"plugin:window|set_focus", "backoffice", par_l_adresse, false},
      {"plugin:window|set_focus", "autre", "vantor://localhost/", false},
      {"plugin:window|set_focus", "autre", backoffice, false},
      {"plugin:process|exit", "main", "vantor://localhost/", true},
      {"plugin:process|restart", "main", "vantor://localhost/", false},
      {"plugin:process|restart", "backoffice", backoffice, false},
      {"plugin:window|set_title", "main", "vantor://localhost/", false},
      {"plugin:fs|read_file", "main", "vantor://localhost/", false},
      // The remote grant covers the running back-office server only, not another local
      // server (the engine's port, say).
      {"plugin:event|emit", "backoffice", "http://localhost:17420/", false},
      {"plugin:event|emit", "backoffice", "https://localhost:43121/", false},
      {"plugin:event|emit", "backoffice", "http://localhost.exemple.com:43121/", false},
      {"plugin:event|emit", "backoffice", "http://localhost@exemple.com:43121/", false},
      {"plugin:event|emit", "main", "vantor://localhost.exemple/", false},
      {"plugin:event|emit", "main", "https://vantor.localhost/", false},
  };
  for (const auto& c : cas) {
    const auto resultat = verifier_l_acces(liste(), c.commande, {c.fenetre, c.adresse}, kPortDuBackoffice);
    EXPECT_EQ(resultat.has_value(), c.admise) << c.commande << " " << c.fenetre << " " << c.adresse;
    // error() may be read only when there is no value; a command admitted against expectation has
    // already been reported by the line above.
    if (!c.admise && !resultat) {
      EXPECT_EQ(resultat.error(), "Command " + c.commande + " not allowed by ACL");
    }
  }
}

TEST(Acces, sans_serveur_du_backoffice_aucune_page_distante_n_est_admise) {
  EXPECT_FALSE(verifier_l_acces(liste(), "plugin:event|emit", {"backoffice", "http://localhost:3003/"}, 0));
  EXPECT_FALSE(verifier_une_commande_du_programme(liste(), "get_backoffice_port", {"backoffice", "http://localhost:3003/"}, 0));
}

TEST(Acces, l_ouverture_d_adresses_porte_sa_portee) {
  const auto portees = verifier_l_acces(liste(), "plugin:opener|open_url", {"main", "vantor://localhost/"}, 0);
  ASSERT_TRUE(portees);
  // Fatal, as the entries are read by index just after; their order is part of what is checked.
  ASSERT_EQ(portees->size(), 3u);
  EXPECT_EQ((*portees)[0]["url"], "pelmorastudio://**");
  EXPECT_EQ((*portees)[2]["url"], "ms-settings:privacy-location");
  const auto sans = verifier_l_acces(liste(), "plugin:event|listen", {"main", "vantor://localhost/"}, 0);
  ASSERT_TRUE(sans);
  // An empty list of scopes is still a grant: success is told by the result holding a value, not
  // by the list's content.
  EXPECT_TRUE(sans->empty());
}

TEST(Acces, commandes_du_programme) {
  const std::string port = std::to_string(kPortDuBackoffice);
  const Cas cas[] = {
      {"get_backoffice_port", "main", "vantor://localhost/booth/idle", true},
      {"get_backoffice_port", "backoffice", "http://localhost:" + port + "/backoffice/dashboard", true},
      {"get_backoffice_port", "backoffice", "http://127.0.0.1:" + port + "/backoffice/", true},
      {"get_backoffice_port", "backoffice", "http://localhost:17420/", false},
      {"get_backoffice_port", "main", "https://exemple.com/", false},
      {"get_backoffice_port", "autre", "vantor://localhost/", false},
  };
  for (const auto& c : cas) {
    const auto resultat = verifier_une_commande_du_programme(liste(), c.commande, {c.fenetre, c.adresse}, kPortDuBackoffice);
    EXPECT_EQ(resultat.has_value(), c.admise) << c.fenetre << " " << c.adresse;
  }
}

TEST(Acces, origines_du_programme_pour_le_protocole_asset) {
  const std::string port = std::to_string(kPortDuBackoffice);
  const std::pair<std::string, bool> cas[] = {
      {"vantor://localhost", true},
      {"http://localhost:" + port, true},
      {"http://127.0.0.1:" + port, true},
      {"http://LOCALHOST:" + port + "/", true},
      {"", false},
      {"null", false},
      {"vantor://localhost:1", false},
      {"vantor://ailleurs", false},
      {"vantor-asset://localhost", false},
      {"file://", false},
      {"http://localhost", false},
      {"http://localhost:17420", false},
      {"https://localhost:" + port, false},
      {"http://localhost.exemple.com:" + port, false},
      {"http://user@localhost:" + port, false},
      {"http://[::1]:" + port, false},
  };
  for (const auto& [origine, admise] : cas)
    EXPECT_EQ(est_une_origine_du_programme(origine, kPortDuBackoffice), admise) << origine;
  // Without a back-office server, only the local origin.
  EXPECT_TRUE(est_une_origine_du_programme("vantor://localhost", 0));
  // Here 0 means no server, so an address that literally carries port 0 must not count as equal to
  // it.
  EXPECT_FALSE(est_une_origine_du_programme("http://localhost:0", 0));
}

TEST(Acces, motifs_d_adresse) {
  // A port pattern of '*' also takes an address that gives no port.
  EXPECT_TRUE(adresse_correspond("http://localhost:*", "http://localhost/"));
  EXPECT_TRUE(adresse_correspond("http://localhost:*", "http://LOCALHOST:8080/a?b#c"));
  // The optional third argument narrows the '*' to one port: 8080 is refused when 9000 is asked
  // for.
  EXPECT_FALSE(adresse_correspond("http://localhost:*", "http://localhost:8080/", 9000));
  EXPECT_TRUE(adresse_correspond("https://*.exemple.com/**", "https://maj.exemple.com/a/b"));
  // A pattern without a port accepts only the scheme's default, 443 for https, so 8443 does not
  // match.
  EXPECT_FALSE(adresse_correspond("https://*.exemple.com/**", "https://maj.exemple.com:8443/a"));
  // Text that cannot be parsed as an address gives a plain no, not an error.
  EXPECT_FALSE(adresse_correspond("http://localhost:*", "pas une adresse"));
  EXPECT_TRUE(est_sur_l_origine_locale("vantor://localhost/index.html"));
  // The local origin has no port, so giving one makes it a different origin.
  EXPECT_FALSE(est_sur_l_origine_locale("vantor://localhost:81/index.html"));
}

}  // namespace
}  // namespace vantor
