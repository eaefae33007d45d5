#pragma once

#include <string>
#include <utility>

// What a step of the run returns: nothing when it did its work, or the cause it found, in words a user can act
// on. The pipeline hands the cause to the front end as it is; nobody reads a cause off the console.
struct StepResult
{
  std::string failure;  // empty when the step succeeded

  bool Ok() const { return this->failure.empty(); }
  explicit operator bool() const { return this->Ok(); }

  static StepResult Success() { return StepResult(); }
  static StepResult Failure(std::string cause)
  {
    StepResult result;
    result.failure = cause.empty() ? std::string("failed for a reason it could not name") : std::move(cause);
    return result;
  }
};
