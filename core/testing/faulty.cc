#include "core/testing/faulty.h"

namespace kolvex::testing {

const char *name_of(Verb verb) {
  static const char *const names[] = {
#define KOLVEX_VERB_TEXT(verb) #verb,
      KOLVEX_DISK_VERBS(KOLVEX_VERB_TEXT)
#undef KOLVEX_VERB_TEXT
  };
  return names[static_cast<int>(verb)];
}

const char *name_of(Answer answer) {
  switch (answer) {
  case Status::ok:
    return "ok";
  case Status::exists:
    return "exists";
  case Status::too_long:
    return "too long";
  case Status::changed:
    return "changed";
  case Status::failed:
    break;
  }
  return "failed";
}

std::optional<Status> Faults::call(Verb verb) {
  int call = ++calls_[static_cast<int>(verb)];
  for (const Action &action : actions_)
    if (action.verb == verb && action.nth == call)
      action.action();
  for (const Fault &fault : faults_) {
    if (fault.verb == verb && fault.nth == call) {
      static const char *const texts[] = {"", "File exists", "File name too long", "Changed",
                                          "Disk failure"};
      return Status{fault.answer, texts[fault.answer]};
    }
  }
  return std::nullopt;
}

namespace {

// An object of the inner disk, its verbs counted. One made to fail is left
// as it stands: a new file or a successor then goes again when it is let go.
template <class Inner> class FaultyOutput : public Inner {
public:
  FaultyOutput(Faults &faults, std::unique_ptr<Inner> inner)
      : faults_(faults), inner_(std::move(inner)) {}

  Status write(std::string_view bytes) override {
    if (auto failed = faults_.call(Verb::write))
      return *failed;
    return inner_->write(bytes);
  }
  Status finish() override {
    if (auto failed = faults_.call(Verb::finish))
      return *failed;
    return inner_->finish();
  }

protected:
  Faults &faults_;
  std::unique_ptr<Inner> inner_;
};

class FaultySuccessor final : public FaultyOutput<Successor> {
public:
  using FaultyOutput::FaultyOutput;
  Status hold() override {
    if (auto failed = faults_.call(Verb::hold))
      return *failed;
    return inner_->hold();
  }
  Status commit() override {
    if (auto failed = faults_.call(Verb::commit))
      return *failed;
    return inner_->commit();
  }
};

class FaultyRun final : public DiskRun {
public:
  FaultyRun(Disk &disk, Faults &faults, std::unique_ptr<DiskRun> inner)
      : DiskRun(disk, inner->process), faults_(faults), inner_(std::move(inner)) {}

  Status look(const std::string &path, Found &found, bool to_read) override {
    if (auto failed = faults_.call(Verb::look))
      return *failed;
    return inner_->look(path, found, to_read);
  }
  bool holds(Found &found, std::string_view bytes) override {
    return !faults_.call(Verb::holds) && inner_->holds(found, bytes);
  }
  Status create_new(const std::string &path, std::unique_ptr<Output> &file) override {
    if (auto failed = faults_.call(Verb::create_new))
      return *failed;
    return wrapped(inner_->create_new(path, file), file);
  }
  Status open_in_place(const Found &found, std::unique_ptr<Output> &file) override {
    if (auto failed = faults_.call(Verb::open_in_place))
      return *failed;
    return wrapped(inner_->open_in_place(found, file), file);
  }
  Status successor(const Found &found, std::string_view name,
                   std::unique_ptr<Successor> &file) override {
    if (auto failed = faults_.call(Verb::successor))
      return *failed;
    Status status = inner_->successor(found, name, file);
    if (file)
      file = std::make_unique<FaultySuccessor>(faults_, std::move(file));
    return status;
  }
  void list(const Found &found, const std::function<void(std::string_view name)> &each) override {
    if (!faults_.call(Verb::list))
      inner_->list(found, each);
  }
  void remove_leftover(const Found &found, std::string_view name) override {
    if (!faults_.call(Verb::remove_leftover))
      inner_->remove_leftover(found, name);
  }

private:
  Status wrapped(Status status, std::unique_ptr<Output> &file) {
    if (file)
      file = std::make_unique<FaultyOutput<Output>>(faults_, std::move(file));
    return status;
  }

  Faults &faults_;
  std::unique_ptr<DiskRun> inner_;
};

} // namespace

std::unique_ptr<DiskRun> FaultyDisk::run() {
  return std::make_unique<FaultyRun>(*this, *this, inner_.run());
}

} // namespace kolvex::testing
