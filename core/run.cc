#include "core/run.h"

#include "core/seen_paths.h"

#include <optional>
#include <utility>

namespace kolvex {
namespace {

// Writes the include files of a run one entry at a time. What the disk
// opens for the run is closed when the writer goes.
class IncludeWriter {
public:
  IncludeWriter(const Job &job, Disk &disk) : job_(job), disk_(disk), run_(disk.run()) {}

  // Writes the include file of `entry`, unless an earlier entry had its
  // path; a failure throws, and so does a name or a template that the code
  // page cannot hold. The template's is a Refused, which ends any run.
  struct Refused : Error {
    explicit Refused(const Error &error) : Error(error) {}
  };
  std::optional<Written> write(std::string_view entry) {
    const IncludeFile file =
        include_file_for(entry, job_.list_file_mode, job_.chosen_path, job_.rules);
    if (!seen_.insert(file.path))
      return std::nullopt;
    if (!job_.file_template.refused().empty())
      throw Refused(create_error(disk_.full_path(file.path), job_.file_template.refused()));
    if (!file.held)
      throw create_error(disk_.full_path(file.path),
                         unheld_name_text(job_.rules.code_page->number(), disk_.language()));
    return save(*run_, file.path, job_.file_template.render(file.base, bytes_));
  }

private:
  const Job &job_;
  Disk &disk_;
  std::unique_ptr<DiskRun> run_;
  SeenPaths seen_;
  std::string bytes_; // reused from file to file
};

} // namespace

size_t Entries::count(const Rules &rules) const {
  if (models_)
    return models_->size();
  size_t count = 0;
  for_each_listed_model(list_bytes_, rules, [&](std::string_view) { return ++count, true; });
  return count;
}

void Entries::for_each(const Rules &rules,
                       const std::function<bool(std::string_view)> &each) const {
  if (!models_)
    return for_each_listed_model(list_bytes_, rules, each);
  for (std::string_view model : *models_)
    if (!each(model))
      return;
}

RunResult run(const Job &job, Disk &disk, const Cancel &cancel, const Progress &progress,
              const Failed &failed) {
  RunResult result;
  try {
    const size_t total = progress ? job.entries.count(job.rules) : 0;
    IncludeWriter writer(job, disk);
    job.entries.for_each(job.rules, [&](std::string_view entry) {
      if (progress)
        progress(result.tally.done(), total);
      if (cancel.requested()) {
        result.cancelled = true;
        return false;
      }
      std::optional<Written> written;
      try {
        written = writer.write(entry);
      } catch (const IncludeWriter::Refused &) {
        throw;
      } catch (const Error &) {
        if (!job.keep_going)
          throw;
        ++result.tally.failed;
        if (failed)
          failed(std::current_exception());
        return true;
      }
      ++(!written                         ? result.tally.repeated
         : *written == Written::unchanged ? result.tally.unchanged
                                          : result.tally.written);
      return true;
    });
  } catch (...) {
    result.failure = std::current_exception();
  }
  return result;
}

void for_each_include_path(const Job &job, Disk &disk,
                           const std::function<bool(const std::string &path)> &each) {
  job.entries.for_each(job.rules, [&](std::string_view entry) {
    return each(
        disk.full_path(include_path_for(entry, job.list_file_mode, job.chosen_path, job.rules)));
  });
}

} // namespace kolvex
