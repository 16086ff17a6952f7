/*
 * Picks the symbol name for a transfer row from its MIME types and file name. normalizedMIMEType
 * trims and lowercases the given type and, when that is empty or "application/octet-stream", asks
 * the platform content-type lookup about the extension of the name's last path component. category
 * classifies that result, and symbolName turns one category, or the set of several files'
 * categories, into a single or stacked symbol through symbolsOf.
 */
#include "controls/file_type_icon.h"

#include <set>

#include "platform/content_types.h"

namespace tavrel::FileTypeIcon {
namespace {

// Trailing slashes go first, so "a/b.pdf/" gives "b.pdf"; a lone "/" is kept and yields an empty
// component.
std::string_view lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct Symbols {
  std::string_view single;
  std::string_view several;
};

Symbols symbolsOf(Category category) {
  switch (category) {
    case Category::image: return {"photo", "photo.stack"};
    case Category::video: return {"film", "film.stack"};
    case Category::audio: return {"beats.headphones", "music.note.list"};
    case Category::text: return {"doc.plaintext", "doc.on.doc"};
    case Category::json: return {"curlybraces", "curlybraces.square"};
    case Category::pdf: return {"text.document.fill", "doc.on.doc"};
    case Category::archive: return {"zipper.page", "archivebox.fill"};
    case Category::application: return {"macwindow", "macwindow.on.rectangle"};
    case Category::unknown: break;
  }
  // unknown and any category not listed above get the generic pair.
  return {"app.dashed", "square.stack.3d.up"};
}

}  // namespace

std::string normalizedMIMEType(const std::optional<std::string>& mimeType,
                               const std::optional<std::string>& fileName) {
  std::string type = mimeType ? trimmedLowercaseType(*mimeType) : std::string();
  if (!type.empty() && type != "application/octet-stream") return type;
  if (fileName && !fileName->empty()) {
    const auto extension = platform::pathExtension(lastPathComponent(*fileName));
    if (!extension.empty()) {
      if (const auto contentType = platform::contentTypeForPathExtension(extension)) {
        if (const auto preferred = platform::preferredMimeType(*contentType)) return trimmedLowercaseType(*preferred);
      }
    }
  }
  // Still empty or "application/octet-stream" when the name gives no known extension.
  return type;
}

Category category(const std::optional<std::string>& mimeType, const std::optional<std::string>& fileName) {
  return contentCategory(normalizedMIMEType(mimeType, fileName));
}

std::string symbolName(const std::vector<std::string>& mimeTypes, int fileCount, const std::string& fileName) {
  // Negative counts are treated as a single file too.
  if (fileCount < 2) {
    const std::optional<std::string> first =
        mimeTypes.empty() ? std::nullopt : std::optional<std::string>(mimeTypes.front());
    return std::string(symbolsOf(category(first, fileName)).single);
  }
  std::set<Category> categories;
  // Several files are classified by their types alone, so an empty list leaves the set empty and
  // yields the mixed stack.
  for (const auto& type : mimeTypes) categories.insert(category(type, std::nullopt));
  // For example "image/png" and "image/jpeg" both give image, so the result is "photo.stack".
  if (categories.size() == 1) return std::string(symbolsOf(*categories.begin()).several);
  return "square.stack.3d.up";
}

}  // namespace tavrel::FileTypeIcon
