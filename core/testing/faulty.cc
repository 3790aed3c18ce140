#include "core/testing/faulty.h"

namespace kolvex::testing {

const char *name_of(Verb verb) {
  static const char *const names[] = {
      "look", "create", "open_in_place", "write_all", "close",           "holds", "carry_over",
      "lock", "unlock", "rename_over",   "remove",    "remove_leftover", "list"};
  return names[static_cast<int>(verb)];
}

const char *name_of(Answer answer) {
  static const char *const names[] = {"exists", "too long", "changed", "failed"};
  return names[static_cast<int>(answer)];
}

const char *text_of(Answer answer) {
  static const char *const texts[] = {"File exists", "File name too long", "Changed",
                                      "Disk failure"};
  return texts[static_cast<int>(answer)];
}

std::optional<Answer> Faults::call(Verb verb) {
  int call = ++calls_[static_cast<int>(verb)];
  for (const Action &action : actions_)
    if (action.verb == verb && action.nth == call)
      action.action();
  for (const Fault &fault : faults_)
    if (fault.verb == verb && fault.nth == call)
      return fault.answer;
  return std::nullopt;
}

} // namespace kolvex::testing
