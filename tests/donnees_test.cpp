#include "backend/donnees.h"

#include <gtest/gtest.h>

using pelmorane::backend::chemin_du_dossier_de_donnees;
using std::nullopt;

TEST(DossierDeDonnees, regle_de_l_environnement) {
  const struct {
    std::optional<std::string> localappdata, userprofile;
    std::string attendu;
  } cas[] = {
      {"/home/k/local", "/home/k", "/home/k/local/com.pelmorane.desktop"},
      {"/home/k/local/", nullopt, "/home/k/local/com.pelmorane.desktop"},
      {"/home/k/local ", nullopt, "/home/k/local /com.pelmorane.desktop"},  // used untrimmed
      {"   ", "/home/k", "/home/k/AppData/Local/com.pelmorane.desktop"},    // blank counts as unset
      {"", " /home/k", " /home/k/AppData/Local/com.pelmorane.desktop"},
      {"\t\n", "\xE3\x80\x80", "com.pelmorane.desktop"},                    // Unicode blank too
      {nullopt, nullopt, "com.pelmorane.desktop"},
      {nullopt, "", "com.pelmorane.desktop"},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(chemin_du_dossier_de_donnees(c.localappdata, c.userprofile).string(), c.attendu)
        << c.localappdata.value_or("<absent>") << " | " << c.userprofile.value_or("<absent>");
  }
}

TEST(DossierDeDonnees, fichiers_du_moteur) {
  EXPECT_EQ(pelmorane::backend::fichier_du_verrou_du_moteur("/d").string(), "/d/datas/pelmorane/moteur.verrou");
}
