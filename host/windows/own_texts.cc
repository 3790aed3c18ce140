// Kolvex's own texts from the catalogue built into the program: po/pl.po,
// compiled by msgfmt and carried as the resource "KOLVEX_CATALOGUE_PL".
// gettext's own library is not there for Windows programs here.
#include "core/catalogue.h"
#include "host/host.h"

#include <windows.h>

namespace kolvex {
namespace {

std::string_view catalogue; // empty: English

// The bytes of the program's resource `name`; empty when it has none.
std::string_view resource(const wchar_t *name) {
  HRSRC found = FindResourceW(nullptr, name, MAKEINTRESOURCEW(10)); // RT_RCDATA
  if (!found)
    return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void *bytes = loaded ? LockResource(loaded) : nullptr;
  return bytes ? std::string_view(static_cast<const char *>(bytes), SizeofResource(nullptr, found))
               : std::string_view();
}

} // namespace

void use_own_texts() {
  catalogue = host_language() == Language::polish ? resource(L"KOLVEX_CATALOGUE_PL") : "";
}

const char *own_text(const char *english) {
  // The catalogue's strings end in a NUL.
  return catalogue_text(catalogue, english).data();
}

} // namespace kolvex
