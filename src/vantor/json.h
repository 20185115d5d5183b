#pragma once
// The window layer's JSON: objects keep their keys in the order written, so that what the
// program and the pages send keeps its wire form.
#include <nlohmann/json.hpp>

namespace vantor {
using Json = nlohmann::ordered_json;
}  // namespace vantor
