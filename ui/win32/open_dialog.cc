#include "ui/win32/open_dialog.h"

#include "host/windows/wide.h"

#include "ui/form.h"
#include "ui/win32/chosen_files.h"
#include "ui/win32/native.h"

#include <algorithm>

namespace {

std::wstring dialog_filter() {
  std::wstring filter;
  for (const kolvex::ui::Filter &f : kolvex::ui::dialog_filters) {
    filter += kolvex::to_wide(f.description) + L'\0';
    filter += kolvex::to_wide(f.pattern) + L'\0';
  }
  return filter; // c_str() adds the NUL that ends the list
}

} // namespace

std::vector<std::string> TOpenDialog::execute(const std::string &file_name) {
  std::wstring filter = dialog_filter();
  std::wstring initial = kolvex::to_wide(file_name);
  std::vector<wchar_t> buffer(buffer_size, L'\0');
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
  if (!confirmed)
    return {};
  // The buffer in UTF-8, NULs and all; no byte of a UTF-8 character is one
  // of the delimiters that the buffer's reading looks for.
  size_t offset = std::min<size_t>(dialog.nFileOffset, buffer.size());
  std::string names = kolvex::from_wide(std::wstring_view(buffer.data(), buffer.size()));
  size_t name_offset = kolvex::from_wide(std::wstring_view(buffer.data(), offset)).size();
  return kolvex::ui::win32::chosen_files(std::vector<char>(names.begin(), names.end()), name_offset,
                                         {});
}
