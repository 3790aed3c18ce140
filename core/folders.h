// What a folder chooses: the models in it and in every folder below it, in
// a fixed order, read through the folders that the host opens.
#pragma once

#include "core/disk.h"
#include "core/models.h"
#include "core/path.h"
#include "core/run.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex {

/// Whether the dialog's "T3D" filter shows a file of this name: it ends in
/// ".t3d" in any case of letters, as the filter matches on both systems.
///   "a.t3d", "A.T3D", ".t3d", "a b.c.t3d" => true;  "a.t3d.bak", "t3d", "a_t3d" => false
bool is_model_name(std::string_view name);

/// What the host finds in one folder, in any order: the names of its models
/// (files that is_model_name() takes, and links that lead to such files) and
/// of its folders (no links). Hidden names and links that lead nowhere are in
/// neither.
class FolderContents {
public:
  void add_model(std::string_view name) { models_.push_back(add(name)); }
  void add_folder(std::string_view name) { folders_.push_back(add(name)); }
  /// Each kind sorted by name, in byte order.
  void sort();
  size_t models() const { return models_.size(); }
  size_t folders() const { return folders_.size(); }
  std::string_view model(size_t i) const { return name(models_[i]); }
  std::string_view folder(size_t i) const { return name(folders_[i]); }

private:
  // The names of a folder, one after the other: a walk of many small folders
  // allocates for each folder, not for each name.
  struct Name {
    size_t at, size;
  };
  Name add(std::string_view name) {
    bytes_.append(name);
    return {bytes_.size() - name.size(), name.size()};
  }
  std::string_view name(Name name) const {
    return std::string_view(bytes_).substr(name.at, name.size);
  }

  std::string bytes_;
  std::vector<Name> models_, folders_;
};

/// The host's side of a walk: each folder opened through the handle of the
/// folder it is in, so that a folder renamed meanwhile is not followed.
class FolderReader {
public:
  using Handle = std::intptr_t;
  static constexpr Handle no_parent = -1;
  virtual ~FolderReader() = default;
  /// Opens the folder `name` of the open folder `parent`, or with no_parent
  /// the folder `path`; `path` is the folder's path as the walk made it.
  /// False, with the system's text in `failure`, when it cannot.
  virtual bool open(Handle parent, const std::string &name, const std::string &path, Handle &folder,
                    std::string &failure) = 0;
  /// Reads what an open folder holds; false, with the system's text, when
  /// it cannot.
  virtual bool read(Handle folder, FolderContents &contents, std::string &failure) = 0;
  virtual void close(Handle folder) = 0;
};

/// Calls `each` with the path of every model in the folder `root` and every
/// folder below it: a folder's models sorted by name (byte order), then its
/// folders in that order, each walked in turn. `cancel` is asked before each
/// folder and at the end: false when it was set. A folder that cannot be opened or
/// read throws the open error naming its full path (`shown_root`, the full
/// path of `root`, then the folders below).
///   "p" holding b.t3d, a.T3D, z/c.t3d, m/d.t3d => "p/a.T3D", "p/b.t3d", "p/m/d.t3d", "p/z/c.t3d"
bool walk_models(FolderReader &reader, const std::string &root, std::string_view shown_root,
                 Style style, const Cancel &cancel,
                 const std::function<void(std::string_view)> &each);

/// What the system answers about the files and folders of a choice.
struct FolderSearch {
  /// Whether a chosen path is a folder.
  std::function<bool(const std::string &path)> is_folder;
  /// walk_models() over the system's folders: every model beneath `folder`;
  /// false when cancelled.
  std::function<bool(const std::string &folder, const std::function<void(std::string_view)> &each)>
      walk;
};

/// The choice that confirmed `items` make (paths, at least one) where some
/// may be folders: one list file, or no folder, choose_models(); else models, each file
/// as it is and each folder the models beneath it, in the order given, with
/// `list_file_mode` false. A folder without models throws its no-models text
/// in `language`. Empty (and `list_file_mode` as it was) when the search
/// was cancelled.
///   {"/p"} holding a.t3d => {"/p/a.t3d"};  {"/x.txt", "/p"} => {"/x.txt", "/p/a.t3d"}
std::optional<Choice> choose_items(std::vector<std::string> items, Disk &fs,
                                   const Rules &rules, bool &list_file_mode,
                                   const FolderSearch &search);

} // namespace kolvex
