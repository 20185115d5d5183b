// A small program on the window layer, driven by the tests: a test command table, scripts
// run in its pages, and a report written when it ends.
//   demo_vantor pont|redemarrage|instance|sortie|echec|fatale|fin_de_session|rendu [arguments...]
// Environment: VANTOR_DEMO_DONNEES (web data and report folder).
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QWebEnginePage>

#include <csignal>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "vantor/constructeur.h"
#include "vantor/arguments.h"
#include "vantor/instance_unique.h"
#include "vantor/interne.h"
#include "plateforme/fils.h"

using namespace vantor;

namespace {

// Runs one scenario, chosen by the first argument, on a real application and leaves its
// observations as JSON files in the data folder. Most scenarios follow one pattern: register
// handlers, create windows in setup, run a script once a page has loaded, collect what the script
// sends through the rapport command, and write the report from the callback given to executer. A
// shared Rapport links these callbacks, and its mutex allows notes from other threads. This
// identifier is set first in main and lets handlers record whether they ran on the main thread.
std::thread::id fil_principal;

// main must have found the variable set before this is called, as a path cannot be built from a
// null pointer.
std::filesystem::path dossier() { return std::getenv("VANTOR_DEMO_DONNEES"); }

// pretes counts the pages that have reported ready in the pont scenario and is not guarded by the
// mutex, unlike valeurs. It is touched from the command handler alone.
struct Rapport {
  std::mutex mutex;
  Json valeurs = Json::object();
  int pretes = 0;
  void noter(const std::string& cle, Json valeur) {
    std::lock_guard verrou(mutex);
    valeurs[cle] = std::move(valeur);
  }
  void ecrire(const std::string& nom) {
    std::lock_guard verrou(mutex);
    // Written under a temporary name and closed at the end of the statement, then renamed, so a
    // test that waits for the final name finds a complete file.
    std::ofstream(dossier() / (nom + ".tmp")) << valeurs.dump(2);
    std::filesystem::rename(dossier() / (nom + ".tmp"), dossier() / nom);
  }
};

Json arguments_du_processus() {
  // Linux keeps the arguments here, each ended by a zero byte. Reading up to each zero gives the
  // program's name first and keeps empty arguments: demo, then pont, for a run with one argument.
  std::ifstream flux("/proc/self/cmdline", std::ios::binary);
  Json arguments = Json::array();
  std::string argument;
  while (std::getline(flux, argument, '\0')) arguments.push_back(argument);
  return arguments;
}

// Runs a script in a window's page once it has loaded.
void quand_chargee(Application& app, const std::string& label, std::function<void(QWebEnginePage&)> action) {
  // The window must already exist, as at() throws for an unknown label. The connection fires once
  // and ignores whether the load succeeded, so a failed load also runs the action.
  auto& fenetre = *app.interne().fenetres.at(label);
  QObject::connect(fenetre.page(), &QWebEnginePage::loadFinished, fenetre.page(), [page = fenetre.page(), action](bool) {
    action(*page);
  }, Qt::SingleShotConnection);
}

// The commands shared by the scenarios. Each known one is answered here or hands its answer on,
// and false tells the caller that the name is unknown and the call still open.
bool commandes(Application& app, Appel& appel, Rapport& rapport) {
  if (appel.commande == "echo") {
    appel.repondeur.resoudre(appel.arguments);
  } else if (appel.commande == "lent") {
    // The responder is copied into the background task, so the answer comes 50 ms later from
    // outside this call.
    app.lancer_en_arriere_plan([repondeur = appel.repondeur] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      repondeur.resoudre("fini");
    });
  } else if (appel.commande == "garder") {
    // A missing key and a value of the wrong type both come back as an error, which is passed to
    // the page as the reason for the rejection.
    auto actif = lire_un_booleen(appel.commande, appel.arguments, "actif");
    if (actif) appel.repondeur.resoudre(nullptr);
    else appel.repondeur.rejeter(actif.error());
  } else if (appel.commande == "rapport") {
    rapport.noter(appel.arguments.value("cle", "?"), appel.arguments.value("valeur", Json()));
    appel.repondeur.resoudre(nullptr);
  } else if (appel.commande == "emettre_d_un_fil") {
    // Emitted from a thread of its own, so that the listener in pont can note which thread it is
    // run on.
    std::thread([&app] { (void)app.emettre("depuis-un-fil", Json{{"n", 1}}); }).detach();
    appel.repondeur.resoudre(nullptr);
  } else if (appel.commande == "redemarrer") {
    // Answered before the restart is asked for, while the page is still there to receive it.
    appel.repondeur.resoudre(nullptr);
    app.redemarrer();
  } else {
    return false;
  }
  return true;
}

// Run in all three pages of pont. The result object is published before it is complete, so fini is
// what tells an outside reader that it can be used. Each step keeps its own error as text, because
// the window autre is refused and must still reach the end. The main page listens for its close
// before it reports ready, so the hook is in place when the close comes.
const char* kScriptDesPagesQuiEcoutent = R"JS(
(async () => {
  const I = window.__VANTOR_INTERNALS__.invoke;
  const label = window.__VANTOR_INTERNALS__.metadata.currentWindow.label;
  const r = {};
  try {
    for (const nom of ["ping", "depuis-un-fil"]) {
      const rappel = window.__VANTOR_INTERNALS__.transformCallback((e) => I("rapport", { cle: label + ":" + e.event, valeur: e.payload }));
      await I("plugin:event|listen", { event: nom, target: null, handler: rappel });
    }
    r.ecoute = true;
  } catch (e) { r.ecoute = String(e); }
  window.__resultat = r;
  if (label === "main") {
    const rappel = window.__VANTOR_INTERNALS__.transformCallback(() => I("rapport", { cle: "main:fermeture-retenue", valeur: true }));
    await I("plugin:event|listen", { event: "vantor://close-requested", target: "main", handler: rappel });
  }
  try { r.commande = await I("echo", { de: label }); } catch (e) { r.commande = String(e); }
  r.fini = true;
  await I("rapport", { cle: label + ":pret", valeur: r }).catch(() => {});
})();
)JS";

// Runs once all the pages listen. The stale answers use the numbers 0 to 499 because the waiting
// call's own number is not known to the script; the call should still give vrai and not périmé.
// The last part waits 700 ms, so that the program's own event has arrived before a page tries to
// emit the same name, and main:fin comes last because it closes the window.
const char* kScriptPrincipal = R"JS(
(async () => {
  const I = window.__VANTOR_INTERNALS__.invoke;
  const r = {};
  const essai = async (nom, f) => { try { r[nom] = { ok: await f() }; } catch (e) { r[nom] = { err: e }; } };
  r.titre = document.title;
  r.gc = typeof window.gc;
  r.globaux = [typeof window.__VANTOR__, window.isVantor, typeof window.__VANTOR_INTERNALS__.invoke,
               typeof window.__VANTOR_INTERNALS__.transformCallback, typeof window.__VANTOR_INTERNALS__.unregisterCallback];
  r.adresse = window.__VANTOR_INTERNALS__.convertFileSrc("/tmp/a b.mp4");
  await essai("echo", () => I("echo", { a: 1, b: "é", c: [true, null] }));
  await essai("lent", () => I("lent"));
  await essai("apres_un_document_precedent", () => {
    // Late answers of an earlier document of this page, numbered as a fresh page's channel
    // numbers its calls, reach this one while a call waits.
    const appel = I("echo", { a: "vrai" });
    const perimee = JSON.stringify({ doc: "precedent", id: 1, ok: true, valeur: "périmé" });
    for (let id = 0; id < 500; id++) qt.webChannelTransport.onmessage({ data: JSON.stringify({ type: 10, id, data: perimee }) });
    return appel;
  });
  await essai("inconnue", () => I("inconnue"));
  await essai("casse", () => I("Echo"));
  await essai("acl", () => I("plugin:process|restart"));
  await essai("sans_cle", () => I("garder", {}));
  await essai("mauvais_type", () => I("garder", { actif: "oui" }));
  await essai("garder", () => I("garder", { actif: true }));
  await essai("facilite_absente", () => I("plugin:updater|check"));
  await I("rapport", { cle: "main:appels", valeur: r });
  await I("plugin:event|emit", { event: "ping", payload: { x: 1 } });
  await I("emettre_d_un_fil");
  setTimeout(async () => {
    // Once the program's own event has come: the names it emits are not the pages' to use.
    const refus = {};
    try { refus.emit = await I("plugin:event|emit", { event: "depuis-un-fil", payload: { n: 2 } }); } catch (e) { refus.emit = e; }
    try { refus.emit_to = await I("plugin:event|emit_to", { target: "autre", event: "vantor://destroyed", payload: null }); } catch (e) { refus.emit_to = e; }
    await I("rapport", { cle: "main:refus", valeur: refus });
    await I("rapport", { cle: "main:fin", valeur: true });
  }, 700);
})();
)JS";

// Reads the third page from outside, since its own report command is refused. It asks again every
// 50 ms until fini is set, notes the result in that page's place and only then starts the main
// script.
void attendre_l_autre_page(Application& app, std::shared_ptr<Rapport> rapport) {
  auto* page = app.interne().fenetres.at("autre")->page();
  page->runJavaScript("JSON.stringify(window.__resultat && window.__resultat.fini ? window.__resultat : null)",
                      [&app, rapport, page](const QVariant& texte) {
                        auto resultat = Json::parse(texte.toString().toStdString(), nullptr, false);
                        if (resultat.is_discarded() || resultat.is_null()) {
                          QTimer::singleShot(50, page, [&app, rapport] { attendre_l_autre_page(app, rapport); });
                          return;
                        }
                        rapport->noter("autre:pret", std::move(resultat));
                        app.interne().fenetres.at("main")->page()->runJavaScript(kScriptPrincipal);
                      });
}

// Builds the application and runs it to its end, noting every exit request it received in
// the report, which is written once the program ends.
int executer_en_notant_les_sorties(Constructeur& constructeur, std::shared_ptr<Rapport> rapport) {
  // One entry for each exit request, in order of arrival. A request that carries a code adds the
  // number, and one without adds null, so the two can be told apart in the report.
  auto demandes = std::make_shared<Json>(Json::array());
  auto application = constructeur.construire(contexte_de_l_application());
  // Code 3 stands for an application that could not be built. No report is written in that case.
  if (!application) return 3;
  (*application)->executer([rapport, demandes](Application&, EvenementDExecution& evenement) {
    if (evenement.type() == EvenementDExecution::Type::DemandeDeSortie) {
      demandes->push_back(evenement.code() ? Json(*evenement.code()) : Json(nullptr));
      return;
    }
    rapport->noter("demandes_de_sortie", *demandes);
    rapport->ecrire("rapport.json");
  });
}

// The steps follow one another through report keys: two ready pages lead to the reading of the
// third, then the main script, then main:fin, which asks the main window to close. Its page holds
// that close and reports it, and only then are all the windows destroyed.
int pont(Constructeur& constructeur) {
  // An inert page on the local origin: the bridge is tested apart from the kiosk page.
  constructeur.pages([](const RequeteDeProtocole&) {
    return ReponseDeProtocole{200, "text/html", "<!doctype html><html><head><title>essai</title></head><body></body></html>"};
  });
  auto rapport = std::make_shared<Rapport>();
  constructeur.gestionnaire_de_commandes([rapport](Application& app, Appel& appel) {
    // Stays empty for other commands, so none of the steps below is set off by them.
    const std::string cle = appel.commande == "rapport" ? appel.arguments.value("cle", "") : "";
    // The two pages may come in either order. The counter starts the next step on the second
    // report, whichever page sent it.
    if (cle == "main:pret" || cle == "backoffice:pret") {
      // Once the three pages listen (window "autre" is refused, so it cannot report), the
      // main page's script starts.
      if (++rapport->pretes == 2) attendre_l_autre_page(app, rapport);
    } else if (cle == "main:fin") {
      (void)app.fenetre("main")->fermer();
    } else if (cle == "main:fermeture-retenue") {
      // The hook kept the window: now every window goes, and the last one closing asks for
      // the exit, without a code.
      (void)app.sur_le_fil_principal([&app, rapport] {
        // The labels are noted before anything is destroyed, so the report shows that the main
        // window outlived the close request.
        rapport->noter("fenetres_apres_fermeture", app.labels_des_fenetres());
        for (const auto& label : app.labels_des_fenetres()) (void)app.fenetre(label)->detruire();
      });
    }
    // Runs after the steps above, and it is here that the value is noted and the page gets its
    // answer.
    return commandes(app, appel, *rapport);
  });
  // Reserves the name for the program. The main script later tries to emit it from a page and
  // records the refusal.
  constructeur.evenements_du_programme({"depuis-un-fil"});
  constructeur.mise_en_place([rapport](Application& app) -> Statut {
    // Both listeners are registered before the first window exists, so no page can emit before
    // they listen.
    app.ecouter("ping", [rapport](const Json& charge) {
      rapport->noter("programme:ping", charge);
    });
    app.ecouter("depuis-un-fil", [rapport](const Json&) {
      rapport->noter("programme:depuis-un-fil:fil_principal", std::this_thread::get_id() == fil_principal);
    });
    auto main = app.creer_la_fenetre(*app.contexte().fenetre("main"));
    if (!main) return pelmorane::echec(main.error());
    for (const char* label : {"backoffice", "autre"}) {
      // Only the label and title are set. The other fields keep their defaults, unlike the main
      // window, which comes from the configuration.
      FenetreDeConfiguration entree;
      entree.label = label;
      entree.titre = label;
      if (auto f = app.creer_la_fenetre(entree); !f) return pelmorane::echec(f.error());
    }
    // A separate loop, after all three windows have been created, because quand_chargee looks each
    // one up by its label.
    for (const char* label : {"main", "backoffice", "autre"})
      quand_chargee(app, label, [](QWebEnginePage& page) { page.runJavaScript(kScriptDesPagesQuiEcoutent); });
    return {};
  });
  return executer_en_notant_les_sorties(constructeur, rapport);
}


int redemarrage(Constructeur& constructeur) {
  // First run: keeps a value in the page's storage and restarts. Second run (same
  // arguments): reports what it finds.
  const auto marque = dossier() / "generation";
  // Tested before the next line creates the file, so the first process sees false and the
  // restarted one sees true.
  const bool seconde = std::filesystem::exists(marque);
  if (!seconde) std::ofstream(marque) << ::getpid();
  auto rapport = std::make_shared<Rapport>();
  // Each run notes its own pid and arguments, which lets the two reports be compared across the
  // restart.
  rapport->noter("pid", ::getpid());
  rapport->noter("arguments", arguments_du_processus());
  auto demandes = std::make_shared<Json>(Json::array());
  constructeur.gestionnaire_de_commandes([rapport](Application& app, Appel& appel) {
    // The shared commands run first, so the value is noted and the page answered before the exit
    // is requested.
    const bool traitee = commandes(app, appel, *rapport);
    if (appel.commande == "rapport" && appel.arguments.value("cle", "") == "fin") (void)app.demander_la_sortie(0);
    return traitee;
  });
  constructeur.mise_en_place([seconde](Application& app) -> Statut {
    auto main = app.creer_la_fenetre(*app.contexte().fenetre("main"));
    if (!main) return pelmorane::echec(main.error());
    // No page is supplied here, unlike in pont, so the application's own page is loaded. The
    // second run looks for its root element and reads back the value stored by the first. Its
    // reports are chained, so fin is sent after the others have been answered.
    quand_chargee(app, "main", [seconde](QWebEnginePage& page) {
      page.runJavaScript(seconde ? R"JS(
        window.__VANTOR_INTERNALS__.invoke("rapport", { cle: "page", valeur: {
            titre: document.title, racine: !!document.getElementById("root"), adresse: location.href } })
          .then(() => window.__VANTOR_INTERNALS__.invoke("rapport", { cle: "stockage", valeur: localStorage.getItem("cle") }))
          .then(() => window.__VANTOR_INTERNALS__.invoke("rapport", { cle: "fin", valeur: true }));
      )JS"
                                 : R"JS(
        localStorage.setItem("cle", "conservee");
        window.__VANTOR_INTERNALS__.invoke("redemarrer");
      )JS");
    });
    return {};
  });
  auto application = constructeur.construire(contexte_de_l_application());
  if (!application) return 3;
  (*application)->executer([rapport, demandes, seconde](Application& app, EvenementDExecution& evenement) {
    if (evenement.type() == EvenementDExecution::Type::DemandeDeSortie) {
      demandes->push_back(evenement.code() ? Json(*evenement.code()) : Json(nullptr));
      return;
    }
    (void)app;
    rapport->noter("demandes_de_sortie", *demandes);
    // A separate name for each run keeps the second report from replacing the first.
    rapport->ecrire(seconde ? "rapport-2.json" : "rapport-1.json");
  });
}

// Opens no window and waits. When another launch is announced, the callback reports the arguments
// and working folder it was given and the thread it runs on, then ends this first process.
int instance(Constructeur& constructeur) {
  constructeur.facilite(facilite_d_instance_unique(
      [](Application& app, const std::vector<std::string>& arguments, const std::string& dossier_de_travail) {
        // A local report is enough, because it is filled and written within this one call.
        Rapport rapport;
        rapport.noter("arguments", arguments);
        rapport.noter("dossier", dossier_de_travail);
        rapport.noter("fil_principal", std::this_thread::get_id() == fil_principal);
        rapport.ecrire("seconde-instance.json");
        (void)app.demander_la_sortie(0);
      }));
  constructeur.mise_en_place([](Application&) -> Statut {
    // Appears when setup runs, with this process's pid, so that a test can wait for it before
    // starting the second launch.
    std::ofstream(dossier() / "premiere-prete") << ::getpid();
    return {};
  });
  auto application = constructeur.construire(contexte_de_l_application());
  if (!application) return 3;
  (*application)->executer([](Application&, EvenementDExecution&) {});
}

int sortie(Constructeur& constructeur) {
  // The first exit request is held back; a later one, from another thread, passes.
  auto demandes = std::make_shared<Json>(Json::array());
  constructeur.mise_en_place([](Application& app) -> Statut {
    // Asked while setup is still running. If the request itself fails, its error becomes the
    // result of setup.
    if (auto demande = app.demander_la_sortie(5); !demande) return demande;
    // Detached with a pause of 300 ms, so the second request comes from another thread and after
    // the first one.
    std::thread([&app] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      (void)app.demander_la_sortie(3);
    }).detach();
    return {};
  });
  auto application = constructeur.construire(contexte_de_l_application());
  if (!application) return 3;
  (*application)->executer([demandes](Application&, EvenementDExecution& evenement) {
    if (evenement.type() == EvenementDExecution::Type::DemandeDeSortie) {
      // The code is read without a check, which holds because both requests in this scenario carry
      // one.
      demandes->push_back(*evenement.code());
      // With requests 5 and then 3, the list has one entry at the first, which is held back, and
      // two at the second, which passes. The report should show 5 and 3, with 3 as the final code.
      if (demandes->size() == 1) evenement.empecher();
      return;
    }
    Rapport rapport;
    rapport.noter("demandes_de_sortie", *demandes);
    rapport.noter("code_final", *evenement.code());
    rapport.ecrire("rapport.json");
  });
}

// A fatal error (a broken mutex found) where the window layer catches what handlers throw:
// on the main thread it ends the program; in a listener run on a worker thread it ends
// that thread alone. `ou`: commande, sortie, mise_en_place, ecouteur_du_fil.
int fatale(Constructeur& constructeur, const std::string& ou) {
  auto rapport = std::make_shared<Rapport>();
  constructeur.gestionnaire_de_commandes([rapport](Application& app, Appel& appel) {
    if (appel.commande == "fatale") pelmorane::plateforme::erreur_fatale("supervisor poisoned");
    if (appel.commande == "quitter") {
      // Answered before the exit is asked for, so the page's last call does not stay open.
      appel.repondeur.resoudre(nullptr);
      (void)app.demander_la_sortie(0);
      return true;
    }
    return commandes(app, appel, *rapport);
  });
  constructeur.mise_en_place([rapport, ou](Application& app) -> Statut {
    if (ou == "mise_en_place") pelmorane::plateforme::erreur_fatale("gate poisoned");
    // No window is opened in this case. The request alone leads to the event callback below, where
    // the fatal error is raised.
    if (ou == "sortie") return app.demander_la_sortie(0);
    if (ou == "ecouteur_du_fil") {
      // The listener runs on the emitting thread, so its error belongs to the worker and not to
      // the main thread.
      app.ecouter("du-fil", [](const Json&) { pelmorane::plateforme::erreur_fatale("planning de la position"); });
      auto fil = pelmorane::plateforme::lancer_un_fil("fil-d-essai", [&app, rapport] {
        (void)app.emettre("du-fil", Json::object());
        // Reached only if the emission returns. The key is missing from the report when the error
        // ended the thread inside the listener.
        rapport->noter("apres_l_emission", true);
      });
      if (!fil) return pelmorane::echec(fil.error());
      // Shared so that the timer's slot keeps the thread handle alive after setup has returned.
      auto partage = std::make_shared<pelmorane::plateforme::Fil>(std::move(*fil));
      auto* minuterie = new QTimer(qApp);
      QObject::connect(minuterie, &QTimer::timeout, [&app, rapport, partage] {
        // Polled every 20 ms instead of joined, which leaves the main loop running. Arriving at
        // the next line also shows that the program outlived the error in the worker.
        if (!partage->est_termine()) return;
        rapport->noter("fil_termine", true);
        (void)app.demander_la_sortie(0);
      });
      minuterie->start(20);
      return {};
    }
    auto main = app.creer_la_fenetre(*app.contexte().fenetre("main"));
    if (!main) return pelmorane::echec(main.error());
    // The case left for commande, where the page calls a command that raises the fatal error. The
    // script would note an answer or a rejection and then quit, so a report with either key means
    // that the program survived.
    quand_chargee(app, "main", [](QWebEnginePage& page) {
      page.runJavaScript(R"JS(
        const I = window.__VANTOR_INTERNALS__.invoke;
        I("fatale").then((v) => I("rapport", { cle: "reponse", valeur: v }), (e) => I("rapport", { cle: "rejet", valeur: e }))
          .finally(() => I("quitter"));
      )JS");
    });
    return {};
  });
  auto application = constructeur.construire(contexte_de_l_application());
  if (!application) return 3;
  (*application)->executer([rapport, ou](Application&, EvenementDExecution& evenement) {
    if (evenement.type() == EvenementDExecution::Type::DemandeDeSortie) {
      // Raised inside the exit callback, on the main thread. In the other cases the request passes
      // and the report is written at the next event.
      if (ou == "sortie") pelmorane::plateforme::erreur_fatale("supervisor poisoned");
      return;
    }
    rapport->ecrire("rapport.json");
  });
}

// The window's drawing: a page of one colour; once it has shown a few frames, what the X
// server holds at the window's centre, how Qt draws, and whether the page has WebGL2.
int dessin(Constructeur& constructeur) {
  constructeur.pages([](const RequeteDeProtocole&) {
    return ReponseDeProtocole{200, "text/html",
                              "<!doctype html><html><body style=\"margin:0;background:#2a7fff\"></body></html>"};
  });
  auto rapport = std::make_shared<Rapport>();
  constructeur.gestionnaire_de_commandes([rapport](Application& app, Appel& appel) {
    // The shared commands are not offered here, and any name but this one is unknown.
    if (appel.commande != "peinte") return false;
    auto& fenetre = *app.interne().fenetres.at("main");
    // Grabs the window through its screen, so the image is what the display holds and not a fresh
    // drawing made by Qt.
    const QImage image = fenetre.screen()->grabWindow(fenetre.winId()).toImage();
    // The middle pixel as a colour name, to be compared with the page's #2a7fff. An empty text
    // means that the grab gave no image.
    rapport->noter("pixel", image.isNull() ? std::string()
                                           : QColor(image.pixel(image.width() / 2, image.height() / 2)).name().toStdString());
    rapport->noter("logiciel", QQuickWindow::sceneGraphBackend() == QLatin1String("software"));
    rapport->noter("webgl2", appel.arguments.value("webgl2", false));
    appel.repondeur.resoudre(nullptr);
    (void)app.demander_la_sortie(0);
    return true;
  });
  constructeur.mise_en_place([](Application& app) -> Statut {
    auto main = app.creer_la_fenetre(*app.contexte().fenetre("main"));
    if (!main) return pelmorane::echec(main.error());
    // Waits for two animation frames and another 300 ms before the command is sent, since a grab
    // right after loading could still find an unpainted window.
    quand_chargee(app, "main", [](QWebEnginePage& page) {
      page.runJavaScript(R"JS(
        requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() =>
          window.__VANTOR_INTERNALS__.invoke("peinte", { webgl2: !!document.createElement("canvas").getContext("webgl2") }),
          300)));
      )JS");
    });
    return {};
  });
  auto application = constructeur.construire(contexte_de_l_application());
  if (!application) return 3;
  (*application)->executer([rapport](Application&, EvenementDExecution& evenement) {
    if (evenement.type() == EvenementDExecution::Type::Sortie) rapport->ecrire("rapport.json");
  });
}

// A window's end-of-session chain: the latest handler sees a message first and may answer
// it; a replaced handler keeps its place; a window that is gone answers as the system's
// default.
int fin_de_session(Constructeur& constructeur) {
  auto rapport = std::make_shared<Rapport>();
  constructeur.mise_en_place([rapport](Application& app) -> Statut {
    auto main = app.creer_la_fenetre(*app.contexte().fenetre("main"));
    if (!main) return pelmorane::echec(main.error());
    using pelmorane::plateforme::MessageDeFinDeSession;
    auto trace = std::make_shared<Json>(Json::array());
    // Makes a handler that records its name and then either answers 0 itself or passes the message
    // on through suite. The refusal applies to the end-of-session request alone; other messages go
    // down the chain even when refuse is true.
    const auto procedure = [trace](std::string nom, bool refuse) {
      return [trace, nom, refuse](const MessageDeFinDeSession& m, const std::function<std::int64_t()>& suite) {
        trace->push_back(nom);
        if (refuse && m.message == pelmorane::plateforme::kRequeteDeFinDeSession) return std::int64_t{0};
        return suite();
      };
    };
    Json resultats = Json::object();
    // No window has this label, so the returned value shows how an unknown window is reported.
    resultats["fenetre_absente"] = app.sous_classer_pour_la_fin_de_session("absente", 1, procedure("X", false));
    app.sous_classer_pour_la_fin_de_session("main", 1, procedure("A", false));
    app.sous_classer_pour_la_fin_de_session("main", 2, procedure("B", true));
    // The identifier 1 is used again, so A2 takes the place of A beneath B instead of going on
    // top. A message that B passes on gives the trace B, A2, while a request that B refuses gives
    // B alone.
    app.sous_classer_pour_la_fin_de_session("main", 1, procedure("A2", false));
    const auto remettre = [&](const char* cle, MessageDeFinDeSession m) {
      *trace = Json::array();
      // The trace is emptied before each message and copied into the result afterwards, so the
      // entries of one message do not run into the next.
      const auto reponse = app.remettre_la_fin_de_session("main", m);
      resultats[cle] = Json{{"reponse", reponse}, {"trace", *trace}};
    };
    remettre("requete", {0x11, 0, 0});
    remettre("fin", {0x16, 1, 0});
    remettre("autre", {0x02, 0, 0});

    // The block reason: what the window tells the system, as a trace.
    class RaisonTracee final : public pelmorane::plateforme::RaisonDeBlocage {
     public:
      // Both objects made below write to the same array, so a call that reached the wrong one
      // would still show in the report.
      explicit RaisonTracee(std::shared_ptr<Json> trace) : trace_(std::move(trace)) {}
      void poser(const std::string& texte) override { trace_->push_back("poser " + texte); }
      void retirer() override { trace_->push_back("retirer"); }

     private:
      std::shared_ptr<Json> trace_;
    };
    auto raisons = std::make_shared<Json>(Json::array());
    // The object is handed over with its ownership, even where no window exists to take it.
    resultats["raison_sans_fenetre"] =
        app.donner_la_raison_de_blocage("absente", std::make_unique<RaisonTracee>(raisons));
    resultats["raison_donnee"] = app.donner_la_raison_de_blocage("main", std::make_unique<RaisonTracee>(raisons));
    app.poser_la_raison_de_blocage("main", "2 photos");
    // The text would turn up in raisons if a reason for an unknown window were shown anywhere.
    app.poser_la_raison_de_blocage("absente", "jamais");

    (void)main->detruire();
    // Sent after the window has been destroyed. An empty trace then shows that none of its
    // handlers was called.
    remettre("apres_destruction", {0x11, 0, 0});
    app.poser_la_raison_de_blocage("main", "apres");
    // Copied after the last attempt, so the array also holds whatever the destruction and the late
    // call added.
    resultats["raisons"] = *raisons;
    rapport->noter("resultats", resultats);
    // Written inside setup, since all the results are known by now and the event callback below
    // does nothing.
    rapport->ecrire("rapport.json");
    return app.sur_le_fil_principal([&app] { (void)app.demander_la_sortie(0); });
  });
  auto application = constructeur.construire(contexte_de_l_application());
  if (!application) return 3;
  (*application)->executer([](Application&, EvenementDExecution&) {});
}

// A page that holds its window's close, then its renderer killed: the close asked right
// after the renderer's end closes the window, the hook having gone with the dead page, and
// the last window's end asks for the exit.
int rendu(Constructeur& constructeur) {
  constructeur.pages([](const RequeteDeProtocole&) {
    return ReponseDeProtocole{200, "text/html", "<!doctype html><html><head><title>rendu</title></head><body></body></html>"};
  });
  auto rapport = std::make_shared<Rapport>();
  constructeur.gestionnaire_de_commandes([rapport](Application& app, Appel& appel) {
    const std::string cle = appel.commande == "rapport" ? appel.arguments.value("cle", "") : "";
    // Runs first, so the report call has been answered before the steps below close the window or
    // kill the page's process.
    const bool traitee = commandes(app, appel, *rapport);
    if (cle == "pret") {
      (void)app.fenetre("main")->fermer();
    } else if (cle == "fermeture-retenue") {
      const auto pid = app.interne().fenetres.at("main")->page()->renderProcessPid();
      rapport->noter("rendu", pid);
      // The check matters: kill with 0 signals the program's own process group, and a negative
      // number signals another group or more.
      if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    return traitee;
  });
  constructeur.mise_en_place([rapport](Application& app) -> Statut {
    auto main = app.creer_la_fenetre(*app.contexte().fenetre("main"));
    if (!main) return pelmorane::echec(main.error());
    auto* page = app.interne().fenetres.at("main")->page();
    // The same close is asked twice in this scenario. The first, after pret, is held by the page;
    // this one comes when the page's process has gone and its hook with it.
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, page,
                     [&app, rapport](QWebEnginePage::RenderProcessTerminationStatus, int) {
                       rapport->noter("rendu_termine", true);
                       (void)app.fenetre("main")->fermer();
                     });
    // The script waits for its listener to be registered before it sends pret, so the first close
    // cannot arrive ahead of the hook.
    quand_chargee(app, "main", [](QWebEnginePage& page) {
      page.runJavaScript(R"JS(
        (async () => {
          const I = window.__VANTOR_INTERNALS__.invoke;
          const rappel = window.__VANTOR_INTERNALS__.transformCallback(() => I("rapport", { cle: "fermeture-retenue", valeur: true }));
          await I("plugin:event|listen", { event: "vantor://close-requested", target: "main", handler: rappel });
          await I("rapport", { cle: "pret", valeur: true });
        })();
      )JS");
    });
    return {};
  });
  return executer_en_notant_les_sorties(constructeur, rapport);
}

int echec(Constructeur& constructeur) {
  // Setup fails at once with this message, before any window is made. No report is written, so the
  // outcome shows only in how the process ends.
  constructeur.mise_en_place([](Application&) -> Statut { return pelmorane::echec("fenetre de la borne absente"); });
  auto application = constructeur.construire(contexte_de_l_application());
  if (!application) return 3;
  (*application)->executer([](Application&, EvenementDExecution&) {});
}

}  // namespace

int main(int argc, char** argv) {
  // Taken before any other thread can exist and before a scenario runs, as the handlers compare
  // against it.
  fil_principal = std::this_thread::get_id();
  if (argc < 2 || std::getenv("VANTOR_DEMO_DONNEES") == nullptr) return 2;
  Constructeur constructeur;
  constructeur.dossier_des_donnees_web(dossier() / "webview");
  const std::string scenario = argv[1];
  if (scenario == "pont") return pont(constructeur);
  if (scenario == "redemarrage") return redemarrage(constructeur);
  if (scenario == "instance") return instance(constructeur);
  if (scenario == "sortie") return sortie(constructeur);
  if (scenario == "echec") return echec(constructeur);
  if (scenario == "fin_de_session") return fin_de_session(constructeur);
  if (scenario == "dessin") return dessin(constructeur);
  if (scenario == "rendu") return rendu(constructeur);
  // The only scenario that needs a second argument. Without it, the call falls through to code 2
  // like an unknown name.
  if (scenario == "fatale" && argc > 2) return fatale(constructeur, argv[2]);
  return 2;
}
