#include "ui/win32/open_dialog.h"

#include "ui/form.h"
#include "ui/win32/chosen_files.h"
#include "ui/win32/native.h"

#include <algorithm>

namespace {

std::string dialog_filter() {
  std::string filter;
  for (const kolvex::ui::Filter &f : kolvex::ui::dialog_filters) {
    filter += kolvex::ui::win32::ansi(f.description) + '\0';
    filter += kolvex::ui::win32::ansi(f.pattern) + '\0';
  }
  return filter; // c_str() adds the NUL that ends the list
}

} // namespace

std::vector<std::string> TOpenDialog::execute(const std::string &file_name) {
  std::string filter = dialog_filter();
  std::vector<char> buffer(buffer_size, '\0');
  std::copy_n(file_name.begin(), std::min<size_t>(file_name.size(), buffer_size - 1),
              buffer.begin());
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner_;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = buffer_size;
  dialog.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY | OFN_ENABLESIZING;

  bool confirmed = runner_ ? runner_(dialog) : GetOpenFileNameA(&dialog) != 0;
  if (!confirmed)
    return {};
  return kolvex::ui::win32::chosen_files(buffer, dialog.nFileOffset, lead_);
}
