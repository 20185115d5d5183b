/*
 * Carries out the commands of four facilities: window, webview, app and path. Each handler
 * compares the command's name in turn and answers through the call's responder, with a value or a
 * rejection. In fenetre the commands that need no window come first, then the label is looked up,
 * then come the changes, which note the window's new state before answering, and last the queries.
 * A new window passes through entree_demandee, which turns a page's options into a configuration
 * entry or an error. Positions and sizes are reported in physical pixels, computed from Qt's
 * logical ones.
 */
#include "vantor/facilites/fenetres.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include <unistd.h>

#include "backend/donnees.h"
#include "plateforme/journal.h"
#include "vantor/arguments.h"
#include "vantor/facilites/commun.h"
#include "vantor/interne.h"

namespace vantor::facilites {

namespace {

constexpr const char* kModule = "vantor";

std::string introuvable(std::string_view commande) { return "Command " + std::string(commande) + " not found"; }

Json position(QPoint point) { return Json{{"x", point.x()}, {"y", point.y()}}; }
Json taille(QSize taille) { return Json{{"width", taille.width()}, {"height", taille.height()}}; }
QPoint physique(QPoint point, double echelle) { return QPoint(qRound(point.x() * echelle), qRound(point.y() * echelle)); }
QSize physique(QSize taille, double echelle) { return QSize(qRound(taille.width() * echelle), qRound(taille.height() * echelle)); }

// A null screen becomes a JSON null, so callers can pass on what Qt returned without testing it.
Json moniteur(const QScreen* ecran) {
  if (ecran == nullptr) return nullptr;
  const double echelle = ecran->devicePixelRatio();
  return Json{{"name", ecran->name().toStdString()},
              {"position", position(physique(ecran->geometry().topLeft(), echelle))},
              {"size", taille(physique(ecran->geometry().size(), echelle))},
              {"scaleFactor", echelle}};
}

// A missing key and a value of the wrong type give different errors, both naming the command and
// the key. Whole numbers are accepted and read as double.
pelmorane::Resultat<double> nombre(const std::string& commande, const Json& objet, const char* cle) {
  if (!objet.is_object() || !objet.contains(cle)) return pelmorane::echec(cle_absente(commande, cle));
  if (!objet[cle].is_number()) return pelmorane::echec(arguments_invalides(commande, cle, type_invalide(objet[cle], "a number")));
  return objet[cle].get<double>();
}

// Queries and changes of one window, on the main thread where facility calls arrive.
void fenetre(Application& application, AppelDeFacilite& appel) {
  auto& interne = application.interne();
  const auto& commande = appel.appel.commande;
  const auto& arguments = appel.appel.arguments;
  auto& repondeur = appel.appel.repondeur;
  const auto& c = appel.commande;

  // The commands down to the label look-up are about the whole application or its screens. They
  // must stay above it, or a call without a "label" would be rejected.
  if (c == "get_all_windows") return repondeur.resoudre(application.labels_des_fenetres());
  if (c == "primary_monitor") return repondeur.resoudre(moniteur(QGuiApplication::primaryScreen()));
  if (c == "available_monitors") {
    Json liste = Json::array();
    for (const auto* ecran : QGuiApplication::screens()) liste.push_back(moniteur(ecran));
    return repondeur.resoudre(liste);
  }
  if (c == "monitor_from_point") {
    auto x = nombre(commande, arguments, "x");
    if (!x) return repondeur.rejeter(x.error());
    auto y = nombre(commande, arguments, "y");
    if (!y) return repondeur.rejeter(y.error());
    // The point is in physical pixels, so each screen is scaled before the test: 1920x1080 at the
    // origin with scale 2 covers x from 0 to 3839 and y from 0 to 2159. The first screen that
    // holds the point wins.
    for (const auto* ecran : QGuiApplication::screens()) {
      const double echelle = ecran->devicePixelRatio();
      const QRect zone(physique(ecran->geometry().topLeft(), echelle), physique(ecran->geometry().size(), echelle));
      // The casts drop the fraction, so 10.9 counts as pixel 10.
      if (zone.contains(QPoint(static_cast<int>(*x), static_cast<int>(*y)))) return repondeur.resoudre(moniteur(ecran));
    }
    // A point in a gap between screens or beyond them is answered with null, not with an error.
    return repondeur.resoudre(nullptr);
  }
  if (c == "cursor_position") {
    const QPoint curseur = QCursor::pos();
    const auto* ecran = QGuiApplication::screenAt(curseur);
    // No screen may be found under the cursor; the scale then falls back to 1, so the position is
    // given unscaled.
    return repondeur.resoudre(position(physique(curseur, ecran ? ecran->devicePixelRatio() : 1.0)));
  }

  // From here on the command concerns the window named by "label", which need not be the one that
  // made the call.
  auto label = lire_un_texte(commande, arguments, "label");
  if (!label) return repondeur.rejeter(label.error());
  const auto trouvee = interne.fenetres.find(*label);
  // An entry can remain in the map with its window already gone, so the pointer is tested as well
  // as the key.
  if (trouvee == interne.fenetres.end() || !trouvee->second)
    return repondeur.rejeter("fenêtre « " + *label + " » introuvable");
  FenetreWeb& f = *trouvee->second;
  const double echelle = f.devicePixelRatioF();
  // Ends a successful change: the state is noted first, so it is up to date by the time the page
  // hears back. A new command that changes the window should end here too.
  const auto fait = [&] {
    f.noter_l_etat();
    repondeur.resoudre(nullptr);
  };

  // Changes that go through the window layer's own operations (the close hooks, the state
  // that other threads read).
  const Fenetre poignee(application, *label);
  if (c == "close" || c == "destroy") {
    // "destroy" also passes the label of the calling window. Both commands answer without the
    // lambda above, which would touch the window after a call that may have ended it.
    auto resultat = c == "close" ? poignee.fermer() : poignee.detruire_a_la_demande_de(appel.appel.fenetre);
    if (!resultat) return repondeur.rejeter(resultat.error());
    return repondeur.resoudre(nullptr);
  }
  // The comma runs the change first and then returns the void result of the lambda; the lines
  // below use the same form.
  if (c == "show") return f.show(), fait();
  if (c == "hide") return f.hide(), fait();
  if (c == "minimize") return f.showMinimized(), fait();
  if (c == "unminimize") {
    // Only the minimized flag is cleared, so a window that was maximized before comes back
    // maximized; showNormal() would lose that.
    if (f.isMinimized()) f.setWindowState(f.windowState() & ~Qt::WindowMinimized);
    // A hidden window is shown as well, since clearing the flag does not make it visible.
    if (!f.isVisible()) f.show();
    return fait();
  }
  if (c == "maximize") return f.showMaximized(), fait();
  // showNormal() clears the minimized and full-screen states along with the maximized one.
  if (c == "unmaximize") return f.showNormal(), fait();
  if (c == "internal_toggle_maximize") {
    if (f.isMaximized()) f.showNormal();
    else if (f.windowFlags() & Qt::WindowMaximizeButtonHint) f.showMaximized();
    return fait();
  }
  if (c == "set_focus") {
    // raise() changes only the stacking order; activateWindow() asks for the keyboard focus, which
    // the desktop may decline.
    f.raise();
    f.activateWindow();
    return fait();
  }
  if (c == "set_fullscreen") {
    auto valeur = lire_un_booleen(commande, arguments, "value");
    if (!valeur) return repondeur.rejeter(valeur.error());
    if (*valeur) f.showFullScreen();
    else if (f.isFullScreen()) f.setWindowState(f.windowState() & ~Qt::WindowFullScreen);
    return fait();
  }
  // Both commands share the reading of "value" and differ in its keys, "x" and "y" or "width" and
  // "height". Both numbers are read before the window is touched, so a bad second one leaves it as
  // it was.
  if (c == "set_position" || c == "set_size") {
    auto valeur = lire_une_valeur(commande, arguments, "value");
    if (!valeur) return repondeur.rejeter(valeur.error());
    const bool position_demandee = c == "set_position";
    auto a = nombre(commande, *valeur, position_demandee ? "x" : "width");
    if (!a) return repondeur.rejeter(a.error());
    auto b = nombre(commande, *valeur, position_demandee ? "y" : "height");
    if (!b) return repondeur.rejeter(b.error());
    // move() places the window with its frame, while resize() sets the inner size without the
    // frame.
    if (position_demandee) f.move(qRound(*a), qRound(*b));
    else f.resize(qRound(*a), qRound(*b));
    return fait();
  }

  // Queries.
  const auto drapeau = [&](Qt::WindowType type) { return (f.windowFlags() & type) == type; };
  if (c == "is_fullscreen") return repondeur.resoudre(f.isFullScreen());
  if (c == "is_maximized") return repondeur.resoudre(f.isMaximized());
  if (c == "is_minimized") return repondeur.resoudre(f.isMinimized());
  if (c == "is_visible") return repondeur.resoudre(f.isVisible());
  if (c == "is_focused") return repondeur.resoudre(f.isActiveWindow());
  if (c == "is_enabled") return repondeur.resoudre(f.isEnabled());
  if (c == "is_decorated") return repondeur.resoudre(!drapeau(Qt::FramelessWindowHint));
  if (c == "is_always_on_top") return repondeur.resoudre(drapeau(Qt::WindowStaysOnTopHint));
  // A window that cannot be resized is one whose smallest and largest sizes are equal.
  if (c == "is_resizable") return repondeur.resoudre(f.minimumSize() != f.maximumSize());
  // Without CustomizeWindowHint the window has Qt's default decorations, where a missing button
  // flag says nothing. The flag decides only when the decorations were customized; the next two
  // queries follow the same rule.
  if (c == "is_maximizable") return repondeur.resoudre(drapeau(Qt::WindowMaximizeButtonHint) || !drapeau(Qt::CustomizeWindowHint));
  if (c == "is_minimizable") return repondeur.resoudre(drapeau(Qt::WindowMinimizeButtonHint) || !drapeau(Qt::CustomizeWindowHint));
  if (c == "is_closable") return repondeur.resoudre(drapeau(Qt::WindowCloseButtonHint) || !drapeau(Qt::CustomizeWindowHint));
  if (c == "title") return repondeur.resoudre(f.windowTitle().toStdString());
  // Derived from the window's background colour: lightness runs from 0 to 255, and the lower half,
  // up to 127, is "dark".
  if (c == "theme") return repondeur.resoudre(f.palette().color(QPalette::Window).lightness() < 128 ? "dark" : "light");
  if (c == "scale_factor") return repondeur.resoudre(echelle);
  // The inner position is the top-left corner of the content, mapped to the screen; the outer one
  // below is that of the frame, title bar included.
  if (c == "inner_position") return repondeur.resoudre(position(physique(f.mapToGlobal(QPoint(0, 0)), echelle)));
  if (c == "outer_position") return repondeur.resoudre(position(physique(f.frameGeometry().topLeft(), echelle)));
  if (c == "inner_size") return repondeur.resoudre(taille(physique(f.size(), echelle)));
  if (c == "outer_size") return repondeur.resoudre(taille(physique(f.frameGeometry().size(), echelle)));
  if (c == "current_monitor") return repondeur.resoudre(moniteur(f.screen()));
  // Reached only with a valid label: an unknown command without one has already been rejected for
  // the label.
  repondeur.rejeter(introuvable(commande));
}

// Leaves the value alone when the key is absent, null or of another type, so the default already
// in the entry stands. A wrong type is therefore no error. The last branch serves numeric fields,
// which are read as double.
template <class T>
void lire_si_present(const Json& options, const char* cle, T& valeur) {
  if (!options.contains(cle) || options[cle].is_null()) return;
  if constexpr (std::is_same_v<T, bool>) {
    if (options[cle].is_boolean()) valeur = options[cle].get<bool>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (options[cle].is_string()) valeur = options[cle].get<std::string>();
  } else {
    if (options[cle].is_number()) valeur = options[cle].get<double>();
  }
}

// The limit stays empty unless a number is given, so no limit can be told from a limit of 0.
void lire_une_limite(const Json& options, const char* cle, std::optional<double>& limite) {
  if (options.contains(cle) && options[cle].is_number()) limite = options[cle].get<double>();
}

// The scheme of an absolute address ("http" for "http://..."), none for a relative one.
std::optional<std::string> schema_de_l_adresse(std::string_view adresse) {
  std::size_t i = 0;
  // Stops at the first character that cannot be part of a scheme; the address has one only if that
  // character is ":".
  while (i < adresse.size() && (std::isalnum(static_cast<unsigned char>(adresse[i])) || adresse[i] == '+' ||
                                adresse[i] == '-' || adresse[i] == '.'))
    ++i;
  // "index.html" runs to the end and "page/a:b" stops at "/", so both are relative.
  // "localhost:3000" stops at ":" and gives the scheme "localhost", which entree_demandee then
  // refuses. A scheme must also begin with a letter.
  if (i == 0 || i >= adresse.size() || adresse[i] != ':' || !std::isalpha(static_cast<unsigned char>(adresse[0])))
    return std::nullopt;
  std::string schema(adresse.substr(0, i));
  // Schemes ignore case, so "HTTPS" must compare equal to "https". The cast to unsigned char
  // matters because tolower is undefined for negative values.
  for (auto& c : schema) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return schema;
}

// Creates windows and describes their web views. A view has no label of its own here: it goes by
// its window's label, and so the look-up is made in the map of windows.
void vue_web(Application& application, AppelDeFacilite& appel) {
  auto& interne = application.interne();
  const auto& commande = appel.appel.commande;
  const auto& arguments = appel.appel.arguments;
  auto& repondeur = appel.appel.repondeur;
  const auto& c = appel.commande;
  if (c == "create_webview_window") {
    auto options = lire_une_valeur(commande, arguments, "options");
    if (!options) return repondeur.rejeter(options.error());
    // The page's options become a checked entry before the application sees them. A refusal at
    // this step goes back to the page only; a failed creation is also logged below.
    auto entree = entree_demandee(*options);
    if (!entree) return repondeur.rejeter(entree.error());
    auto creee = application.creer_la_fenetre(*entree);
    if (!creee) {
      application.journaliser_un_refus(source_de_l_appel(appel.appel), "fenêtre « " + entree->label + " » demandée par " +
                                                                           source_de_l_appel(appel.appel) +
                                                                           " impossible à créer : " + creee.error());
      return repondeur.rejeter(creee.error());
    }
    pelmorane::journal::info(kModule, "fenêtre « " + entree->label + " » créée par « " + appel.appel.fenetre + " » sur " +
                                          entree->url);
    return repondeur.resoudre(nullptr);
  }
  if (c == "get_all_webviews") {
    Json liste = Json::array();
    for (const auto& label : application.labels_des_fenetres())
      liste.push_back(Json{{"label", label}, {"windowLabel", label}});
    return repondeur.resoudre(liste);
  }
  if (c == "internal_toggle_devtools") return repondeur.rejeter(non_pris_en_charge(commande));
  if (c == "webview_position" || c == "webview_size") {
    auto label = lire_un_texte(commande, arguments, "label");
    if (!label) return repondeur.rejeter(label.error());
    const auto trouvee = interne.fenetres.find(*label);
    if (trouvee == interne.fenetres.end() || !trouvee->second)
      return repondeur.rejeter("vue web « " + *label + " » introuvable");
    // Each window holds one web view that fills it.
    const double echelle = trouvee->second->devicePixelRatioF();
    if (c == "webview_position") return repondeur.resoudre(position(QPoint(0, 0)));
    return repondeur.resoudre(taille(physique(trouvee->second->size(), echelle)));
  }
  repondeur.rejeter(introuvable(commande));
}

}  // namespace

// Builds the entry for a window that a page asks for. The label and the options object are
// required, the address must pass the scheme check, and other fields keep their defaults unless a
// value of the right type replaces them.
pelmorane::Resultat<FenetreDeConfiguration> entree_demandee(const Json& options) {
  if (!options.is_object()) return pelmorane::echec("options de fenêtre invalides");
  FenetreDeConfiguration entree;
  if (!options.contains("label") || !options["label"].is_string()) return pelmorane::echec("label de fenêtre absent");
  entree.label = options["label"].get<std::string>();
  // Set before the reading, so that a missing "url", or one that is no string, opens the program's
  // own page.
  entree.url = "index.html";
  lire_si_present(options, "url", entree.url);
  // An address without a scheme is taken as a page of the program and passes; one with a scheme
  // must be http or https in any mix of case.
  if (const auto schema = schema_de_l_adresse(entree.url); schema && *schema != "http" && *schema != "https") {
    // Remote pages only over http(s): no script, data or file address in a window of the
    // program.
    return pelmorane::echec("adresse de fenêtre refusée : " + entree.url + " (seules les pages http(s) ou du programme)");
  }
  lire_si_present(options, "title", entree.titre);
  lire_si_present(options, "width", entree.largeur);
  lire_si_present(options, "height", entree.hauteur);
  // The four limits are taken as given: they are not compared with each other or with the size.
  lire_une_limite(options, "minWidth", entree.largeur_min);
  lire_une_limite(options, "minHeight", entree.hauteur_min);
  lire_une_limite(options, "maxWidth", entree.largeur_max);
  lire_une_limite(options, "maxHeight", entree.hauteur_max);
  lire_si_present(options, "center", entree.centrer);
  lire_si_present(options, "maximized", entree.maximisee);
  lire_si_present(options, "fullscreen", entree.plein_ecran);
  lire_si_present(options, "visible", entree.visible);
  lire_si_present(options, "focus", entree.focus);
  lire_si_present(options, "resizable", entree.redimensionnable);
  lire_si_present(options, "decorations", entree.decorations);
  lire_si_present(options, "alwaysOnTop", entree.toujours_devant);
  lire_si_present(options, "dragDropEnabled", entree.glisser_deposer);
  // Checked after the reading, so it covers a size from the page as well as the default. Zero is
  // refused along with negative values.
  if (entree.largeur <= 0 || entree.hauteur <= 0) return pelmorane::echec("taille de fenêtre invalide");
  return entree;
}

Facilite fenetres() {
  Facilite facilite;
  facilite.nom = "window";
  facilite.appel = fenetre;
  return facilite;
}

Facilite vues_web() {
  Facilite facilite;
  facilite.nom = "webview";
  facilite.appel = vue_web;
  return facilite;
}

// Answers from the application's context alone; the call's arguments are not read.
Facilite application_facilite() {
  Facilite facilite;
  facilite.nom = "app";
  facilite.appel = [](Application& application, AppelDeFacilite& appel) {
    const auto& contexte = application.contexte();
    auto& repondeur = appel.appel.repondeur;
    if (appel.commande == "name") return repondeur.resoudre(contexte.nom_du_produit);
    if (appel.commande == "version") return repondeur.resoudre(contexte.version);
    if (appel.commande == "identifier") return repondeur.resoudre(contexte.identifiant);
    repondeur.rejeter(non_pris_en_charge(appel.appel.commande));
  };
  return facilite;
}

// Path helpers for pages, which have no path library of the system's own. The work is done on the
// text of the paths: links are not followed, and the named file need not exist.
Facilite chemins() {
  Facilite facilite;
  facilite.nom = "path";
  facilite.appel = [](Application& application, AppelDeFacilite& appel) {
    namespace fs = std::filesystem;
    const auto& commande = appel.appel.commande;
    const auto& arguments = appel.appel.arguments;
    auto& repondeur = appel.appel.repondeur;
    const auto& c = appel.commande;
    // Joins the "paths" array with the rules of std::filesystem: "/a" then "b" gives "/a/b", but
    // an absolute piece replaces what came before, so "/a" then "/b" gives "/b". An empty array
    // gives an empty path. One element that is not a string rejects the whole call.
    const auto liste = [&]() -> pelmorane::Resultat<fs::path> {
      auto valeur = lire_une_valeur(commande, arguments, "paths");
      if (!valeur) return pelmorane::echec(valeur.error());
      if (!valeur->is_array()) return pelmorane::echec(arguments_invalides(commande, "paths", type_invalide(*valeur, "a sequence")));
      fs::path chemin;
      for (const auto& morceau : *valeur) {
        if (!morceau.is_string()) return pelmorane::echec(arguments_invalides(commande, "paths", type_invalide(morceau, "a string")));
        chemin /= morceau.get<std::string>();
      }
      return chemin;
    };
    if (c == "join" || c == "resolve") {
      auto chemin = liste();
      if (!chemin) return repondeur.rejeter(chemin.error());
      if (c == "resolve") {
        std::error_code erreur;
        // A relative path is completed with the process's working folder, and only then are the
        // dots removed from the text: "/a/b/../c" becomes "/a/c". "join" does neither.
        auto absolu = fs::absolute(*chemin, erreur);
        if (erreur) return repondeur.rejeter("chemin " + chemin->string() + " impossible à résoudre : " + erreur.message());
        return repondeur.resoudre(absolu.lexically_normal().string());
      }
      return repondeur.resoudre(chemin->string());
    }
    if (c == "resolve_directory") {
      auto dossier = lire_un_texte(commande, arguments, "directory");
      if (!dossier) return repondeur.rejeter(dossier.error());
      const auto donnees = pelmorane::backend::dossier_local_de_l_application();
      fs::path base;
      // Both names lead to the same local folder, and the log folder lies inside it.
      if (*dossier == "appData" || *dossier == "appLocalData") base = donnees;
      else if (*dossier == "appLog") base = donnees / "logs";
      else if (*dossier == "appCache") base = application.dossier_des_donnees_web() / "cache";
      else if (*dossier == "temp") base = fs::temp_directory_path();
      else if (*dossier == "home" && std::getenv("HOME") != nullptr) base = std::getenv("HOME");
      else return repondeur.rejeter(non_pris_en_charge(commande + " (" + *dossier + ")"));
      // The extra "path" is optional; without it, or when it is no string, the folder itself is
      // the answer.
      if (arguments.contains("path") && arguments["path"].is_string()) base /= arguments["path"].get<std::string>();
      return repondeur.resoudre(base.string());
    }
    // The commands below all work on a single "path", so it is read once here. An unknown command
    // without it is rejected for the missing argument.
    auto texte = lire_un_texte(commande, arguments, "path");
    if (!texte) return repondeur.rejeter(texte.error());
    const fs::path chemin(*texte);
    if (c == "normalize") return repondeur.resoudre(chemin.lexically_normal().string());
    if (c == "is_absolute") return repondeur.resoudre(chemin.is_absolute());
    // The text before the last separator: "/a/b.txt" gives "/a", and "/a/b/" gives "/a/b" because
    // the trailing slash counts.
    if (c == "dirname") return repondeur.resoudre(chemin.parent_path().string());
    if (c == "extname") {
      const auto extension = chemin.extension().string();
      // A name such as ".profile" has no extension for std::filesystem, so it is rejected here
      // too.
      if (extension.empty()) return repondeur.rejeter("le chemin " + *texte + " n'a pas d'extension");
      // extension() includes the dot, which is cut off: "a.txt" gives "txt". The empty case was
      // rejected above, so there is a character to skip.
      return repondeur.resoudre(extension.substr(1));
    }
    if (c == "basename") {
      std::string nom = chemin.filename().string();
      if (arguments.contains("ext") && arguments["ext"].is_string()) {
        const auto extension = arguments["ext"].get<std::string>();
        // The suffix is compared as given, dot included: "a.txt" with ".txt" gives "a", with "txt"
        // it gives "a.". The name must be longer than the suffix, so ".txt" with ".txt" stays
        // whole instead of becoming empty.
        if (!extension.empty() && nom.size() > extension.size() && nom.ends_with(extension))
          nom.erase(nom.size() - extension.size());
      }
      return repondeur.resoudre(nom);
    }
    repondeur.rejeter(introuvable(commande));
  };
  return facilite;
}

}  // namespace vantor::facilites
