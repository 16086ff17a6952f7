/*
 * Wraps nlohmann-json for the program. Parsing checks for NUL bytes and a nesting limit before the
 * parser runs. Two streaming variants hand off or drop array elements under a key as they are
 * parsed. A typed reader (JsonValue, JsonObject) names, in every failure, the JSON path it was
 * reading. Serialisation is compact and strict UTF-8. Invalid text is reported as
 * JsonDecodingError at path "$", with only a byte position and never the text that was read.
 */
#include "platform/json.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "platform/iso_date.h"

namespace tavrel::platform {
namespace {

// Names a value's kind for error messages. Signed and unsigned integers both read as "an integer",
// and any type the switch does not list falls to the last return.
const char* describe(const nlohmann::json& json) {
  switch (json.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::object: return "an object";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "an integer";
    case nlohmann::json::value_t::number_float: return "a fractional number";
    case nlohmann::json::value_t::binary: return "binary data";
    case nlohmann::json::value_t::discarded: return "nothing";
  }
  return "an unknown value";
}

// Shared by both serializeJson overloads, so ordered and plain trees are dumped alike; a library
// error, such as invalid UTF-8 under the strict handler, leaves as JsonEncodingError.
template <typename Json>
std::string serialize(const Json& json) {
  try {
    // Compact; strict UTF-8 so a broken name is refused instead of sent mangled.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& error) {
    throw JsonEncodingError(error.what());
  }
}

nlohmann::json parseChecked(std::string_view text, std::size_t maximumDepth,
                            const nlohmann::json::parser_callback_t& callback);

}  // namespace

// The message reads "path: problem", e.g. "$.items[2]: required field is missing"; the path is
// also kept on its own.
JsonDecodingError::JsonDecodingError(std::string path, const std::string& problem)
    : std::runtime_error(path + ": " + problem), path_(std::move(path)) {}

nlohmann::json parseJson(std::string_view text, std::size_t maximumDepth) {
  return parseChecked(text, maximumDepth, nullptr);
}

// Hands each element of the top-level array under `key` to takeElement as soon as it is complete,
// then drops it, so the returned tree never holds the whole list at once.
nlohmann::json parseJsonTakingElements(std::string_view text, std::string_view key,
                                       const std::function<void(const JsonValue&)>& takeElement,
                                       std::size_t maximumDepth) {
  // Depths as the parser counts them: the top-level object is 0, its keys and values 1, the
  // elements of an array under one of its keys 2.
  std::string currentKey;
  bool inArray = false;
  bool seen = false;
  std::size_t index = 0;
  const auto elementPath = [&] { return "$." + std::string(key) + "[" + std::to_string(index) + "]"; };
  nlohmann::json::parser_callback_t callback = [&](int depth, nlohmann::json::parse_event_t event,
                                                   nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    // Every top-level key is remembered, so the array below is recognised by the key just before
    // it; the same key given twice throws.
    if (depth == 1 && event == Event::key) {
      currentKey = parsed.get<std::string>();
      if (currentKey == key) {
        if (seen) throw JsonDecodingError("$." + std::string(key), "given more than once");
        seen = true;
      }
    } else if (depth == 1 && event == Event::array_start && currentKey == key) {
      inArray = true;
      index = 0;
    } else if (depth == 1 && event == Event::array_end) {
      inArray = false;
    } else if (inArray && depth == 2 &&
               (event == Event::object_end || event == Event::array_end || event == Event::value)) {
      takeElement(JsonValue(parsed, elementPath()));
      ++index;
      return false;  // read: the tree need not keep it
    }
    return true;
  };
  return parseChecked(text, maximumDepth, callback);
}

// Drops, from every array found under `key` at any depth, each string element that keep refuses;
// elements that are not strings always stay.
nlohmann::json parseJsonKeepingStrings(std::string_view text, std::string_view key,
                                       const std::function<bool(std::size_t, const std::string&)>& keep,
                                       std::size_t maximumDepth) {
  // A key and its value come at the same depth; the elements of an array, one deeper. Each array
  // being sieved counts its own elements: one may sit inside an element of another.
  struct Sieved {
    int elementDepth;
    std::size_t index;
  };
  bool afterKey = false;
  int keyDepth = 0;
  std::vector<Sieved> sieved;  // innermost last
  nlohmann::json::parser_callback_t callback = [&](int depth, nlohmann::json::parse_event_t event,
                                                   nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::key) {
      // A key arms the match only for the event right after it, its value: the std::exchange below
      // disarms it on any other event.
      afterKey = parsed.get_ref<const std::string&>() == key;
      keyDepth = depth;
      return true;
    }
    const bool underKey = std::exchange(afterKey, false) && keyDepth == depth;
    // For {"tags":["a",1,"b"]}, the key and the array start, both at depth 1, push {2, 0}. Then
    // "a" is element 0, 1 is element 1 and is kept without asking, and "b" is element 2. The array
    // end at depth 1 pops the entry.
    const bool isElement = !sieved.empty() && sieved.back().elementDepth == depth;
    if (event == Event::array_start && underKey) {
      sieved.push_back({depth + 1, 0});
    } else if (event == Event::array_end && !sieved.empty() && sieved.back().elementDepth == depth + 1) {
      sieved.pop_back();
    } else if (isElement && event == Event::value) {
      const std::size_t at = sieved.back().index++;
      // Returning false drops the string from the tree. Its index still counts, so the positions
      // keep is given follow the text, not what was kept.
      return !parsed.is_string() || keep(at, parsed.get_ref<const std::string&>());
    } else if (isElement && (event == Event::object_end || event == Event::array_end)) {
      // An object or array element counts once, on its closing event. What lies inside it is
      // deeper and is never offered to keep, unless it holds a sieved array of its own.
      ++sieved.back().index;
    }
    return true;
  };
  return parseChecked(text, maximumDepth, callback);
}

void appendJsonString(std::string& out, std::string_view text) {
  // Nearly every name is printable ASCII without quotes or backslashes, which is written as it is;
  // anything else takes the serialiser's own escaping, so the bytes never differ from it.
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
  });
  if (plain) {
    out.push_back('"');
    out.append(text);
    out.push_back('"');
  } else {
    // For a"b the output is "a\"b"; invalid UTF-8 makes serialize throw JsonEncodingError instead
    // of writing it.
    out.append(serialize(nlohmann::json(std::string(text))));
  }
}

namespace {

nlohmann::json parseChecked(std::string_view text, std::size_t maximumDepth,
                            const nlohmann::json::parser_callback_t& callback) {
  // nlohmann-json takes a NUL byte for the end of the input and would ignore everything after it;
  // JSON text never holds one, not even inside a string.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    // The position is counted from 1: in "{}\0", the NUL at index 2 is byte 3.
    throw JsonDecodingError("$", "not valid JSON at byte " + std::to_string(nul + 1));
  }
  // Runs on the raw text before parsing, so text nested too deep is refused before the parser
  // builds any of it.
  if (jsonNestsDeeperThan(text, maximumDepth)) {
    throw JsonDecodingError("$", "nested deeper than " + std::to_string(maximumDepth) + " levels");
  }
  try {
    return nlohmann::json::parse(text.begin(), text.end(), callback);
  } catch (const nlohmann::json::parse_error& error) {
    // The parser's own message quotes the text it read, which may be a token: keep only the place.
    throw JsonDecodingError("$", "not valid JSON at byte " + std::to_string(error.byte));
  } catch (const nlohmann::json::exception&) {
    throw JsonDecodingError("$", "not valid JSON (a number out of range)");
  }
}

}  // namespace

// Counts brackets outside strings only, and a backslash makes the next character inert, so ["[["]
// is depth 1. With limit 2, [[[ returns true at its third bracket; with limit 0, any bracket does.
bool jsonNestsDeeperThan(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        // Unbalanced closers are the parser's to refuse.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return false;
}

// Always throws, carrying this value's path; the accessors rely on it never returning.
void JsonValue::fail(const std::string& problem) const { throw JsonDecodingError(path_, problem); }

std::string JsonValue::string() const {
  if (!json_->is_string()) fail(std::string("expected a string, found ") + describe(*json_));
  return json_->get_ref<const std::string&>();
}

std::int64_t JsonValue::int64() const {
  // nlohmann-json keeps a non-negative integer as unsigned and a negative one as signed. Both
  // count as is_number_integer, hence the second test.
  if (json_->is_number_integer() && !json_->is_number_unsigned()) return json_->get<std::int64_t>();
  if (json_->is_number_unsigned()) {
    const auto value = json_->get<std::uint64_t>();
    // E.g. 9223372036854775808, one past the signed maximum, fails here.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      fail("integer out of the 64-bit range");
    }
    return static_cast<std::int64_t>(value);
  }
  // An integer too large even for 64 unsigned bits is parsed as a float, so a float here may be
  // either kind.
  if (json_->is_number_float()) fail("expected an integer, found a fractional or out-of-range number");
  fail(std::string("expected an integer, found ") + describe(*json_));
}

double JsonValue::number() const {
  if (!json_->is_number()) fail(std::string("expected a number, found ") + describe(*json_));
  // Integers are accepted too and converted; above 2^53 they may not be exact.
  return json_->get<double>();
}

bool JsonValue::boolean() const {
  if (!json_->is_boolean()) fail(std::string("expected a boolean, found ") + describe(*json_));
  return json_->get<bool>();
}

std::chrono::system_clock::time_point JsonValue::date() const {
  // Read through string(), so a value that is not a string reports that error first, with the same
  // path.
  const std::string text = string();
  const auto date = parseIsoDate(text);
  if (!date) fail("expected an ISO 8601 date-time with whole seconds");
  return *date;
}

Url JsonValue::url() const {
  auto parsed = Url::parse(string());
  if (!parsed) fail("expected a URL");
  return *parsed;
}

JsonObject JsonValue::object() const { return JsonObject(*this); }

void JsonValue::requireArray() const {
  if (!json_->is_array()) fail(std::string("expected an array, found ") + describe(*json_));
}

// Each element gets a path of its own, e.g. $.items[0], $.items[1], for errors found while reading
// it later.
std::vector<JsonValue> JsonValue::elements() const {
  requireArray();
  std::vector<JsonValue> result;
  result.reserve(json_->size());
  for (std::size_t index = 0; index < json_->size(); ++index) {
    result.emplace_back((*json_)[index], path_ + "[" + std::to_string(index) + "]");
  }
  return result;
}

std::map<std::string, std::string> JsonValue::stringMap() const {
  // Built first, so a value that is not an object fails before any key is read.
  const JsonObject object(*this);
  std::map<std::string, std::string> result;
  // Each value is read through object.string(key) under its own key; the map orders keys by byte.
  for (const auto& [key, value] : json_->items()) result.emplace(key, object.string(key));
  return result;
}

JsonObject::JsonObject(const JsonValue& value) : value_(value) {
  if (!value.raw().is_object()) value.fail(std::string("expected an object, found ") + describe(value.raw()));
}

std::string JsonObject::pathOf(std::string_view key) const { return value_.path() + "." + std::string(key); }

// A missing field and a null field fail with different messages, both at the field's path, e.g.
// $.user.id.
JsonValue JsonObject::required(std::string_view key) const {
  const auto& object = value_.raw();
  const auto found = object.find(key);
  if (found == object.end()) throw JsonDecodingError(pathOf(key), "required field is missing");
  if (found->is_null()) throw JsonDecodingError(pathOf(key), "required field is null");
  return JsonValue(*found, pathOf(key));
}

// Null is treated as absent, the same as a missing key.
std::optional<JsonValue> JsonObject::optional(std::string_view key) const {
  const auto& object = value_.raw();
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  return JsonValue(*found, pathOf(key));
}

// The date is stored as the text formatIsoDate gives.
JsonObjectWriter& JsonObjectWriter::setDate(std::string_view key, std::chrono::system_clock::time_point date) {
  return set(key, formatIsoDate(date));
}

// An ordered tree keeps its keys in insertion order; a plain one writes them sorted, as
// nlohmann::json keeps objects in a sorted map.
std::string serializeJson(const nlohmann::ordered_json& json) { return serialize(json); }
std::string serializeJson(const nlohmann::json& json) { return serialize(json); }

}  // namespace tavrel::platform
