/*
 * Sorts a MIME type into one of the icon categories after trimming white space from both ends and
 * lowering its case. The tests in contentCategory run in a fixed order and the first match wins,
 * so substring tests only see types that no prefix claimed.
 */
#include "records/content_category.h"

#include <algorithm>
#include <cctype>

namespace tavrel {

std::string trimmedLowercaseType(std::string_view type) {
  // The cast to unsigned char keeps std::isspace and std::tolower defined for bytes above 127.
  const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!type.empty() && isSpace(static_cast<unsigned char>(type.front()))) type.remove_prefix(1);
  while (!type.empty() && isSpace(static_cast<unsigned char>(type.back()))) type.remove_suffix(1);
  std::string result(type);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

ContentCategory contentCategory(std::string_view given) {
  const std::string type = trimmedLowercaseType(given);
  const auto startsWith = [&](std::string_view prefix) { return type.starts_with(prefix); };
  const auto contains = [&](std::string_view part) { return type.find(part) != std::string::npos; };
  if (startsWith("image/")) return ContentCategory::image;
  if (startsWith("video/")) return ContentCategory::video;
  if (startsWith("audio/")) return ContentCategory::audio;
  if (startsWith("text/")) return ContentCategory::text;
  if (startsWith("application/json")) return ContentCategory::json;
  // This comes after the prefixes: "text/pdf" is already text, while "application/x-pdf" is pdf.
  // "application/zip" becomes archive here, before the generic application test can take it.
  if (contains("pdf")) return ContentCategory::pdf;
  if (contains("zip") || contains("compressed")) return ContentCategory::archive;
  // Generic binary data says nothing about its content: it is unknown, not an application.
  if (type == "application/octet-stream") return ContentCategory::unknown;
  if (startsWith("application/")) return ContentCategory::application;
  return ContentCategory::unknown;
}

}  // namespace tavrel
