/*
 * Walks a folder tree depth first, handing over the path of each model, and turns a mix of chosen
 * files and folders into one list of models. Walk::folder() calls itself for each subfolder, and
 * an OpenFolder at each level keeps that level's handle open until the levels below are done. The
 * levels share two path strings, one for the caller and one for error messages, which grow on the
 * way down and are cut back on the way up.
 */
#include "core/folders.h"

#include <algorithm>

namespace kolvex {
namespace {

// A folder that the walk opened, closed when the walk leaves it however it
// leaves.
class OpenFolder {
public:
  OpenFolder(FolderReader &reader, FolderReader::Handle parent, const std::string &name,
             const std::string &path, std::string_view shown)
      : reader_(reader) {
    std::string failure;
    // Throwing here means that the destructor does not run, so a folder that failed to open is not
    // closed.
    if (!reader_.open(parent, name, path, handle_, failure))
      throw open_error(shown, failure);
  }
  ~OpenFolder() { reader_.close(handle_); }
  // A copy would close the same handle a second time.
  OpenFolder(const OpenFolder &) = delete;
  OpenFolder &operator=(const OpenFolder &) = delete;

  void read(FolderContents &contents, std::string_view shown) {
    std::string failure;
    // The object is complete by now, so this throw does close the folder.
    if (!reader_.read(handle_, contents, failure))
      throw open_error(shown, failure);
  }
  FolderReader::Handle handle() const { return handle_; }

private:
  FolderReader &reader_;
  FolderReader::Handle handle_ = FolderReader::no_parent;
};

class Walk {
public:
  Walk(FolderReader &reader, char separator, const Cancel &cancel,
       const std::function<void(std::string_view)> &each)
      : reader_(reader), separator_(separator), cancel_(cancel), each_(each) {}

  // Walks the folder `name` of `parent`, whose path is in `path_` and its
  // full path in `shown_`; false once cancelled.
  bool folder(FolderReader::Handle parent, const std::string &name) {
    if (cancel_.requested())
      return false;
    OpenFolder folder(reader_, parent, name, path_, shown_);
    FolderContents contents;
    folder.read(contents, shown_);
    contents.sort();
    const size_t path_size = path_.size(), shown_size = shown_.size();
    // "p" needs a separator, "C:\" does not. "C:/" counts as joined in Windows style only, since a
    // POSIX path may not end a folder in '\'.
    const bool joined =
        path_.empty() || path_.back() == separator_ || (separator_ == '\\' && path_.back() == '/');
    if (!joined)
      path_ += separator_;
    // Takes over whichever separator `path_` ends in: with "/p/" a shown "/full/p" becomes
    // "/full/p/".
    if (shown_.empty() || shown_.back() != path_.back())
      shown_ += path_.back();
    const size_t prefix = path_.size();
    for (size_t i = 0; i < contents.models(); ++i) {
      path_.resize(prefix);
      path_ += contents.model(i);
      // The view points into `path_`, which the next name overwrites: a receiver that keeps the
      // path must copy it.
      each_(path_);
    }
    const size_t shown_prefix = shown_.size();
    for (size_t i = 0; i < contents.folders(); ++i) {
      const std::string child(contents.folder(i));
      path_.resize(prefix);
      path_ += child;
      shown_.resize(shown_prefix);
      shown_ += child;
      // `this->` is needed because the local OpenFolder hides the method's name. The handle stays
      // open during the call, so a walk holds one open folder per level of depth.
      if (!this->folder(folder.handle(), child))
        return false;
    }
    path_.resize(path_size);
    shown_.resize(shown_size);
    return true;
  }

  std::string path_, shown_;

private:
  FolderReader &reader_;
  const char separator_;
  const Cancel &cancel_;
  const std::function<void(std::string_view)> &each_;
};

} // namespace

void FolderContents::sort() {
  // Moves only the offset records; the bytes they point into stay put. string_view compares bytes
  // as unsigned, so UTF-8 letters sort after ASCII.
  for (std::vector<Name> *names : {&models_, &folders_})
    std::sort(names->begin(), names->end(), [this](Name a, Name b) { return name(a) < name(b); });
}

bool is_model_name(std::string_view name) {
  static constexpr std::string_view suffix = ".t3d";
  // Without this the subtraction below would wrap round for a name shorter than four bytes.
  if (name.size() < suffix.size())
    return false;
  const std::string_view end = name.substr(name.size() - suffix.size());
  return std::equal(end.begin(), end.end(), suffix.begin(), [](char found, char wanted) {
    // Lowers ASCII letters by hand, so no locale plays a part; `wanted` is lower-case already.
    return (found >= 'A' && found <= 'Z' ? found - 'A' + 'a' : found) == wanted;
  });
}

bool walk_models(FolderReader &reader, const std::string &root, std::string_view shown_root,
                 Style style, const Cancel &cancel,
                 const std::function<void(std::string_view)> &each) {
  Walk walk(reader, separator(style), cancel, each);
  walk.path_ = root;
  walk.shown_ = shown_root;
  // A cancel during the last folder is a cancel too.
  return walk.folder(FolderReader::no_parent, root) && !cancel.requested();
}

std::optional<Choice> choose_items(std::vector<std::string> items, Disk &fs,
                                   const Rules &rules, bool &list_file_mode,
                                   const FolderSearch &search) {
  // One list file is one, whatever it names.
  std::vector<bool> folders;
  if (!is_list_file(items, rules))
    for (const std::string &item : items)
      folders.push_back(search.is_folder(item));
  if (std::find(folders.begin(), folders.end(), true) == folders.end())
    return choose_models(std::move(items), fs, rules, list_file_mode);
  Choice choice;
  choice.chosen_path = items.front();
  for (size_t i = 0; i < items.size(); ++i) {
    // `folders` has one entry per item here: it stays empty only for a list file, which has
    // returned above.
    if (!folders[i]) {
      choice.models.push_back(items[i]);
      continue;
    }
    // Counted per folder: with one model before the walk and one after, this folder is empty
    // although the choice is not.
    const size_t before = choice.models.size();
    if (!search.walk(items[i],
                     [&](std::string_view model) { choice.models.push_back(std::string(model)); }))
      return std::nullopt;
    if (choice.models.size() == before)
      throw Error(no_models_text(items[i], fs.language()));
  }
  // Set last, so that a throw or a cancel above leaves the caller's mode as it was.
  list_file_mode = false;
  return choice;
}

} // namespace kolvex
