#pragma once

#include <string>
#include <string_view>

namespace tavrel {

// The kind of content a MIME type names, as a transfer's icon shows it.
enum class ContentCategory { image, video, audio, text, json, pdf, archive, application, unknown };

// `type` without leading and trailing white space, in lower case.
std::string trimmedLowercaseType(std::string_view type);

// The category of a type, judged on it trimmed and in lower case by its prefix ("image/", ...) or a
// part of it ("pdf", "zip", "compressed"). The empty type and the generic "application/octet-stream"
// are unknown.
ContentCategory contentCategory(std::string_view type);

}  // namespace tavrel
