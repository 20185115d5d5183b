// The application handle: its context, its settings at run time, and the small helpers
// that the parts of the window layer share.
#include "vantor/interne.h"

namespace vantor {

// Compact, on one line; bytes that are not valid UTF-8 become replacement characters, where the
// default handler would throw.
std::string texte_json(const Json& valeur) { return valeur.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string introuvable(std::string_view commande) { return "Command " + std::string(commande) + " not found"; }

// An empty label is refused; "main-2" passes, "main 2" fails on the space. The unsigned char keeps
// std::isalnum defined for bytes above 127.
bool label_valide(std::string_view label) {
  if (label.empty()) return false;
  for (unsigned char c : label)
    if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  return true;
}

// The back pointer lets Interne's own methods hand the application to handlers. It stays right
// because Application can be neither copied nor moved.
Application::Application(std::unique_ptr<Interne> interne) : interne_(std::move(interne)) {
  interne_->application = this;
}

Application::~Application() = default;

const Contexte& Application::contexte() const { return interne_->contexte; }

void Application::definir_le_port_du_backoffice(std::uint16_t port) { interne_->port_du_backoffice = port; }

std::uint16_t Application::port_du_backoffice() const { return interne_->port_du_backoffice.load(); }

void Application::journaliser_un_refus(std::string_view source, std::string_view message) {
  interne_->refus.noter(source, message);
}

std::string source_de_l_appel(const Appel& appel) { return "la fenêtre « " + appel.fenetre + " »"; }

const std::filesystem::path& Application::dossier_des_donnees_web() const { return interne_->dossier_web; }

}  // namespace vantor
