#pragma once
// The single-instance facility: the first process of a user holds an endpoint in the
// named-objects folder; a later one hands it its arguments and working folder and ends
// with exit code 0 before anything else starts.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "vantor/application.h"

namespace vantor {

// Called on the main thread of the first process: the new launch's arguments (program
// path first) and its working folder.
using SurSecondeInstance =
    std::function<void(Application&, const std::vector<std::string>& arguments, const std::string& dossier)>;

Facilite facilite_d_instance_unique(SurSecondeInstance rappel);

}  // namespace vantor
