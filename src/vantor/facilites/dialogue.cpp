/*
 * Shows message and file dialogs for pages and answers once the user has closed them. The
 * facility's handler picks message or fichier by the command; each builds a dialog on the heap,
 * connects its finished signal, opens it and returns with the call still unanswered. The answer
 * leaves later from the signal's lambda, which holds its own copy of the responder. A file choice
 * is also entered in the application's file scope before the page learns of it.
 */
#include "vantor/facilites/dialogue.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "plateforme/journal.h"
#include "vantor/arguments.h"
#include "vantor/facilites/portee_des_fichiers.h"
#include "vantor/interne.h"

namespace vantor::facilites {

namespace {

// A missing key or a value of another type gives the default instead of an error, so a malformed
// label never prevents a dialog. An empty string that was given is kept.
QString texte(const Json& objet, const char* cle, const QString& defaut = {}) {
  if (!objet.is_object() || !objet.contains(cle) || !objet[cle].is_string()) return defaut;
  return QString::fromStdString(objet[cle].get<std::string>());
}

// Only a JSON true counts; 1 or "true" reads as false.
bool booleen(const Json& objet, const char* cle) {
  return objet.is_object() && objet.contains(cle) && objet[cle].is_boolean() && objet[cle].get<bool>();
}

// Null when the label is unknown or its window is gone; the dialog then simply has no parent.
QWidget* fenetre_de_l_appel(Application& application, const std::string& label) {
  const auto& fenetres = application.interne().fenetres;
  const auto trouvee = fenetres.find(label);
  return trouvee == fenetres.end() ? nullptr : trouvee->second.data();
}

void message(Application& application, AppelDeFacilite& appel) {
  const auto& arguments = appel.appel.arguments;
  // The text is the one argument whose absence rejects the call; the labels and the title have
  // defaults.
  auto corps = lire_un_texte(appel.appel.commande, arguments, "message");
  if (!corps) return appel.appel.repondeur.rejeter(corps.error());
  const std::string genre = arguments.value("kind", "info");
  // Any kind besides "error" and "warning" gets the information icon.
  const auto icone = genre == "error" ? QMessageBox::Critical : genre == "warning" ? QMessageBox::Warning
                                                                                   : QMessageBox::Information;
  // NoButton leaves the box without standard buttons, so that only those added below appear, with
  // the page's labels.
  auto* boite = new QMessageBox(icone, texte(arguments, "title", QString::fromStdString(application.contexte().nom_du_produit)),
                                QString::fromStdString(*corps), QMessageBox::NoButton,
                                fenetre_de_l_appel(application, appel.appel.fenetre));
  // The box outlives this function, so it deletes itself when closed.
  boite->setAttribute(Qt::WA_DeleteOnClose, true);
  QPushButton* oui = nullptr;
  if (appel.commande == "message") {
    oui = boite->addButton(texte(arguments, "okLabel", QStringLiteral("OK")), QMessageBox::AcceptRole);
  } else {
    const bool question = appel.commande == "ask";
    oui = boite->addButton(texte(arguments, "okLabel", question ? QStringLiteral("Oui") : QStringLiteral("OK")),
                           QMessageBox::YesRole);
    auto* non = boite->addButton(texte(arguments, "cancelLabel", question ? QStringLiteral("Non") : QStringLiteral("Annuler")),
                                 QMessageBox::NoRole);
    // Escape or closing the box counts as the second button, so "ask" and "confirm" then answer
    // false.
    boite->setEscapeButton(non);
  }
  boite->setDefaultButton(oui);
  const bool avec_reponse = appel.commande != "message";
  // The responder is captured by value because the call's data is only borrowed and this runs
  // after the handler has returned.
  QObject::connect(boite, &QMessageBox::finished, boite, [boite, oui, avec_reponse, repondeur = appel.appel.repondeur](int) {
    // The clicked button is compared by pointer, since the signal's number has no fixed meaning
    // for buttons added by hand.
    if (avec_reponse) repondeur.resoudre(boite->clickedButton() == oui);
    else repondeur.resoudre(nullptr);
  });
  // Returns at once and blocks only the parent window; exec() would hold the handler in a nested
  // event loop.
  boite->open();
}

QStringList filtres(const Json& options) {
  QStringList liste;
  if (!options.contains("filters") || !options["filters"].is_array()) return liste;
  for (const auto& filtre : options["filters"]) {
    QStringList motifs;
    if (filtre.contains("extensions") && filtre["extensions"].is_array())
      for (const auto& extension : filtre["extensions"])
        if (extension.is_string()) motifs << QStringLiteral("*.") + QString::fromStdString(extension.get<std::string>());
    // A filter with no usable extension is left out, as its empty pattern list would be of no use
    // to the user.
    if (motifs.isEmpty()) continue;
    liste << texte(filtre, "name", QStringLiteral("Fichiers")) + QStringLiteral(" (") + motifs.join(' ') + QStringLiteral(")");
  }
  return liste;
}

void fichier(Application& application, AppelDeFacilite& appel) {
  const Json options = appel.appel.arguments.value("options", Json::object());
  const bool enregistrer = appel.commande == "save";
  // "save" ignores both flags, so its answer is always one path or null.
  const bool dossier = !enregistrer && booleen(options, "directory");
  const bool plusieurs = !enregistrer && booleen(options, "multiple");
  auto* boite = new QFileDialog(fenetre_de_l_appel(application, appel.appel.fenetre), texte(options, "title"));
  boite->setAttribute(Qt::WA_DeleteOnClose, true);
  // Qt's own dialog: the same on every desktop, and one that tests can drive.
  boite->setOption(QFileDialog::DontUseNativeDialog, true);
  if (enregistrer) {
    boite->setAcceptMode(QFileDialog::AcceptSave);
    boite->setFileMode(QFileDialog::AnyFile);
  } else {
    boite->setAcceptMode(QFileDialog::AcceptOpen);
    // "directory" wins over "multiple" for the mode, yet the answer's form follows "multiple":
    // with both set, the page gets an array.
    boite->setFileMode(dossier ? QFileDialog::Directory : plusieurs ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  if (const auto liste = filtres(options); !liste.isEmpty()) boite->setNameFilters(liste);
  if (const auto defaut = texte(options, "defaultPath"); !defaut.isEmpty()) {
    const QFileInfo info(defaut);
    // An existing folder is simply shown. Otherwise the parent is shown with the name filled in:
    // "/tmp/a.txt" opens "/tmp" and proposes "a.txt", which suits a file still to be saved.
    if (info.isDir()) boite->setDirectory(defaut);
    else {
      boite->setDirectory(info.absolutePath());
      boite->selectFile(info.fileName());
    }
  }
  // The lambda keeps this pointer while the dialog is open, so the scope must outlive it.
  auto* portee = &portee_des_fichiers(application);
  QObject::connect(boite, &QFileDialog::finished, boite,
                   [boite, portee, dossier, plusieurs, repondeur = appel.appel.repondeur](int resultat) {
                     const auto choisis = boite->selectedFiles();
                     // Cancelling is a normal answer, null, and grants nothing.
                     if (resultat != QDialog::Accepted || choisis.isEmpty()) return repondeur.resoudre(nullptr);
                     Json chemins = Json::array();
                     for (const auto& choisi : choisis) {
                       const std::string chemin = choisi.toStdString();
                       // Granted before the answer is sent, so the page can use the path as soon
                       // as it has it.
                       if (dossier) portee->permettre_le_dossier(chemin);
                       else portee->permettre_le_fichier(chemin);
                       pelmorane::journal::info("vantor", std::string("choisi dans une boîte de dialogue : ") + chemin);
                       chemins.push_back(chemin);
                     }
                     // The list was found not empty above, so there is a first element.
                     repondeur.resoudre(plusieurs ? chemins : chemins.front());
                   });
  boite->open();
}

}  // namespace

Facilite dialogue() {
  Facilite facilite;
  facilite.nom = "dialog";
  facilite.appel = [](Application& application, AppelDeFacilite& appel) {
    if (appel.commande == "message" || appel.commande == "ask" || appel.commande == "confirm")
      return message(application, appel);
    if (appel.commande == "open" || appel.commande == "save") return fichier(application, appel);
    // Any other command is rejected at once, so the page is not left waiting.
    appel.appel.repondeur.rejeter("Command " + appel.appel.commande + " not found");
  };
  return facilite;
}

}  // namespace vantor::facilites
