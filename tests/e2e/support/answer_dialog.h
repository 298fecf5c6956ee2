#pragma once
// Runs a program that asks its user a question and answers it from the keyboard, through the
// answer-dialog script, as a person at the screen would.

#include <string>
#include <vector>

#include "child_process.h"

namespace lumanor::e2e {

// How the dialog is answered; see answer-dialog.
enum class Answer { no, yes, early_yes };

struct DialogAnswer {
  std::string title;  // the dialog's exact window title
  Answer answer = Answer::no;
};

struct AnsweredRun {
  ProcessResult program;
  ProcessResult answerer;  // status 0 when the dialog appeared and was answered
};

// Starts `argv` with `environment` (which names the X display), answers `answers` in order,
// then waits for the program.
AnsweredRun run_answering(std::vector<std::string> argv, const Environment& environment,
                          const std::vector<DialogAnswer>& answers);

}  // namespace lumanor::e2e
