#include "ui/win32/open_dialog.h"

#include "host/windows/wide.h"

#include "ui/form.h"
#include "ui/win32/chosen_files.h"
#include "ui/win32/native.h"

#include <algorithm>
#include <cstdio>

namespace {

std::wstring dialog_filter() {
  std::wstring filter;
  for (const kolvex::ui::Filter &f : kolvex::ui::dialog_filters) {
    filter += kolvex::to_wide(f.description) + L'\0';
    filter += kolvex::to_wide(f.pattern) + L'\0';
  }
  return filter; // c_str() adds the NUL that ends the list
}

// The names of the codes that CommDlgExtendedError() gives for this dialog.
const char *code_name(DWORD code) {
  switch (code) {
  case CDERR_DIALOGFAILURE:
    return "CDERR_DIALOGFAILURE";
  case CDERR_STRUCTSIZE:
    return "CDERR_STRUCTSIZE";
  case CDERR_INITIALIZATION:
    return "CDERR_INITIALIZATION";
  case CDERR_NOTEMPLATE:
    return "CDERR_NOTEMPLATE";
  case CDERR_NOHINSTANCE:
    return "CDERR_NOHINSTANCE";
  case CDERR_LOADSTRFAILURE:
    return "CDERR_LOADSTRFAILURE";
  case CDERR_FINDRESFAILURE:
    return "CDERR_FINDRESFAILURE";
  case CDERR_LOADRESFAILURE:
    return "CDERR_LOADRESFAILURE";
  case CDERR_LOCKRESFAILURE:
    return "CDERR_LOCKRESFAILURE";
  case CDERR_MEMALLOCFAILURE:
    return "CDERR_MEMALLOCFAILURE";
  case CDERR_MEMLOCKFAILURE:
    return "CDERR_MEMLOCKFAILURE";
  case CDERR_NOHOOK:
    return "CDERR_NOHOOK";
  case CDERR_REGISTERMSGFAIL:
    return "CDERR_REGISTERMSGFAIL";
  case FNERR_SUBCLASSFAILURE:
    return "FNERR_SUBCLASSFAILURE";
  case FNERR_INVALIDFILENAME:
    return "FNERR_INVALIDFILENAME";
  case FNERR_BUFFERTOOSMALL:
    return "FNERR_BUFFERTOOSMALL";
  default:
    return nullptr;
  }
}

} // namespace

std::string dialog_failure_text(DWORD code) {
  if (code == FNERR_BUFFERTOOSMALL)
    return "Wybrano zbyt wiele plików naraz: okno wyboru nie może ich podać. Upuść folder z "
           "modelami na okno albo wybierz \u201EGeneruj pliki .inc\u201D z menu folderu w "
           "Eksploratorze";
  char number[8];
  std::snprintf(number, sizeof number, "0x%04lX", static_cast<unsigned long>(code));
  std::string text = "Okno wyboru plików zawiodło (";
  if (const char *name = code_name(code))
    text.append(name).append(", ");
  return text + number + ")";
}

std::vector<std::string> TOpenDialog::execute(const std::string &file_name) {
  std::wstring filter = dialog_filter();
  std::wstring initial = kolvex::to_wide(file_name);
  // Wine writes past the size it is told of when a choice does not fit (by
  // a name's length): the buffer has as much room again beyond it.
  std::vector<wchar_t> buffer(2 * buffer_size, L'\0');
  std::copy_n(initial.begin(), std::min<size_t>(initial.size(), buffer_size - 1), buffer.begin());
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner_;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = buffer_size;
  dialog.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY | OFN_ENABLESIZING;

  bool confirmed = runner_ ? runner_(dialog) : GetOpenFileNameW(&dialog) != 0;
  buffer.resize(buffer_size);
  buffer.back() = L'\0';
  if (!confirmed) {
    const DWORD code = runner_ ? (failure_ ? failure_() : 0) : CommDlgExtendedError();
    if (code == 0)
      return {};
    throw kolvex::Error(dialog_failure_text(code));
  }
  // Wine gives as many names as fit and says nothing of the rest: a choice
  // that leaves no room for one more name may have been cut.
  const auto end = std::adjacent_find(
      buffer.begin(), buffer.end(), [](wchar_t a, wchar_t b) { return a == L'\0' && b == L'\0'; });
  if (static_cast<size_t>(end - buffer.begin()) + MAX_PATH >= buffer.size())
    throw kolvex::Error(dialog_failure_text(FNERR_BUFFERTOOSMALL));
  // The buffer in UTF-8, NULs and all; no byte of a UTF-8 character is one
  // of the delimiters that the buffer's reading looks for.
  size_t offset = std::min<size_t>(dialog.nFileOffset, buffer.size());
  std::string names = kolvex::from_wide(std::wstring_view(buffer.data(), buffer.size()));
  size_t name_offset = kolvex::from_wide(std::wstring_view(buffer.data(), offset)).size();
  return kolvex::ui::win32::chosen_files(std::vector<char>(names.begin(), names.end()), name_offset,
                                         {});
}
