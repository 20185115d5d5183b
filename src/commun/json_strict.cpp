/*
 * Parses one JSON text into a flat vector of nodes and lets callers walk it. `lire` drives
 * nlohmann's event parser, whose callbacks in `Constructeur` append one node per value and link it
 * to the innermost open container. A `Valeur` is just a document pointer and a node index, looked
 * up again at each call, so the `Document` must stay in place while its values are in use.
 */
#include "commun/json_strict.h"

#include <nlohmann/json.hpp>

namespace pelmorane::json_strict {

namespace {
// `texte()` returns a reference, so a value of another genre needs a string that outlives the
// call.
const std::string kTexteVide;
}

Genre Valeur::genre() const { return document_->noeuds_[indice_].genre; }

bool Valeur::booleen() const {
  const auto& noeud = document_->noeuds_[indice_];
  return noeud.genre == Genre::Booleen && noeud.booleen;
}

std::uint64_t Valeur::naturel() const {
  const auto& noeud = document_->noeuds_[indice_];
  return noeud.genre == Genre::Naturel ? noeud.naturel : 0;
}

const std::string& Valeur::texte() const {
  const auto& noeud = document_->noeuds_[indice_];
  return noeud.genre == Genre::Texte ? noeud.texte : kTexteVide;
}

// The keys are views into the nodes, so they too end with the document. Repeated keys come out as
// separate pairs; detecting them is up to the caller.
std::vector<std::pair<std::string_view, Valeur>> Valeur::membres() const {
  std::vector<std::pair<std::string_view, Valeur>> membres;
  const auto& noeud = document_->noeuds_[indice_];
  if (noeud.genre != Genre::Objet) return membres;
  membres.reserve(noeud.enfants.size());
  for (std::size_t enfant : noeud.enfants) {
    membres.emplace_back(document_->noeuds_[enfant].cle, Valeur(document_, enfant));
  }
  return membres;
}

std::vector<Valeur> Valeur::elements() const {
  std::vector<Valeur> elements;
  const auto& noeud = document_->noeuds_[indice_];
  if (noeud.genre != Genre::Tableau) return elements;
  elements.reserve(noeud.enfants.size());
  for (std::size_t enfant : noeud.enfants) elements.push_back(Valeur(document_, enfant));
  return elements;
}

// Receives the parser's events and lays the values out flat. The parser tells numbers apart
// the way the readers need: a plain natural number that fits in 64 bits arrives as
// `number_unsigned`, any signed one (minus zero included) as `number_integer`, and one with
// a fraction or an exponent, or too large, as `number_float`.
class Constructeur {
 public:
  using json = nlohmann::json;

  explicit Constructeur(Document& document) : document_(document) {}

  bool null() {
    ajouter(Genre::Nul);
    return true;
  }
  bool boolean(bool valeur) {
    document_.noeuds_[ajouter(Genre::Booleen)].booleen = valeur;
    return true;
  }
  // The value is dropped and just its genre kept: -3 and -0 look the same to readers.
  bool number_integer(json::number_integer_t) {
    ajouter(Genre::AutreNombre);
    return true;
  }
  bool number_unsigned(json::number_unsigned_t valeur) {
    // `ajouter` may reallocate `noeuds_`, but it runs before the subscript is applied, so the
    // index is used on the grown vector.
    document_.noeuds_[ajouter(Genre::Naturel)].naturel = valeur;
    return true;
  }
  bool number_float(json::number_float_t, const json::string_t&) {
    ajouter(Genre::AutreNombre);
    return true;
  }
  bool string(json::string_t& valeur) {
    document_.noeuds_[ajouter(Genre::Texte)].texte = std::move(valeur);
    return true;
  }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    ouverts_.push_back(ajouter(Genre::Objet));
    return true;
  }
  // The key comes before its value; it waits in `cle_` until `ajouter` creates the node.
  bool key(json::string_t& cle) {
    cle_ = std::move(cle);
    return true;
  }
  bool end_object() {
    ouverts_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    ouverts_.push_back(ajouter(Genre::Tableau));
    return true;
  }
  bool end_array() {
    ouverts_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    erreur_ = "JSON illisible a l'octet " + std::to_string(position) + " (" + e.what() + ")";
    return false;
  }

  const std::string& erreur() const { return erreur_; }

 private:
  // Appends a node and returns its index. For {"a":[1,2]}, node 0 is the object, node 1 the array
  // with key "a", nodes 2 and 3 its elements; node 0 has child 1, node 1 has children 2 and 3.
  std::size_t ajouter(Genre genre) {
    const std::size_t indice = document_.noeuds_.size();
    document_.noeuds_.emplace_back();
    document_.noeuds_.back().genre = genre;
    if (!ouverts_.empty()) {
      // Taken after `emplace_back`, since growing the vector would leave an earlier reference
      // dangling.
      auto& parent = document_.noeuds_[ouverts_.back()];
      parent.enfants.push_back(indice);
      if (parent.genre == Genre::Objet) document_.noeuds_[indice].cle = std::move(cle_);
    }
    return indice;
  }

  Document& document_;
  // Indices of the containers still open; the last one is the parent of the next value.
  std::vector<std::size_t> ouverts_;
  std::string cle_;
  std::string erreur_;
};

Resultat<Document> lire(std::string_view texte) {
  // The parser would step over a leading byte-order mark; JSON text has none.
  if (texte.starts_with("\xEF\xBB\xBF")) return echec("JSON illisible : marque d'ordre des octets en tete");
  Document document;
  Constructeur constructeur(document);
  const bool lu = nlohmann::json::sax_parse(texte, &constructeur, nlohmann::json::input_format_t::json,
                                            /*strict=*/true, /*ignore_comments=*/false);
  if (!lu) return echec(constructeur.erreur().empty() ? std::string("JSON illisible") : constructeur.erreur());
  // A successful parse has produced at least one value, so `racine()` finds node 0.
  return document;
}

}  // namespace pelmorane::json_strict
