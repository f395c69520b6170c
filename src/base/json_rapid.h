#pragma once

// The parsed values' own representation, for the files of base that parse: json.cpp and
// json_list.cpp. No header outside them includes this one.
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "base/json.h"

namespace tallybrook::base::json {

// Makes a view of a value parsed by RapidJSON.
struct ValueOf {
  static Value Make(const rapidjson::Value* v) { return Value(v); }
};

}  // namespace tallybrook::base::json
