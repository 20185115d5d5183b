// The builder: it gathers the facilities, states and handlers, then starts the web engine.
#include <QIcon>
#include <QImage>
#include <QLoggingCategory>
#include <QPixmap>

#include <unistd.h>

#include <cstdlib>

#include "backend/donnees.h"
#include "plateforme/systeme.h"
#include "vantor/constructeur.h"
#include "vantor/dessin_des_fenetres.h"
#include "vantor/facilites/integrees.h"
#include "vantor/interne.h"
#include "vantor/origine.h"

namespace vantor {

namespace {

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

}  // namespace

struct Constructeur::Reglages {
  std::vector<Facilite> facilites;
  GestionnaireDeCommandes commandes;
  GestionnaireDEvenementDeFenetre evenements_de_fenetre;
  MiseEnPlace mise_en_place;
  std::optional<std::filesystem::path> dossier_web;
  std::function<ReponseDeProtocole(const RequeteDeProtocole&)> pages;
  std::vector<std::string> evenements_du_programme;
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
Constructeur& Constructeur::evenements_du_programme(std::vector<std::string> noms) {
  reglages_->evenements_du_programme = std::move(noms);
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
  interne->evenements_reserves = {std::string(kEvenementDeDemandeDeFermeture), std::string(kEvenementDeDestruction)};
  interne->evenements_reserves.insert(reglages_->evenements_du_programme.begin(),
                                      reglages_->evenements_du_programme.end());
  for (const auto& facilite : interne->facilites)
    interne->evenements_reserves.insert(facilite.evenements_emis.begin(), facilite.evenements_emis.end());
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

  enregistrer_les_schemas(i.facilites);

  // Chromium's flags: the extra browser arguments of the environment, read now, before
  // the first web view; the sandbox cannot run as root.
  const auto arguments = pelmorane::plateforme::arguments_du_processus();
  i.arguments_qt.push_back(arguments.empty() ? i.contexte.identifiant : arguments.front());
  i.arguments_qt.push_back("--webEngineArgs");
  std::vector<std::string> du_navigateur;
  if (const char* supplementaires = std::getenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS")) du_navigateur = mots(supplementaires);
  const bool sans_bac_a_sable = ::geteuid() == 0 || std::getenv("QTWEBENGINE_DISABLE_SANDBOX") != nullptr ||
                                std::find(du_navigateur.begin(), du_navigateur.end(), "--no-sandbox") != du_navigateur.end();
  i.arguments_qt.insert(i.arguments_qt.end(), du_navigateur.begin(), du_navigateur.end());
  if (::geteuid() == 0) i.arguments_qt.push_back("--no-sandbox");
  // Without the sandbox the zygote protects nothing, and the web engine waits for it to
  // start (a second executable and a handshake) before it even opens the profile; a
  // renderer started on its own costs that start later, while the window is being set up.
  if (sans_bac_a_sable) i.arguments_qt.push_back("--no-zygote");
  // The web engine's processes inherit this before the first one starts. glibc raises its
  // mmap threshold to the size of each large block freed (up to 32 MiB), after which a
  // decoded photo (1920x1280: 9.4 MiB) comes from the arena of whichever worker thread
  // decoded it and stays there once freed: a renderer grew by some 60 MiB over 50 visits of
  // the effects screen that way. A fixed threshold of 4 MiB gives such a photo back to the
  // system when freed, and keeps below it the camera's live view: its decoded 1280x720
  // frames (3.5 MiB, 30 a second) are reused from the arena. Mapped and unmapped each time,
  // their fresh pages cost the live view about a third of its painted frames on two cores. Left
  // alone when the environment already sets it.
  ::setenv("MALLOC_MMAP_THRESHOLD_", "4194304", 0);
  for (auto& argument : i.arguments_qt) i.argv.push_back(argument.data());
  i.argv.push_back(nullptr);
  i.argc = static_cast<int>(i.arguments_qt.size());

  // Qt's own flags for the web engine count as well in the choice of the drawing.
  if (const char* de_qt = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS"))
    for (auto& mot : mots(de_qt)) du_navigateur.push_back(std::move(mot));
  const Dessin dessin = choisir_le_dessin(examiner_le_poste(), du_navigateur);
  // The web engine's start-up report on standard error says nothing an operator needs.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
  {
    const DessinApplique applique(dessin);
    i.qapp = std::make_unique<QApplication>(i.argc, i.argv.data());
  }
  QApplication::setQuitOnLastWindowClosed(false);
  QCoreApplication::setApplicationName(QString::fromStdString(i.contexte.identifiant));
  // Every window, and the tray icon unless given another, shows the application's icon.
  if (const auto& icone = i.contexte.icone_par_defaut;
      icone && icone->rgba.size() == static_cast<std::size_t>(icone->largeur) * icone->hauteur * 4) {
    const QImage image(icone->rgba.data(), static_cast<int>(icone->largeur), static_cast<int>(icone->hauteur),
                       static_cast<int>(icone->largeur * 4), QImage::Format_RGBA8888);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image.copy())));
  }
  {
    std::lock_guard verrou(i.mutex_du_fil_principal);
    i.fil_principal_ouvert = true;
  }
  i.pool = std::make_unique<QThreadPool>();
  i.pool->setMaxThreadCount(64);

  if (auto profil = i.ouvrir_le_profil(reglages_->pages); !profil) return pelmorane::echec(profil.error());
  if (auto script = i.assembler_le_script_des_pages(); !script) return pelmorane::echec(script.error());
  return application;
}

}  // namespace vantor
