#pragma once
// The JSON document type by name only, for headers that pass documents without reading them
// (the whole library costs every file that includes it seconds to compile).
#include <nlohmann/json_fwd.hpp>

using Json = nlohmann::json;
