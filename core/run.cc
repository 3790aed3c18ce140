#include "core/run.h"

#include "core/path.h"
#include "core/seen_paths.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kolvex {
namespace {

// One entry on its way through a run: its include file, why it fails before
// anything is written (a name or a template that the code page cannot
// hold), or what a writer made ready for it.
struct Pending {
  IncludeFile file;
  bool repeated = false; // an earlier entry had its path
  std::exception_ptr failure;
  std::string key;                     // file_key() of its path, where writers meet
  const std::string *folder = nullptr; // the identity of its folder; null or "": unknown
  Prepared prepared;                   // left for a save in order unless a writer made it ready
  std::atomic<bool> ready{true};       // false while a writer has it
  bool counted_open = false;           // among the pool's files held open
};

// The writers that make entries ready ahead of the run's thread, each on a
// run of its own, taking the entries in order, a few at a time. Each writer
// has a lane of its own, which the run's thread gives runs of one folder's
// entries: writers in different folders never wait for each other's hold
// on a folder, and each opens fewer folders. A writer whose lane is empty
// takes from another's.
class Pool {
public:
  Pool(Disk &disk, const Template &file_template, size_t count)
      : template_(file_template), open_limit_(files_ahead_per_writer * count) {
    for (size_t i = 0; i < count; ++i) {
      runs_.push_back(disk.run());
      lanes_.push_back(std::make_unique<Lane>());
    }
    for (size_t i = 0; i < count; ++i)
      threads_.emplace_back([this, i] { work(*runs_[i], i); });
  }
  Pool(const Pool &) = delete;
  Pool &operator=(const Pool &) = delete;
  ~Pool() { stop(); }

  // At most this many entries go to one writer at a time: waking a thread
  // costs about as much as writing a small file.
  static constexpr size_t batch = 8;

  // Gives the writers `entry`, with the next few: they take them at once.
  // `run_length`: how many entries of one folder in a row one lane gets.
  void give(Pending &entry, size_t run_length) {
    entry.ready = false;
    if (entry.folder != folder_ || in_run_ >= run_length) {
      // A run's last few go now; where each entry has a folder of its own,
      // a lane waits for a batch, as a flush takes the pool's lock.
      if (in_run_ >= batch)
        flush(*lanes_[lane_]);
      lane_ = (lane_ + 1) % lanes_.size();
      folder_ = entry.folder;
      in_run_ = 0;
    }
    ++in_run_;
    Lane &lane = *lanes_[lane_];
    lane.staged.push_back(&entry);
    if (lane.staged.size() == batch)
      flush(lane);
  }
  // Hands the writers what is given and not yet theirs.
  void flush() {
    for (std::unique_ptr<Lane> &lane : lanes_)
      flush(*lane);
  }
  // Waits until a writer has made `entry` ready.
  void wait(const Pending &entry) {
    if (entry.ready)
      return;
    flush();
    // The writer is often a moment away: a short spin saves a sleep.
    for (int spin = 0; spin < 2000 && !entry.ready; ++spin)
      std::this_thread::yield();
    if (entry.ready)
      return;
    std::unique_lock lock(mutex_);
    awaited_ = &entry;
    done_.wait(lock, [&] { return entry.ready.load(); });
    awaited_ = nullptr;
  }
  // Lets `entry` go on a writer's thread, with what it holds: a replaced file
  // that a save placed ahead has to remove.
  void let_go(std::unique_ptr<Pending> entry) { leaving_staged_.push_back(std::move(entry)); }
  // `entry`, completed or let go, holds no file open any more.
  void closed(Pending &entry) {
    if (entry.counted_open) {
      entry.counted_open = false;
      --open_;
    }
  }

  // Ends the writers once what they have is ready; what they have not taken
  // is left for saves in order.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      for (std::unique_ptr<Lane> &lane : lanes_) {
        for (Pending *entry : lane->queue)
          entry->ready = true;
        lane->queue.clear();
      }
      queued_ = 0;
    }
    for (std::unique_ptr<Lane> &lane : lanes_) {
      for (Pending *entry : lane->staged)
        entry->ready = true;
      lane->staged.clear();
      lane->work.notify_all();
    }
    for (std::thread &thread : threads_)
      thread.join();
    threads_.clear();
    leaving_.clear();
    leaving_staged_.clear();
  }

private:
  struct Lane {
    std::deque<Pending *> queue;   // under the pool's lock
    bool idle = false;             // its writer waits: under the pool's lock
    std::condition_variable work;  // its writer's
    std::vector<Pending *> staged; // given, not yet queued: the run's thread's
  };

  void flush(Lane &lane) {
    if (lane.staged.empty())
      return;
    {
      std::lock_guard lock(mutex_);
      lane.queue.insert(lane.queue.end(), lane.staged.begin(), lane.staged.end());
      queued_ += lane.staged.size();
      for (std::unique_ptr<Pending> &entry : leaving_staged_)
        leaving_.push_back(std::move(entry));
      wake(lane);
    }
    lane.staged.clear();
    leaving_staged_.clear();
  }

  // Wakes the writer of `lane` for its work, or else any that waits, under
  // the pool's lock.
  void wake(Lane &lane) {
    if (lane.idle) {
      lane.work.notify_one();
      return;
    }
    for (std::unique_ptr<Lane> &other : lanes_)
      if (other->idle) {
        other->work.notify_one();
        return;
      }
  }

  void work(DiskRun &run, size_t own) {
    std::string bytes; // reused from file to file
    std::vector<Pending *> taken;
    std::vector<std::unique_ptr<Pending>> leaving;
    Lane &mine = *lanes_[own];
    for (;;) {
      leaving.clear();
      {
        std::unique_lock lock(mutex_);
        mine.idle = true;
        mine.work.wait(lock, [&] { return stopping_ || queued_ > 0; });
        mine.idle = false;
        if (stopping_)
          return;
        // Its own lane first, else the next one with entries.
        Lane *from = &mine;
        for (size_t i = 1; from->queue.empty() && i <= lanes_.size(); ++i)
          from = lanes_[(own + i) % lanes_.size()].get();
        taken.clear();
        while (!from->queue.empty() && taken.size() < batch) {
          taken.push_back(from->queue.front());
          from->queue.pop_front();
        }
        queued_ -= taken.size();
        leaving.swap(leaving_);
        // More for another writer.
        for (std::unique_ptr<Lane> &lane : lanes_)
          if (!lane->queue.empty() && lane.get() != &mine) {
            wake(*lane);
            break;
          }
      }
      leaving.clear();
      for (Pending *entry : taken) {
        // Files held open stay within what the disk allows the pool: past
        // that, an entry is left for a save in order (the awaited one never).
        if (open_ >= open_limit_ && awaited_ != entry) {
          entry->ready = true;
          continue;
        }
        try {
          entry->prepared =
              prepare(run, entry->file.path, template_.render(entry->file.base, bytes));
          // Renames on the run's thread would wait for each other, and new
          // files held open keep the window small: what can be undone
          // should an earlier entry fail is done at once.
          place_ahead(entry->prepared);
          if (entry->prepared.holds_open()) {
            entry->counted_open = true;
            ++open_;
          }
        } catch (...) { // memory that ran out
          entry->prepared = Prepared(std::current_exception());
        }
        entry->ready = true;
        if (awaited_ == entry) {
          std::lock_guard lock(mutex_); // so that the wait cannot miss it
          done_.notify_one();
        }
      }
    }
  }

  const Template &template_;
  std::vector<std::unique_ptr<DiskRun>> runs_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::vector<std::thread> threads_;
  std::mutex mutex_; // of the lanes' queues, and of the waits
  std::condition_variable done_;
  size_t queued_ = 0; // in all lanes' queues
  // The lane that the run's thread gives to, the folder of its run and how
  // many entries that run has.
  size_t lane_ = 0, in_run_ = 0;
  const std::string *folder_ = nullptr;
  // Completed, to be let go by a writer: those staged are the run's thread's.
  std::vector<std::unique_ptr<Pending>> leaving_, leaving_staged_;
  std::atomic<const Pending *> awaited_{nullptr};
  std::atomic<size_t> open_{0}; // files that entries made ready hold open
  const size_t open_limit_;
  bool stopping_ = false;
};

// The fewest files a folder has on the average where a pool gains: with one
// file a folder, opening it in every writer costs more than the writers
// gain; from a few, replacing and making new files are faster.
constexpr size_t files_per_folder_for_pool = 4;

// How many writers a run has: as many as the disk gains from where the first
// include file goes, at most 8, and one for a run of few entries.
size_t writers_for(const Job &job, Disk &disk) {
  if (job.writers == 1)
    return 1;
  size_t count = 0;
  std::string first;
  job.entries.for_each(job.rules, [&](std::string_view entry) {
    if (count++ == 0)
      first = include_path_for(entry, job.list_file_mode, job.chosen_path, job.rules);
    return count < job.writers_from;
  });
  if (count < job.writers_from || count == 0)
    return 1;
  if (!job.writers && !job.list_file_mode) {
    // Each writer opens every folder it writes in: in folders of few files
    // each, a pool pays more in opening them than it gains. (A list file's
    // entries all go to its folder.)
    std::unordered_set<std::string_view> folders;
    size_t entries = 0;
    job.entries.for_each(job.rules, [&](std::string_view entry) {
      ++entries;
      folders.insert(system_folder(entry, job.rules));
      return true;
    });
    if (entries < files_per_folder_for_pool * folders.size())
      return 1;
  }
  return std::min<size_t>(job.writers ? job.writers : disk.writers(first), 8);
}

// Writes the include files of a run, in entry order as one writer would:
// each entry is completed in turn on the run's thread (a new file closed, a
// successor renamed over its file, a device written in place), while the
// pool's writers make the next ones ready. What the disk opens for the run
// is closed when the writer goes.
class IncludeWriter {
public:
  // A template that the code page cannot hold ends any run.
  struct Refused : Error {
    explicit Refused(const Error &error) : Error(error) {}
  };

  IncludeWriter(const Job &job, Disk &disk, size_t writers)
      : job_(job), disk_(disk), run_(disk.run()) {
    if (writers > 1) {
      pool_ = std::make_unique<Pool>(disk, job.file_template, writers);
      small_window_ = files_ahead_per_writer * writers;
      large_window_ = large_window_per_writer * writers;
      window_limit_ = small_window_;
    }
  }
  IncludeWriter(const IncludeWriter &) = delete;
  IncludeWriter &operator=(const IncludeWriter &) = delete;
  // What the writers made ready and was not completed goes again.
  ~IncludeWriter() {
    if (pool_)
      pool_->stop();
    window_.clear();
  }

  // Takes the next entry; before that, `complete_next` completes those
  // before it that must be done first, and stops the run by returning false.
  template <class Next> bool add(std::string_view entry, Next &complete_next) {
    auto pending = std::make_unique<Pending>();
    pending->file = include_file_for(entry, job_.list_file_mode, job_.chosen_path, job_.rules);
    pending->repeated = !seen_.insert(pending->file.path);
    if (!pending->repeated) {
      try {
        if (!job_.file_template.refused().empty())
          throw Refused(
              create_error(disk_.full_path(pending->file.path), job_.file_template.refused()));
        if (!pending->file.held)
          throw create_error(disk_.full_path(pending->file.path),
                             unheld_name_text(job_.rules.code_page->number(), disk_.language()));
      } catch (const Error &) {
        pending->failure = std::current_exception();
      }
    }
    const bool to_pool = pool_ && !pending->repeated && !pending->failure;
    if (to_pool) {
      pending->key = file_key(pending->file.path);
      pending->folder = &folder_identity(pending->file.path);
    }
    // Two entries that may meet on one file are never ready at once.
    while (!window_.empty() && (window_.size() >= window_limit_ || (to_pool && meets(*pending))))
      if (!complete_next())
        return false;
    // A link completed above may have ended the pool.
    if (to_pool && pool_) {
      // Runs of one folder as long as batches while the window is small, so
      // that writers share the few entries ahead.
      pool_->give(*pending, window_limit_ == large_window_ ? large_run : Pool::batch);
      keys_.emplace(pending->key, pending.get());
    }
    window_.push_back(std::move(pending));
    return true;
  }

  bool empty() const { return window_.empty(); }
  // Every entry is given: the writers have them all at once.
  void given_all() {
    if (pool_)
      pool_->flush();
  }

  // Completes the oldest entry: nothing when an earlier entry had its path.
  // A failure throws; the template's is a Refused.
  std::optional<Written> complete() {
    Pending &entry = *window_.front();
    // A save placed ahead has a file to remove yet, which the writers do.
    struct Done {
      IncludeWriter &writer;
      ~Done() { writer.pop(); }
    } done{*this};
    if (entry.failure)
      std::rethrow_exception(entry.failure);
    if (entry.repeated)
      return std::nullopt;
    if (pool_)
      pool_->wait(entry);
    if (std::optional<Written> written = kolvex::complete(entry.prepared))
      return written;
    // A link leads elsewhere: the entries after it may write where it goes,
    // so the rest of the run is written by one writer, from here on.
    if (entry.prepared.elsewhere() && pool_) {
      pool_->stop();
      for (std::unique_ptr<Pending> &later : window_)
        later->prepared = Prepared();
      pool_.reset();
      window_limit_ = 1;
    }
    return save(*run_, entry.file.path, job_.file_template.render(entry.file.base, bytes_));
  }

private:
  // Lets the oldest entry go: a save placed ahead on a writer, which has a
  // file to remove yet. Once a window's worth in a row was done ahead, and
  // so held nothing open, the writers may go further ahead; the files they
  // hold open stay within the pool's share (see Pool::work) whatever comes.
  void pop() {
    std::unique_ptr<Pending> &entry = window_.front();
    if (!entry->key.empty()) {
      auto [first, last] = keys_.equal_range(entry->key);
      for (auto it = first; it != last; ++it)
        if (it->second == entry.get()) {
          keys_.erase(it);
          break;
        }
    }
    if (pool_) {
      const bool placed = entry->prepared.placed();
      if (!entry->prepared.ahead())
        ahead_in_a_row_ = 0;
      else if (++ahead_in_a_row_ == small_window_)
        window_limit_ = large_window_;
      pool_->closed(*entry);
      if (placed)
        pool_->let_go(std::move(entry));
    }
    window_.pop_front();
  }

  // Whether an entry in the window may write the file of `pending`: one of
  // the same name, in the same folder or in one whose identity is unknown.
  bool meets(const Pending &pending) const {
    auto unknown = [](const std::string *folder) { return !folder || folder->empty(); };
    auto [first, last] = keys_.equal_range(pending.key);
    for (auto it = first; it != last; ++it) {
      const Pending &other = *it->second;
      if (unknown(other.folder) || unknown(pending.folder) || *other.folder == *pending.folder)
        return true;
    }
    return false;
  }

  // How many entries a writer may have ahead while none holds a file open,
  // and how many of one folder's in a row it is given then: all of them, so
  // that fewer writers open and search each folder of a pack.
  static constexpr size_t large_window_per_writer = 128, large_run = 128;

  // The identity of the folder that `path` goes to, asked once per folder.
  const std::string &folder_identity(const std::string &path) {
    const std::string folder(system_folder(path, job_.rules));
    auto found = folders_.find(folder);
    if (found == folders_.end())
      found = folders_.emplace(folder, disk_.folder_identity(path)).first;
    return found->second;
  }

  const Job &job_;
  Disk &disk_;
  std::unique_ptr<DiskRun> run_;
  SeenPaths seen_;
  std::string bytes_; // reused from file to file
  std::unique_ptr<Pool> pool_;
  size_t window_limit_ = 1, small_window_ = 1, large_window_ = 1;
  size_t ahead_in_a_row_ = 0;
  std::deque<std::unique_ptr<Pending>> window_;                     // in entry order
  std::unordered_multimap<std::string_view, const Pending *> keys_; // of the pool's, in the window
  std::unordered_map<std::string, std::string> folders_; // identities, by the folder's path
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
    IncludeWriter writer(job, disk, writers_for(job, disk));
    // The oldest entry taken, in its turn: progress, a cancel, then its
    // include file.
    auto complete_next = [&] {
      if (progress)
        progress(result.tally.done(), total);
      if (cancel.requested()) {
        result.cancelled = true;
        return false;
      }
      std::optional<Written> written;
      try {
        written = writer.complete();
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
    };
    bool going = true;
    job.entries.for_each(job.rules, [&](std::string_view entry) {
      return going = writer.add(entry, complete_next);
    });
    writer.given_all();
    while (going && !writer.empty())
      going = complete_next();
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
